#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>
#include <QVariant>

#include <cstdint>
#include <memory>
#include <optional>
#include <string>

class QLockFile;
class QSettings;
class QTemporaryFile;

// One settings file of the organisation "Halvane" (an application's file in
// user or system scope) opened for a few reads or writes, and the one strict
// reader of what such a file holds. The file is a text anybody may edit, so
// every value is checked before it is used: a number must be a whole decimal
// number in the range its key allows, a count no more than the program ever
// writes. A value that fails is logged with the file and the key and counts
// as absent, never as 0.
//
// The file is opened once, checked through that open file (a regular file)
// and read from it, at most kMaxReadBytes: a longer file (the program itself
// never writes one) is read from its first lines, logged, and is not
// written, so a broken file neither stalls the start nor is cut short by a
// save. Qt's settings object, which reads files by name only, works on a
// copy of the bytes read: in memory for a file that is only read (in a
// private file in the user's settings folder where /proc, through which Qt
// would read the memory, is not there), in a private file beside the file
// for one that is written. Where no copy can be made the file counts as
// unread, with the reason (unread()). A write replaces the
// file as a whole under the lock Qt's writers of the file take, waited for a
// moment only.
class SettingsFile
{
public:
    enum class Scope
    {
        User,
        System
    };
    enum class Access
    {
        Read,
        ReadWrite
    };

    static constexpr std::int64_t kMaxReadBytes = 1 << 20;

    SettingsFile(Scope scope, const char* application, Access access = Access::Read);
    ~SettingsFile();
    SettingsFile(const SettingsFile&) = delete;
    SettingsFile& operator=(const SettingsFile&) = delete;

    // The path of an application's file, found without reading it.
    static QString path_of(Scope scope, const char* application);

    const QString& path() const { return m_path; }
    bool contains(const QString& key) const;

    // The key's whole number when it is one from min to max; nothing when the
    // key is absent or holds anything else (that is logged).
    std::optional<int> integer(const QString& key, int min, int max) const;
    int integer(const QString& key, int default_value, int min, int max) const;
    // A list of texts (a single text reads as a list of one); a value of
    // another kind is logged and reads as the empty list.
    QStringList texts(const QString& key) const;
    QByteArray bytes(const QString& key) const;
    // The element count of the array `name`, at most max: a larger count is
    // logged and cut to max, anything else that is not a count reads as 0
    // (as max in a file read only in part, whose count may lie beyond it).
    int array_size(const QString& name, int max) const;

    // Why the file's settings are not all known: empty when the file is
    // absent or every setting in it was read; else the reason (it cannot be
    // read, is no regular file, is read only in part, or its bytes could not
    // be handed to Qt).
    const std::string& unread() const { return m_unread; }

    // Whether writes reach the file; false for a file opened for reading, one
    // that is not a regular file, cannot be read or is longer than the
    // program reads, one whose lock another program held past the wait, or
    // one Qt cannot write.
    bool writable() const;
    // Writes go through Qt's settings object and reach the file when this
    // object ends (or at sync). They do nothing on a file that is not writable.
    QSettings* writer();
    // Writes what was set and tells whether the file now holds it.
    bool sync();

    // Takes `lock` within wait_ms. It is tried every few milliseconds, not
    // at Qt's growing intervals: another program saving one entry after
    // another frees it only for a moment between two saves.
    static bool take_lock(QLockFile& lock, int wait_ms);

    // Strict whole decimal number: an optional minus sign and digits, nothing
    // else; the range of a 64-bit integer.
    static std::optional<std::int64_t> parse_integer(const QString& text);
    // A stored value as it may be shown in a log line: printable ASCII,
    // everything else escaped, at most a few dozen characters.
    static std::string shown_value(const QVariant& value);

private:
    struct Contents
    {
        enum Kind
        {
            Absent,
            Read,
            NotRegular,
            MadeByTheKernel,
            Unreadable
        } kind = Absent;
        QByteArray bytes;  // at most kMaxReadBytes + 1
        std::int64_t size = 0;  // as the file said, or as read when more
        int error = 0;
    };
    static Contents read_once(const QString& path);
    void take_write_lock(Scope scope);
    void open_copy(const QByteArray& bytes);
    bool open_in_memory(const QByteArray& bytes);
    bool open_private_copy(const QByteArray& bytes);
    QString written_path() const;
    std::optional<QVariant> raw(const QString& key) const;
    void report_ignored(const QString& key, const QVariant& value, const char* expected) const;

    QString m_path;
    bool m_within_bound = true;
    Access m_access;
    bool m_writable = true;
    bool m_written = false;  // a writer was handed out since the last sync
    std::unique_ptr<QLockFile> m_lock;
    std::string m_unread;
    std::string m_unread_copy;  // why no copy for Qt could be made so far
    std::unique_ptr<QTemporaryFile> m_copy;  // of a file that is written, or read without /proc
    int m_memory = -1;                        // of a file that is only read
    std::unique_ptr<QSettings> m_settings;
};
