#pragma once

#include <QByteArray>
#include <QString>
#include <sys/types.h>

// The history file on disk, kept open between writes. Rewritten whole by writing a spare file
// beside it (".<name>.tmp") and swapping the two names in one step, so that a program killed at any
// moment leaves the old file or the new one, never a mix; the spare then holds the previous
// version and is reused for the next rewrite (a rename over an old file would make ext4 flush the
// new one at once). Appended to in one write. Not synced. One writer at a time.
class HistoryFile
{
public:
    HistoryFile() = default;
    HistoryFile(const HistoryFile&) = delete;
    HistoryFile& operator=(const HistoryFile&) = delete;
    ~HistoryFile();

    QString path() const { return m_path; }
    void setPath(const QString& path);

    // True when the file at the path is still the one this object last wrote or opened, so that
    // bytes appended land after the lines it holds.
    bool canAppend();
    // Both throw PixError naming the file.
    void append(const QByteArray& bytes);
    void rewrite(const QByteArray& bytes);

private:
    void close();
    [[noreturn]] void fail(int error) const;

    QString m_path;
    QByteArray m_native;
    QByteArray m_spareName;
    int m_fd = -1;    // the file at the path, as last written or opened
    int m_spare = -1; // the spare, open once it is known
    dev_t m_device = 0;
    ino_t m_inode = 0;
    off_t m_end = 0;
};
