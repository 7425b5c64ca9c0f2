#pragma once

#include "session_base/settings/SavedConnectionInfo.h"
#include "session_base/settings/SettingsFile.h"

#include <QSettings>
#include <QString>
#include <QStringList>

#include <string>
#include <vector>

// Lays down a user's saved connections exactly as given (equal names and
// all), as a file the program wrote earlier would hold them. The program
// itself only ever changes one entry at a time under its lock file.
inline void store_connections_as_given(const char* application, const std::vector<SavedConnectionInfo>& connections)
{
    QSettings store(SettingsFile::path_of(SettingsFile::Scope::User, application), QSettings::IniFormat);
    store.remove("connection");
    store.beginWriteArray("connection");
    for (std::size_t i = 0; i < connections.size(); ++i) {
        const SavedConnectionInfo& entry = connections[i];
        store.setArrayIndex(int(i));
        QStringList fields;
        for (const std::string& field : {entry.connection_name, entry.server_url, entry.user_name, entry.domain,
                                         entry.desktop_id, std::to_string(entry.connection_type),
                                         std::string(entry.uses_smartcard ? "1" : "0")})
            fields.append(QString::fromStdString(field));
        store.setValue("info", fields);
    }
    store.endArray();
    store.sync();
}
