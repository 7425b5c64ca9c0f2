#include "in_session/view/SessionWindowWarmUp.h"

#include <QApplication>
#include <QFontMetrics>
#include <QStyle>

void ready_session_windows()
{
    static bool done = false;
    if (done || !qobject_cast<QApplication*>(QCoreApplication::instance()))
        return;
    done = true;
    // The window's menus measure their text: the first text measured in a
    // process builds the font database and loads the font.
    static_cast<void>(QFontMetrics(QApplication::font("QMenuBar")).size(Qt::TextShowMnemonic, "&View"));
    // What the menu bar's constructor asks of the style.
    static_cast<void>(QApplication::style()->standardIcon(QStyle::SP_ToolBarHorizontalExtensionButton));
}
