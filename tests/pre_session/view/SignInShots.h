#pragma once

#include <QString>

#include <functional>
#include <memory>
#include <string>
#include <vector>

class PreSessionView_Qt;
class QImage;
class QWidget;
class View_Qt;

namespace sign_in_shots
{
// One dialog in one state, filled with fixture data, ready to be looked at.
struct Shot
{
    std::string name;
    QWidget* dialog;
};

// Every widget sign-in dialog in the states worth seeing: the sign-in at each
// security level, both mismatch messages, both certificate failures and the
// certificate details, a disclaimer that scrolls, the desktop list with a
// resettable row, and the rest. The dialogs belong to the view, or to `keep`.
std::vector<Shot> make_shots(View_Qt& view, PreSessionView_Qt& presession,
                             std::vector<std::shared_ptr<QWidget>>& keep);

// Loads the client's catalogue and Qt's own for the locale (for example
// "de_DE") from the given folder and Qt's translations folder; true when the
// client's catalogue was found.
bool load_translations(const QString& locale, const QString& catalogue_folder);

// Where a gallery program's pictures go: "[--locale LOCALE] [FOLDER]" on its
// command line, the folder named after the program unless given. Each
// picture is "<folder>/<name>[_<locale>].png".
class GalleryOutput
{
public:
    GalleryOutput(int argc, char** argv, const char* program);

    // Makes the folder and, when a locale was asked for, loads its catalogues
    // from `catalogue_folder` (saying so when there is none).
    void prepare(const QString& catalogue_folder) const;
    // Writes one picture and prints its path; a picture not written is said
    // on standard error and makes the exit code 1.
    void save(const std::string& name, const QImage& image);
    int exit_code() const { return m_failures == 0 ? 0 : 1; }

private:
    std::string m_program;
    std::string m_folder;
    std::string m_locale;
    int m_failures = 0;
};
}  // namespace sign_in_shots
