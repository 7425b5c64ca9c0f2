#include "broker_client_utils/replace_file.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>

#include <sys/stat.h>
#include <unistd.h>

namespace {

// Whether a file (or anything else) is at `path` now. Unsure counts as there:
// the caller then takes the careful way.
bool something_at(std::string const& path)
{
    struct stat status {};
    return ::lstat(path.c_str(), &status) == 0 || errno != ENOENT;
}

}  // namespace

bool replace_file_contents(std::string const& path, std::string const& content)
{
    // Only a file that is there has contents a crash could take. A file
    // made for the first time skips the wait for the disk, a millisecond or
    // more on the way of a user's first sign-in; its readers take an empty
    // file as none.
    const bool replaces = something_at(path);
    std::string temp = path + ".XXXXXX";
    int fd = mkstemp(&temp[0]);
    if (fd < 0)
        return false;
    bool ok = true;
    size_t written = 0;
    while (ok && written < content.size()) {
        ssize_t n = ::write(fd, content.data() + written, content.size() - written);
        ok = n > 0;
        written += ok ? static_cast<size_t>(n) : 0;
    }
    if (replaces)
        ok = (::fsync(fd) == 0) && ok;
    ok = (::close(fd) == 0) && ok;
    ok = ok && std::rename(temp.c_str(), path.c_str()) == 0;
    if (!ok)
        ::unlink(temp.c_str());
    return ok;
}
