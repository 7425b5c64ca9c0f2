#include "stand_in/vorix_session/src/wake_pipe.h"

#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

namespace vorix_standin {

WakePipe::WakePipe() {
    if (::pipe2(fds_, O_NONBLOCK | O_CLOEXEC) != 0) fds_[0] = fds_[1] = -1;
}

WakePipe::~WakePipe() {
    for (int fd : fds_)
        if (fd >= 0) ::close(fd);
}

void WakePipe::signal() {
    if (fds_[1] < 0) return;
    const char byte = 1;
    // The pipe stays readable once written; a full pipe is just as awake.
    (void)!::write(fds_[1], &byte, 1);
}

bool WakePipe::signalled() const {
    if (fds_[0] < 0) return true;
    pollfd p{fds_[0], POLLIN, 0};
    return ::poll(&p, 1, 0) > 0;
}

}  // namespace vorix_standin
