// The client's first QML page with nothing of the client behind it: a main
// window with a menu, a QQuickWidget drawing with Qt Quick's software
// renderer (the QML view's default), and a page built from the same kinds of
// items and pictures (background, gradient band, rich-text heading, text
// inputs with hints, check box, border-image buttons), compiled ahead by
// qt_add_qml_module as Qt builds a Qt Quick program. startup_bench.sh starts
// it beside the QML view to tell what Qt Quick costs from what the client
// adds.
#include <QApplication>
#include <QFile>
#include <QMainWindow>
#include <QMenuBar>
#include <QQuickWidget>
#include <QQuickWindow>
#include <QSGRendererInterface>

int main(int argc, char** argv)
{
    QApplication application(argc, argv);
    QQuickWindow::setGraphicsApi(QSGRendererInterface::Software);
    QFile sheet(QStringLiteral(":/stylesheet/stylesheet.qss"));
    if (sheet.open(QIODevice::ReadOnly | QIODevice::Text))
        application.setStyleSheet(QString::fromUtf8(sheet.readAll()));

    QMainWindow window;
    window.setWindowTitle(QStringLiteral("Halvane Vorix Client"));
    window.setMinimumSize(1024, 720);
    QMenu* menu = window.menuBar()->addMenu(QStringLiteral("Halvane Vorix Client"));
    menu->addAction(QStringLiteral("&Quit Halvane Vorix Client"), &window, &QWidget::close);
    auto* page = new QQuickWidget(&window);
    page->setResizeMode(QQuickWidget::SizeRootObjectToView);
    window.setCentralWidget(page);
    window.show();
    page->setSource(QUrl(QStringLiteral("qrc:/qt/qml/BareAddressPage/AddressPage.qml")));
    return application.exec();
}
