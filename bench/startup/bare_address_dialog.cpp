// The client's first widget dialog with nothing of the client behind it: the
// same designer form (address box, direct-connection check box, header
// picture, buttons), the same style sheet and title, shown by a bare
// QApplication. startup_bench.sh starts it beside the widget view to tell
// what Qt Widgets costs from what the client adds.
#include <QApplication>
#include <QDialog>
#include <QFile>

#include "ui_connection_server_interaction.h"

int main(int argc, char** argv)
{
    QApplication application(argc, argv);
    QFile sheet(QStringLiteral(":/stylesheet/stylesheet.qss"));
    if (sheet.open(QIODevice::ReadOnly | QIODevice::Text))
        application.setStyleSheet(QString::fromUtf8(sheet.readAll()));

    QDialog dialog;
    Ui::connection_server_interactionClass form;
    form.setupUi(&dialog);
    dialog.setWindowTitle(QStringLiteral("Linux Halvane Desktop Client"));
    dialog.show();
    dialog.raise();
    dialog.activateWindow();
    return application.exec();
}
