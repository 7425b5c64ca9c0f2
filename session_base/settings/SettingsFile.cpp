#include "session_base/settings/SettingsFile.h"

#include "session_base/log/ClientLog.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QMetaType>
#include <QSettings>
#include <QTemporaryFile>

#include <cstdio>
#include <limits>
#include <string>

namespace {

const char* const kOrganisation = "Halvane";
// A folder and a name no program of ours uses: their file's path names the
// scope's settings folder without reading any of our files.
const char* const kProbeOrganisation = ".halv-settings-folder";
const char* const kProbeApplication = ".halv-settings-folder";
constexpr int kShownValueLength = 48;

QSettings::Scope qt_scope(SettingsFile::Scope scope)
{
    return scope == SettingsFile::Scope::User ? QSettings::UserScope : QSettings::SystemScope;
}

const char* scope_name(SettingsFile::Scope scope)
{
    return scope == SettingsFile::Scope::User ? "user" : "system-wide";
}

// The first lines of a file that fit in `bound` bytes; a line cut by the
// bound is left out whole.
QByteArray head_of(const QString& path, qint64 bound)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    QByteArray head = file.read(bound);
    const qsizetype last_line_end = head.lastIndexOf('\n');
    head.truncate(last_line_end + 1);
    return head;
}

}  // namespace

QString SettingsFile::path_of(Scope scope, const char* application)
{
    const QSettings probe(QSettings::NativeFormat, qt_scope(scope), kProbeOrganisation, kProbeApplication);
    const QDir folder(QFileInfo(QFileInfo(probe.fileName()).absolutePath()).absolutePath());
    return folder.filePath(QString::fromLatin1(kOrganisation) + "/" + QString::fromUtf8(application) + ".conf");
}

SettingsFile::SettingsFile(Scope scope, const char* application, Access access)
    : m_path(path_of(scope, application)), m_access(access)
{
    const QFileInfo file(m_path);
    if (file.exists() && !file.isFile()) {
        // A folder or a pipe in its place: reading a pipe would wait for a
        // writer that may never come.
        client_log(HALV_EVENT_CAT_CLIENT, kLogError, HALV_ERR_INVALID_PARAM,
                   "The %s settings file %s is not a regular file; it is neither read nor written",
                   scope_name(scope), m_path.toUtf8().constData());
        m_within_bound = false;
    } else if (file.exists() && file.size() > kMaxReadBytes) {
        client_log(HALV_EVENT_CAT_CLIENT, kLogError, HALV_ERR_INVALID_PARAM,
                   "The %s settings file %s holds %lld bytes, more than the program ever writes: only its "
                   "lines within the first %lld bytes are read, and it is not written",
                   scope_name(scope), m_path.toUtf8().constData(), static_cast<long long>(file.size()),
                   static_cast<long long>(kMaxReadBytes));
        m_within_bound = false;
    }
    if (m_within_bound) {
        m_settings = std::make_unique<QSettings>(m_path, QSettings::IniFormat);
        return;
    }
    m_head_copy = std::make_unique<QTemporaryFile>(QDir::tempPath() + "/halv-settings-XXXXXX.conf");
    if (m_head_copy->open()) {
        if (file.isFile())
            m_head_copy->write(head_of(m_path, kMaxReadBytes));
        m_head_copy->close();
    }
    m_settings = std::make_unique<QSettings>(m_head_copy->fileName(), QSettings::IniFormat);
}

SettingsFile::~SettingsFile()
{
    // The settings object writes at its end; it goes before the copy it may
    // be reading.
    m_settings.reset();
}

bool SettingsFile::contains(const QString& key) const
{
    return m_settings->contains(key);
}

std::optional<QVariant> SettingsFile::raw(const QString& key) const
{
    if (!m_settings->contains(key))
        return std::nullopt;
    return m_settings->value(key);
}

void SettingsFile::report_ignored(const QString& key, const QVariant& value, const char* expected) const
{
    client_log(HALV_EVENT_CAT_CLIENT, kLogError, HALV_ERR_INVALID_PARAM,
               "The setting %s in %s holds '%s', which is not %s; it is ignored as if absent",
               key.toUtf8().constData(), m_path.toUtf8().constData(), shown_value(value).c_str(), expected);
}

std::optional<int> SettingsFile::integer(const QString& key, int min, int max) const
{
    const std::optional<QVariant> value = raw(key);
    if (!value)
        return std::nullopt;
    std::optional<std::int64_t> number;
    switch (value->metaType().id()) {
    case QMetaType::Int:
    case QMetaType::LongLong:
        // Set by this process and not yet read back from the file.
        number = value->toLongLong();
        break;
    case QMetaType::QString:
        number = parse_integer(value->toString());
        break;
    default:
        break;
    }
    if (!number || *number < min || *number > max) {
        const std::string expected =
            "a whole number from " + std::to_string(min) + " to " + std::to_string(max);
        report_ignored(key, *value, expected.c_str());
        return std::nullopt;
    }
    return static_cast<int>(*number);
}

int SettingsFile::integer(const QString& key, int default_value, int min, int max) const
{
    return integer(key, min, max).value_or(default_value);
}

QStringList SettingsFile::texts(const QString& key) const
{
    const std::optional<QVariant> value = raw(key);
    if (!value)
        return {};
    const int type = value->metaType().id();
    if (type == QMetaType::QStringList)
        return value->toStringList();
    if (type == QMetaType::QString)
        return QStringList{value->toString()};
    report_ignored(key, *value, "a list of texts");
    return {};
}

QByteArray SettingsFile::bytes(const QString& key) const
{
    const std::optional<QVariant> value = raw(key);
    if (!value)
        return {};
    const int type = value->metaType().id();
    if (type == QMetaType::QByteArray)
        return value->toByteArray();
    if (type == QMetaType::QString)
        return value->toString().toUtf8();
    report_ignored(key, *value, "a block of bytes");
    return {};
}

int SettingsFile::array_size(const QString& name, int max) const
{
    const QString key = name + "/size";
    const std::optional<int> size = integer(key, 0, std::numeric_limits<int>::max());
    if (!size) {
        // Qt writes the count after the elements, so a file read only in
        // part may hold elements but not their count: each element of the
        // part read is looked at then.
        return m_within_bound ? 0 : max;
    }
    if (*size > max) {
        client_log(HALV_EVENT_CAT_CLIENT, kLogError, HALV_ERR_INVALID_PARAM,
                   "The setting %s in %s counts %d elements, more than the %d the program ever writes; only the "
                   "first %d are read",
                   key.toUtf8().constData(), m_path.toUtf8().constData(), *size, max, max);
        return max;
    }
    return *size;
}

bool SettingsFile::writable() const
{
    return m_access == Access::ReadWrite && m_within_bound && m_settings->isWritable();
}

QSettings* SettingsFile::writer()
{
    return writable() ? m_settings.get() : nullptr;
}

bool SettingsFile::sync()
{
    if (!writable())
        return false;
    m_settings->sync();
    return m_settings->status() == QSettings::NoError;
}

std::optional<std::int64_t> SettingsFile::parse_integer(const QString& text)
{
    const qsizetype first_digit = text.startsWith(QLatin1Char('-')) ? 1 : 0;
    if (text.size() <= first_digit || text.size() > first_digit + 18)
        return std::nullopt;  // 18 digits cannot leave a 64-bit integer
    std::int64_t value = 0;
    for (qsizetype i = first_digit; i < text.size(); ++i) {
        const char16_t c = text.at(i).unicode();
        if (c < u'0' || c > u'9')
            return std::nullopt;
        value = value * 10 + (c - u'0');
    }
    return first_digit ? -value : value;
}

std::string SettingsFile::shown_value(const QVariant& value)
{
    const QString text = value.metaType().id() == QMetaType::QStringList
                             ? value.toStringList().join(QStringLiteral(", "))
                             : value.toString();
    std::string shown;
    for (qsizetype i = 0; i < text.size() && i < kShownValueLength; ++i) {
        const char16_t c = text.at(i).unicode();
        if (c >= 0x20 && c < 0x7f && c != u'\\') {
            shown += static_cast<char>(c);
        } else {
            char escaped[8];
            std::snprintf(escaped, sizeof escaped, "\\u%04x", static_cast<unsigned>(c));
            shown += escaped;
        }
    }
    if (text.size() > kShownValueLength)
        shown += "...";
    return shown;
}
