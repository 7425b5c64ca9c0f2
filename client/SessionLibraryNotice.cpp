#include "client/SessionLibraryNotice.h"

#include <QCoreApplication>

namespace {

// /usr/local/lib is on the loader's path on every Debian system and belongs
// to the site, not to a package.
const char* const kHowToInstall =
    "a site installs the maker's libvorix_client.so into /usr/local/lib and runs ldconfig, or installs the "
    "maker's package";

}  // namespace

std::string session_library_log_line(const std::string& why)
{
    return why + ": no desktop can be opened; " + kHowToInstall;
}

QString session_library_notice(const std::string& why)
{
    return QCoreApplication::translate(
               "SessionLibraryNotice",
               "No desktop can be opened: the session library libvorix_client.so is missing or cannot be used.\n\n"
               "It comes from the maker of the remote desktops, not with this program. An administrator installs "
               "it by copying the maker's libvorix_client.so into /usr/local/lib and running ldconfig, or by "
               "installing the maker's package.\n\n"
               "Details: %1")
        .arg(QString::fromStdString(why));
}
