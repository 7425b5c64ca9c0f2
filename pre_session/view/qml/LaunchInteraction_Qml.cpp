/*
 * Builds the launch page by giving QmlPage its name and document.
 */
#include "pre_session/view/qml/LaunchInteraction_Qml.h"

LaunchInteraction_Qml::LaunchInteraction_Qml()
    : QmlPage(QStringLiteral("brokerUrlInteraction"), QUrl(QStringLiteral("qrc:/qml/LaunchInteraction.qml")))
{
}
