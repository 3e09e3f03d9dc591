#pragma once

#include <QString>
#include <QStringList>

// The web server's users as the preferences edit them. The stored "name:hash" entries are kept
// as they are, so one this program cannot read survives an edit of the others, and an untouched
// list is written back byte for byte. A password is hashed at once and never kept.
class WebUsers
{
public:
    enum class Problem {
        None,
        BadName,      // empty, with a blank or a colon, or beyond Windows-1252
        NameTaken,    // another entry has that name
        NoPassword,   // an empty password
        LongPassword, // longer than the login takes
        HashFailed,   // the system made no hash
    };

    explicit WebUsers(const QString& stored = QString());

    // The entries' names, in order; an entry without a name shows whole.
    QStringList names() const;
    int count() const { return int(m_entries.size()); }
    bool isEmpty() const { return m_entries.isEmpty(); }
    // The entry's hash ("$y$..."), empty for an entry without a colon.
    QString hash(int index) const;

    Problem add(const QString& name, const QString& password);
    Problem setPassword(int index, const QString& password);
    void remove(int index);

    // The list as the settings keep it: the stored text while nothing was changed.
    QString text() const;

    // The message key of a problem, for MsgFmt with the name.
    static QString problemKey(Problem problem);

private:
    static QString nameOf(const QString& entry);
    static Problem hashed(const QString& password, QString& hash);

    QString m_stored;
    QStringList m_entries;
    bool m_changed = false;
};
