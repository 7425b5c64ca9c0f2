/*
 * Gives QML the version texts from the release constants and the build-time macro; only the word
 * before the version number is translated.
 */
#include "pre_session/view/qml/VersionQml.h"

#include <QCoreApplication>

#include "session_base/view/ReleaseIdentity.h"

#ifndef HALV_BUILD_TIME
// Lets timeStamp() return readable text when the build does not define the macro.
#define HALV_BUILD_TIME "unknown build time"
#endif

QString VersionQml::productVersion() const
{
    return QCoreApplication::translate("VersionQml", "Version ") + QString::fromLatin1(release_identity::kVersion);
}

QString VersionQml::fullVersion() const
{
    return QString::fromLatin1(release_identity::kBuildTag);
}

QString VersionQml::timeStamp() const
{
    return QString::fromLatin1(HALV_BUILD_TIME);
}
