// sign_in_gallery [--locale de_DE] [output folder]: writes a PNG of every
// widget sign-in dialog in the states worth seeing, filled with fixture data
// (certificates from the test PKI). Run by scripts/screenshot_views.sh.
#include <QApplication>
#include <QImage>
#include <QPixmap>
#include <QWidget>

#include "SignInShots.h"
#include "pre_session/view/qt/PreSessionView_Qt.h"
#include "session_base/view/impls/qt/View_Qt.h"

int main(int argc, char** argv)
{
    sign_in_shots::GalleryOutput output(argc, argv, "sign_in_gallery");
    int qt_argc = 1;
    View_Qt view("Halvane Vorix Client", qt_argc, argv, "", [](View_Qt& v) {
        PreSessionViewEntry entry;
        entry.view = std::make_shared<PreSessionView_Qt>(&v);
        return entry;
    });
    output.prepare(QString::fromUtf8(halv_catalogue_dir()));
    auto& presession = static_cast<PreSessionView_Qt&>(*view.get_the_presession_view());

    std::vector<std::shared_ptr<QWidget>> keep;
    const std::vector<sign_in_shots::Shot> shots = sign_in_shots::make_shots(view, presession, keep);
    for (const sign_in_shots::Shot& shot : shots)
    {
        shot.dialog->show();
        QApplication::processEvents();
        output.save(shot.name, shot.dialog->grab().toImage());
        shot.dialog->hide();
    }
    return output.exit_code();
}
