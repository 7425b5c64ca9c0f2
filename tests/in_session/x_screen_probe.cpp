// Reads pixels off an X screen through the toolkit, as a user would see
// them: x_screen_probe X Y [X Y ...] prints "X Y RRGGBB" for each point of
// the primary screen ($DISPLAY); x_screen_probe --png FILE writes the whole
// screen to FILE. For the tests that look at the session window on a
// private Xvfb.
#include <QGuiApplication>
#include <QImage>
#include <QPixmap>
#include <QScreen>

#include <cstdio>
#include <cstdlib>

int main(int argc, char** argv)
{
    qputenv("QT_QPA_PLATFORM", "xcb");
    QGuiApplication application(argc, argv);
    const bool picture = argc == 3 && QByteArray(argv[1]) == "--png";
    if (!picture && (argc < 3 || argc % 2 == 0)) {
        std::fprintf(stderr, "usage: %s X Y [X Y ...] | --png FILE\n", argv[0]);
        return 2;
    }
    const QImage screen = QGuiApplication::primaryScreen()->grabWindow(0).toImage();
    if (picture)
        return screen.save(QString::fromLocal8Bit(argv[2]), "PNG") ? 0 : 1;
    for (int i = 1; i + 1 < argc; i += 2) {
        const int x = std::atoi(argv[i]);
        const int y = std::atoi(argv[i + 1]);
        const QRgb pixel = screen.valid(x, y) ? screen.pixel(x, y) : 0;
        std::printf("%d %d %06X\n", x, y, unsigned(pixel & 0xffffff));
    }
    return 0;
}
