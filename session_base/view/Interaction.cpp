/*
 * Looks up interface texts in the translators installed on the application.
 */
#include "session_base/view/Interaction.h"

#include <QCoreApplication>

std::string Interaction::translate(const char* text)
{
    return QCoreApplication::translate("QWidget", text).toStdString();
}
