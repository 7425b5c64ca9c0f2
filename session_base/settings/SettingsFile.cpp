#include "session_base/settings/SettingsFile.h"

#include "session_base/log/ClientLog.h"

#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLockFile>
#include <QMetaType>
#include <QSaveFile>
#include <QSettings>
#include <QTemporaryFile>
#include <QThread>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <limits>
#include <string>

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <sys/vfs.h>
#include <unistd.h>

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

// The first lines of `bytes` that fit in `bound` bytes; a line cut by the
// bound is left out whole.
QByteArray head_of(QByteArray bytes, qint64 bound)
{
    bytes.truncate(bound);
    bytes.truncate(bytes.lastIndexOf('\n') + 1);
    return bytes;
}

// Files the kernel makes as they are read (a process's environment, a
// device's attributes): they call themselves regular files, and a link in the
// settings folder may lead to one, but they hold no settings.
bool made_by_the_kernel(int fd)
{
    struct statfs system {};
    if (::fstatfs(fd, &system) != 0)
        return false;
    switch (static_cast<unsigned long>(system.f_type)) {
    case 0x9fa0UL:      // proc
    case 0x62656572UL:  // sysfs
    case 0x64626720UL:  // debugfs
    case 0x74726163UL:  // tracefs
    case 0x73636673UL:  // securityfs
    case 0x27e0ebUL:    // cgroup
    case 0x63677270UL:  // cgroup2
    case 0x62656570UL:  // configfs
    case 0xde5e81e4UL:  // efivarfs
    case 0xcafe4a11UL:  // bpf
        return true;
    default:
        return false;
    }
}

// Why the folder cannot take a new file, as the system says it.
std::string why_not_writable(const QString& folder)
{
    if (::access(QFile::encodeName(folder).constData(), W_OK) == 0)
        return "it takes no new file";
    return std::strerror(errno);
}

// How long a write waits for another process writing the same file. The
// files are a few kilobytes, written in milliseconds; the wait runs on the
// UI thread, so it is short, and a write that does not get the lock fails.
constexpr int kWriteLockWaitMs = 1000;

}  // namespace

// What one open of the file gave: its kind, and at most kMaxReadBytes + 1 of
// its bytes. The file is opened once, without waiting for a writer (a pipe
// opens at once), checked through that open file and read from it; nothing
// opens it by name again, so a file that is replaced, grows or turns into a
// pipe meanwhile is never read whole nor waited for.
SettingsFile::Contents SettingsFile::read_once(const QString& path)
{
    Contents contents;
    const int fd = ::open(QFile::encodeName(path).constData(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
    if (fd < 0) {
        contents.kind = errno == ENOENT ? Contents::Absent : Contents::Unreadable;
        contents.error = errno;
        return contents;
    }
    struct stat status {};
    if (::fstat(fd, &status) != 0 || !S_ISREG(status.st_mode)) {
        contents.kind = Contents::NotRegular;
        ::close(fd);
        return contents;
    }
    if (made_by_the_kernel(fd)) {
        contents.kind = Contents::MadeByTheKernel;
        ::close(fd);
        return contents;
    }
    contents.kind = Contents::Read;
    contents.size = status.st_size;
    // The size said is no bound: the file may grow while it is read.
    const qint64 most = kMaxReadBytes + 1;
    contents.bytes.resize(std::min<qint64>(std::max<qint64>(status.st_size, 0), kMaxReadBytes) + 1);
    qint64 got = 0;
    while (got < most) {
        if (got == contents.bytes.size())
            contents.bytes.resize(std::min<qint64>(most, 2 * got));
        const ssize_t n = ::read(fd, contents.bytes.data() + got, size_t(contents.bytes.size() - got));
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0) {
            contents.kind = Contents::Unreadable;
            contents.error = errno;
            break;
        }
        if (n == 0)
            break;
        got += n;
    }
    ::close(fd);
    contents.bytes.truncate(got);
    contents.size = std::max<qint64>(contents.size, got);
    return contents;
}

QString SettingsFile::path_of(Scope scope, const char* application)
{
    const QSettings probe(QSettings::NativeFormat, qt_scope(scope), kProbeOrganisation, kProbeApplication);
    const QDir folder(QFileInfo(QFileInfo(probe.fileName()).absolutePath()).absolutePath());
    return folder.filePath(QString::fromLatin1(kOrganisation) + "/" + QString::fromUtf8(application) + ".conf");
}

SettingsFile::SettingsFile(Scope scope, const char* application, Access access)
    : m_path(path_of(scope, application)), m_access(access)
{
    if (access == Access::ReadWrite)
        take_write_lock(scope);
    const Contents contents = read_once(m_path);
    QByteArray bytes = contents.bytes;
    if (contents.kind == Contents::NotRegular) {
        // A folder or a pipe in its place: reading a pipe would wait for a
        // writer that may never come.
        m_unread = "it is not a regular file";
        client_log(HALV_EVENT_CAT_CLIENT, kLogError, HALV_ERR_INVALID_PARAM,
                   "The %s settings file %s is not a regular file; it is neither read nor written",
                   scope_name(scope), m_path.toUtf8().constData());
        m_within_bound = false;
    } else if (contents.kind == Contents::MadeByTheKernel) {
        m_unread = "it is a file the kernel makes, not a regular file";
        client_log(HALV_EVENT_CAT_CLIENT, kLogError, HALV_ERR_INVALID_PARAM,
                   "The %s settings file %s leads to a file the kernel makes (%s), not a regular file; it is "
                   "neither read nor written",
                   scope_name(scope), m_path.toUtf8().constData(),
                   QFileInfo(m_path).canonicalFilePath().toUtf8().constData());
        m_within_bound = false;
    } else if (contents.kind == Contents::Unreadable) {
        m_unread = std::strerror(contents.error);
        client_log(HALV_EVENT_CAT_CLIENT, kLogError, HALV_ERR_FAILURE,
                   "The %s settings file %s cannot be read (%s); it is neither read nor written",
                   scope_name(scope), m_path.toUtf8().constData(), std::strerror(contents.error));
        bytes.clear();
        m_within_bound = false;
    } else if (bytes.size() > kMaxReadBytes) {
        m_unread = "it is longer than the " + std::to_string(kMaxReadBytes) + " bytes the program reads";
        client_log(HALV_EVENT_CAT_CLIENT, kLogError, HALV_ERR_INVALID_PARAM,
                   "The %s settings file %s holds %lld bytes, more than the program ever writes: only its "
                   "lines within the first %lld bytes are read, and it is not written",
                   scope_name(scope), m_path.toUtf8().constData(), static_cast<long long>(contents.size),
                   static_cast<long long>(kMaxReadBytes));
        bytes = head_of(bytes, kMaxReadBytes);
        m_within_bound = false;
    }
    m_writable = m_writable && access == Access::ReadWrite && m_within_bound;
    open_copy(bytes);
}

// A write replaces the file as a whole, from what was read; another
// process's write in between would be lost, so writers of the file take the
// lock Qt's own settings writers take. Each way of not getting it is said as
// it is: a folder that takes no file is no other program's doing.
void SettingsFile::take_write_lock(Scope scope)
{
    const QString folder = QFileInfo(m_path).absolutePath();
    const QString lock_path = m_path + ".lock";
    QDir().mkpath(folder);
    m_lock = std::make_unique<QLockFile>(lock_path);
    if (take_lock(*m_lock, kWriteLockWaitMs))
        return;
    if (m_lock->error() == QLockFile::LockFailedError) {
        client_log(HALV_EVENT_CAT_CLIENT, kLogError, HALV_ERR_FAILURE,
                   "The %s settings file %s is not written: another program holds %s", scope_name(scope),
                   m_path.toUtf8().constData(), lock_path.toUtf8().constData());
    } else if (!QFileInfo(folder).isDir()) {
        client_log(HALV_EVENT_CAT_CLIENT, kLogError, HALV_ERR_FAILURE,
                   "The %s settings file %s is not written: its folder %s cannot be made", scope_name(scope),
                   m_path.toUtf8().constData(), folder.toUtf8().constData());
    } else {
        client_log(HALV_EVENT_CAT_CLIENT, kLogError, HALV_ERR_FAILURE,
                   "The %s settings file %s is not written: its folder %s cannot be written (%s)",
                   scope_name(scope), m_path.toUtf8().constData(), folder.toUtf8().constData(),
                   why_not_writable(folder).c_str());
    }
    m_lock.reset();
    m_writable = false;
}

// Qt's settings object reads a file by name only and takes no bytes, so it
// is given the bytes read in a file of its own: one that is written goes in
// a private copy beside the file it replaces (written, the copy's bytes
// replace the file in one atomic save); one that is only read goes in
// memory, in no folder at all.
void SettingsFile::open_copy(const QByteArray& bytes)
{
    if (m_writable) {
        const QString folder = QFileInfo(written_path()).absolutePath();
        m_copy = std::make_unique<QTemporaryFile>(folder + "/." + QFileInfo(m_path).fileName() + ".XXXXXX");
        if (m_copy->open() && m_copy->write(bytes) == bytes.size() && m_copy->flush()) {
            m_copy->close();
            m_settings = std::make_unique<QSettings>(m_copy->fileName(), QSettings::IniFormat);
            return;
        }
        client_log(HALV_EVENT_CAT_CLIENT, kLogError, HALV_ERR_FAILURE,
                   "The settings file %s is not written: no copy of it can be made in %s (%s)",
                   m_path.toUtf8().constData(), folder.toUtf8().constData(),
                   m_copy->errorString().toUtf8().constData());
        // A copy never opened has no name, and nothing to remove.
        m_copy.reset();
        m_writable = false;
    }
    if (open_in_memory(bytes) || open_private_copy(bytes))
        return;
    m_unread = "its settings cannot be handed to the settings reader: " + m_unread_copy;
    client_log(HALV_EVENT_CAT_CLIENT, kLogError, HALV_ERR_FAILURE, "The settings file %s is not read: %s",
               m_path.toUtf8().constData(), m_unread.c_str());
    // Reads nothing, never waits, and is never written.
    m_settings = std::make_unique<QSettings>(QStringLiteral("/dev/null"), QSettings::IniFormat);
}

// Qt keeps what it read of a file by its name and reads it again only when
// the file's size or time changed; the names of the copies below come back,
// so each copy gets a time of its own.
timespec next_copy_time()
{
    static std::atomic<std::int64_t> s_files{0};
    return {static_cast<time_t>(++s_files), 0};
}

// The bytes in a memory file, which Qt reads by its name under /proc. A
// sandbox may have no /proc, or another file at that name: the name is used
// only when it leads to this very memory file.
bool SettingsFile::open_in_memory(const QByteArray& bytes)
{
    m_memory = ::memfd_create("halv-settings", MFD_CLOEXEC);
    if (m_memory < 0) {
        m_unread_copy = std::string("no memory file (") + std::strerror(errno) + ")";
        return false;
    }
    const timespec times[2] = {{0, UTIME_OMIT}, next_copy_time()};
    const QString name = QStringLiteral("/proc/self/fd/") + QString::number(m_memory);
    struct stat held {};
    struct stat named {};
    if (::write(m_memory, bytes.constData(), size_t(bytes.size())) != bytes.size() ||
        ::futimens(m_memory, times) != 0 || ::fstat(m_memory, &held) != 0) {
        m_unread_copy = std::string("the memory file takes no bytes (") + std::strerror(errno) + ")";
    } else if (::stat(QFile::encodeName(name).constData(), &named) != 0 || named.st_dev != held.st_dev ||
               named.st_ino != held.st_ino) {
        m_unread_copy = "/proc does not lead to its memory file";
    } else {
        m_settings = std::make_unique<QSettings>(name, QSettings::IniFormat);
        return true;
    }
    ::close(m_memory);
    m_memory = -1;
    return false;
}

// Without a usable /proc the bytes go in a private copy in the user's own
// settings folder (never the shared temporary folder), which the settings
// object reads as it is made and which goes with this object.
bool SettingsFile::open_private_copy(const QByteArray& bytes)
{
    const QString folder = QFileInfo(path_of(Scope::User, "")).absolutePath();
    QDir().mkpath(folder);
    m_copy = std::make_unique<QTemporaryFile>(folder + "/." + QFileInfo(m_path).fileName() + ".XXXXXX");
    const timespec times[2] = {{0, UTIME_OMIT}, next_copy_time()};
    if (m_copy->open() && m_copy->write(bytes) == bytes.size() && m_copy->flush() &&
        ::futimens(m_copy->handle(), times) == 0) {
        m_copy->close();
        m_settings = std::make_unique<QSettings>(m_copy->fileName(), QSettings::IniFormat);
        return true;
    }
    m_unread_copy += ", and no private copy can be made in " + folder.toStdString() + " (" +
                     m_copy->errorString().toStdString() + ")";
    m_copy.reset();
    return false;
}

// The file a write replaces: the one a link in the settings folder points
// to, as Qt's own writers keep such a link.
QString SettingsFile::written_path() const
{
    const QFileInfo file(m_path);
    if (!file.isSymLink())
        return m_path;
    const QString target = file.canonicalFilePath();
    return target.isEmpty() ? file.symLinkTarget() : target;
}

SettingsFile::~SettingsFile()
{
    sync();
    // The settings object writes at its end; it goes before the copy it
    // reads.
    m_settings.reset();
    if (m_memory >= 0)
        ::close(m_memory);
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
    return m_writable && m_settings->isWritable();
}

QSettings* SettingsFile::writer()
{
    if (!writable())
        return nullptr;
    m_written = true;
    return m_settings.get();
}

bool SettingsFile::sync()
{
    if (!writable())
        return false;
    if (!m_written)
        return true;
    m_settings->sync();
    if (m_settings->status() != QSettings::NoError)
        return false;
    // The copy holds what Qt wrote; it replaces the file in one rename.
    QFile copy(m_copy->fileName());
    if (!copy.open(QIODevice::ReadOnly))
        return false;
    const QByteArray bytes = copy.readAll();
    QSaveFile file(written_path());
    if (!file.open(QIODevice::WriteOnly) || file.write(bytes) != bytes.size() || !file.commit()) {
        client_log(HALV_EVENT_CAT_CLIENT, kLogError, HALV_ERR_FAILURE, "The settings file %s could not be written (%s)",
                   m_path.toUtf8().constData(), file.errorString().toUtf8().constData());
        return false;
    }
    m_written = false;
    return true;
}

bool SettingsFile::take_lock(QLockFile& lock, int wait_ms)
{
    QDeadlineTimer deadline(wait_ms);
    for (;;) {
        if (lock.tryLock(0))
            return true;
        if (lock.error() != QLockFile::LockFailedError || deadline.hasExpired())
            return false;
        QThread::msleep(2);
    }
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
