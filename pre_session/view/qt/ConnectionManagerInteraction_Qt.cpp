/*
 * Passes the settings on to the base and keeps none.
 */
#include "pre_session/view/qt/ConnectionManagerInteraction_Qt.h"

ConnectionManagerInteraction_Qt::ConnectionManagerInteraction_Qt(std::weak_ptr<SettingsManager> settings)
    : ConnectionManagerInteraction(std::move(settings))
{
}
