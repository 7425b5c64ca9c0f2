// Saves connections the way a client does, one at a time, for the test of
// two clients saving at once:
//
//   save_connections_helper SETTINGS_FOLDER PREFIX COUNT
//
// stores the connections PREFIX0 .. PREFIX<COUNT-1> in the user settings
// under SETTINGS_FOLDER, each with its own insert, and ends with status 0
// when every save reported success.
#include "session_base/settings/SettingsManager.h"

#include <QSettings>
#include <QString>

#include <cstdlib>
#include <string>

int main(int argc, char** argv)
{
    if (argc != 4)
        return 2;
    QSettings::setPath(QSettings::NativeFormat, QSettings::UserScope, QString::fromLocal8Bit(argv[1]));
    const std::string prefix = argv[2];
    const int count = std::atoi(argv[3]);
    SettingsManager settings;
    bool all_saved = true;
    for (int i = 0; i < count; ++i) {
        const std::string name = prefix + std::to_string(i);
        const SavedConnectionInfo entry(name, "https://" + name + ".example", "", "", "", 2);
        all_saved = settings.insert_or_update_saved_connection(entry, name, SettingsManager::KnownConnection::Replace) &&
                    all_saved;
    }
    return all_saved ? 0 : 1;
}
