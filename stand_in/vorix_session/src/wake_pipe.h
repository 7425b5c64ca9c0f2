// A pipe that wakes a thread waiting in poll(): the stop signal of a session.
#pragma once

namespace vorix_standin {

class WakePipe {
public:
    WakePipe();
    ~WakePipe();
    WakePipe(const WakePipe&) = delete;
    WakePipe& operator=(const WakePipe&) = delete;

    void signal();
    bool signalled() const;
    int read_fd() const { return m_fds[0]; }

private:
    int m_fds[2] = {-1, -1};
};

}  // namespace vorix_standin
