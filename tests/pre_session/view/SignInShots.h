#pragma once

#include <QString>

#include <functional>
#include <memory>
#include <string>
#include <vector>

class PreSessionView_Qt;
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
}  // namespace sign_in_shots
