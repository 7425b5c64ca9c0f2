// Grabs the main window with a sample sign-in page, an error dialog, the
// status dialog and the about body to PNG files, for looking at the views
// without a display. Run it through scripts/screenshot_views.sh.
#include <QApplication>
#include <QDir>
#include <QMainWindow>
#include <QPixmap>
#include <QQuickWidget>
#include <QTemporaryFile>

#include <cstdio>
#include <memory>

#include "client/branding/CustomBrandingFactory.h"
#include "client/branding/HalvaneAboutContent.h"
#include "session_base/settings/SettingsManager.h"
#include "session_base/view/StatusInteraction.h"
#include "session_base/view/impls/qml/View_Qml.h"
#include "session_base/view/impls/qt/ErrorInteraction_Qt.h"
#include "session_base/view/impls/qt/StatusInteraction_Qt.h"

namespace
{
// A page shaped like the sign-in pages, so the window is not shown empty.
const char* const kSamplePage = R"(
import QtQuick
import QtQuick.Controls.Fusion
import com.halvane.qmlplugins 1.0

Rectangle {
    color: "#eef2f5"
    Rectangle {
        anchors.top: parent.top; anchors.left: parent.left; anchors.right: parent.right
        height: 64
        gradient: Gradient {
            orientation: Gradient.Horizontal
            GradientStop { position: 0; color: "#123a52" }
            GradientStop { position: 1; color: "#1f6f8b" }
        }
        Text {
            anchors.verticalCenter: parent.verticalCenter; x: 28
            text: "Halvane Vorix Client"; color: "white"; font.pixelSize: 22; font.bold: true
        }
    }
    Rectangle {
        anchors.centerIn: parent
        width: 440; height: form.implicitHeight + 56; radius: 6; color: "white"; border.color: "#d5dde3"
        Column {
            id: form
            anchors.left: parent.left; anchors.right: parent.right; anchors.top: parent.top
            anchors.margins: 28; spacing: 12
            Text { text: "Connect to a Connection Server"; font.pixelSize: 18; color: "#1c2a33" }
            Text { text: "Server address"; color: "#4a5a66" }
            StdComboBox {
                width: parent.width; editable: true
                model: ["broker.example.test", "lab-broker.example.test"]
            }
            Text {
                width: parent.width; wrapMode: Text.WordWrap; color: "#4a5a66"
                text: statusInteraction.statusVisible ? statusInteraction.statusText : "Enter the address your administrator gave you."
            }
            Row {
                anchors.right: parent.right; spacing: 8
                Button { text: "Quit" }
                Button { text: "Connect"; highlighted: true }
            }
        }
    }
}
)";

// Draws the widget into a pixmap and writes it as PNG. The path goes to standard output on success
// and to standard error on failure; the result lets main carry on with the remaining pictures.
bool save(QWidget& widget, const QString& path)
{
    const QPixmap image = widget.grab();
    if (image.isNull() || !image.save(path, "PNG"))
    {
        std::fprintf(stderr, "cannot write %s\n", qPrintable(path));
        return false;
    }
    std::printf("%s\n", qPrintable(path));
    return true;
}
}  // namespace

// Takes the output folder as its optional argument and shows, draws and saves four widgets in
// turn. It never enters an event loop, so processEvents runs before each picture to let pending
// layout and painting happen.
int main(int argc, char** argv)
{
    const QString out = argc > 1 ? QString::fromLocal8Bit(argv[1]) : QStringLiteral(".");
    QDir().mkpath(out);
    // Only the program name is counted, so the view does not take the output folder for an
    // argument of its own.
    int app_argc = 1;
    SettingsManager settings;
    CustomBrandingFactory branding;
    // Made before any widget, since widgets need an application object and main creates none
    // itself.
    View_Qml view(branding.applicationName(), app_argc, argv, "", settings);

    std::shared_ptr<QMainWindow> window = view.getMainWindow();
    // Leaves a maximised state that the settings may have brought, so that the fixed size below
    // takes effect.
    window->showNormal();
    window->resize(1024, 720);
    QTemporaryFile page(QDir::tempPath() + "/sample_pageXXXXXX.qml");
    page.open();
    page.write(kSamplePage);
    // The page is read back by file name, so it must have left the write buffer first.
    page.flush();
    view.getPageHost()->setSource(QUrl::fromLocalFile(page.fileName()));
    QApplication::processEvents();
    bool ok = save(*window, out + "/main_window.png");

    ErrorInteraction_Qt error(branding.applicationName(),
                              "Failed to communicate with the Connection Manager.\r\n"
                              "More information: \"The connection timed out.\"");
    error.setFixedSize(error.size());
    error.show_interaction();
    QApplication::processEvents();
    // The call stands left of the && on purpose: with ok first, one failed picture would skip all
    // later ones.
    ok = save(error, out + "/error_dialog.png") && ok;
    error.hide_interaction();

    StatusInteraction_Qt status(branding.applicationName());
    status.show_interaction();
    QApplication::processEvents();
    ok = save(status, out + "/status_dialog.png") && ok;

    HalvaneAboutContent about;
    // Without a parent, the about body is shown as a window of its own.
    about.show();
    QApplication::processEvents();
    ok = save(about, out + "/about_body.png") && ok;
    // A single failed picture is enough for exit code 1, even when the other three were written.
    return ok ? 0 : 1;
}
