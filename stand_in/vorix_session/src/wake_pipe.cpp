#include "stand_in/vorix_session/src/wake_pipe.h"

#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

namespace vorix_standin {

WakePipe::WakePipe() {
    if (::pipe2(m_fds, O_NONBLOCK | O_CLOEXEC) != 0) m_fds[0] = m_fds[1] = -1;
}

WakePipe::~WakePipe() {
    for (int fd : m_fds)
        if (fd >= 0) ::close(fd);
}

void WakePipe::signal() {
    if (m_fds[1] < 0) return;
    const char byte = 1;
    // The pipe stays readable once written; a full pipe is just as awake.
    (void)!::write(m_fds[1], &byte, 1);
}

bool WakePipe::signalled() const {
    if (m_fds[0] < 0) return true;
    pollfd p{m_fds[0], POLLIN, 0};
    return ::poll(&p, 1, 0) > 0;
}

}  // namespace vorix_standin
