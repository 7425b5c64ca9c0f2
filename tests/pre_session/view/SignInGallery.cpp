// sign_in_gallery [--locale de_DE] [output folder]: writes a PNG of every
// widget sign-in dialog in the states worth seeing, filled with fixture data
// (certificates from the test PKI). Run by scripts/screenshot_views.sh.
#include <QApplication>
#include <QDir>
#include <QPixmap>
#include <QWidget>

#include <cstdio>
#include <cstring>
#include <string>

#include "SignInShots.h"
#include "pre_session/view/qt/PreSessionView_Qt.h"
#include "session_base/view/impls/qt/View_Qt.h"

int main(int argc, char** argv)
{
    std::string locale;
    std::string out = "sign_in_gallery";
    for (int i = 1; i < argc; ++i)
    {
        if (std::strcmp(argv[i], "--locale") == 0 && i + 1 < argc)
            locale = argv[++i];
        else
            out = argv[i];
    }
    int qt_argc = 1;
    View_Qt view("Halvane Vorix Client", qt_argc, argv, "", [](View_Qt& v) {
        PreSessionViewEntry entry;
        entry.view = std::make_shared<PreSessionView_Qt>(&v);
        return entry;
    });
    if (!locale.empty() &&
        !sign_in_shots::load_translations(QString::fromStdString(locale), QStringLiteral(HALV_CATALOGUE_DIR)))
        std::fprintf(stderr, "sign_in_gallery: no catalogue for %s in %s\n", locale.c_str(), HALV_CATALOGUE_DIR);
    auto& presession = static_cast<PreSessionView_Qt&>(*view.get_the_presession_view());

    QDir().mkpath(QString::fromStdString(out));
    std::vector<std::shared_ptr<QWidget>> keep;
    const std::vector<sign_in_shots::Shot> shots = sign_in_shots::make_shots(view, presession, keep);
    int failures = 0;
    for (const sign_in_shots::Shot& shot : shots)
    {
        shot.dialog->show();
        QApplication::processEvents();
        const std::string file = out + "/" + shot.name + (locale.empty() ? "" : "_" + locale) + ".png";
        if (shot.dialog->grab().save(QString::fromStdString(file), "PNG"))
            std::printf("%s\n", file.c_str());
        else
        {
            std::fprintf(stderr, "sign_in_gallery: cannot write %s\n", file.c_str());
            ++failures;
        }
        shot.dialog->hide();
    }
    return failures == 0 ? 0 : 1;
}
