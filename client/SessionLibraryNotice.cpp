/*
 * Turns a SessionLibraryProblem into two texts: an English line for the log and terminal, and a
 * translated message for the window. The English line extends problem.line() with an install hint;
 * the window text is a fixed explanation followed by what details_of() picks by kind. No state is
 * kept between calls. The install steps stand both in kHowToInstall and in the window text, so a
 * change to one needs the same change in the other.
 */
#include "client/SessionLibraryNotice.h"

#include <QCoreApplication>

namespace {

// /usr/local/lib is on the loader's path on every Debian system and belongs
// to the site, not to a package.
const char* const kHowToInstall =
    "a site installs the maker's libvorix_client.so into /usr/local/lib and runs ldconfig, or installs the "
    "maker's package";

// The details in the window's language: which library and what is wrong
// with it.
QString details_of(const SessionLibraryProblem& problem)
{
    const QString library = QString::fromStdString(problem.library);
    const QString detail = QString::fromStdString(problem.detail);
    switch (problem.kind)
    {
    // The detail text is not shown for this kind, only the library.
    case SessionLibraryProblem::Kind::NotFound:
        return QCoreApplication::translate("SessionLibraryNotice",
                                           "Details: the session library %1 was not found in the folders where the "
                                           "system looks for libraries.")
            .arg(library);
    case SessionLibraryProblem::Kind::NotLoadable:
        // The two-argument arg() fills both places in one pass, so a "%2" inside the library's
        // path stays as it is.
        return QCoreApplication::translate("SessionLibraryNotice",
                                           "Details: the session library %1 cannot be loaded. The system says: %2")
            .arg(library, detail);
    case SessionLibraryProblem::Kind::LacksCalls:
        // Leaves the switch for the return below it, so the function has a result on every path.
        break;
    }
    return QCoreApplication::translate("SessionLibraryNotice",
                                       "Details: the session library %1 lacks calls this client makes: %2")
        .arg(library, detail);
}

}  // namespace

std::string session_library_log_line(const SessionLibraryProblem& problem)
{
    return problem.line() + ": no desktop can be opened; " + kHowToInstall;
}

QString session_library_notice(const SessionLibraryProblem& problem)
{
    return QCoreApplication::translate(
               "SessionLibraryNotice",
               "No desktop can be opened: the session library libvorix_client.so is missing or cannot be used.\n\n"
               "It comes from the maker of the remote desktops, not with this program. An administrator installs "
               "it by copying the maker's libvorix_client.so into /usr/local/lib and running ldconfig, or by "
               "installing the maker's package.") +
           "\n\n" + details_of(problem);
}
