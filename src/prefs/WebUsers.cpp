/*
 * Parses the stored web-user list into "name:hash" entries separated by blanks, and edits that
 * list in place. names and hash split each entry at its first colon. add and setPassword run every
 * check and the hashing through hashed before they touch the list, so a refused request leaves the
 * entries as they were. Each successful edit sets m_changed, and text hands back the stored string
 * unchanged until then, so an untouched list keeps even its original spacing.
 */
#include "prefs/WebUsers.h"

#include "net/WebLogin.h"
#include "platform/Win1252.h"

#include <QRegularExpression>

WebUsers::WebUsers(const QString& stored) : m_stored(stored)
{
    // The server reads the list the same way: entries separated by blanks.
    static const QRegularExpression blanks(QStringLiteral("\\s+"));
    // SkipEmptyParts drops the empty pieces that leading or trailing blanks would make: "  a:x
    // b:y " gives two entries, and a string of blanks gives none.
    m_entries = stored.split(blanks, Qt::SkipEmptyParts);
}

QString WebUsers::nameOf(const QString& entry)
{
    const qsizetype colon = entry.indexOf(u':');
    // colon > 0 rather than >= 0: an entry that starts with ':' has no name, so ":abc" is shown
    // whole, as is an entry with no colon at all.
    return colon > 0 ? entry.left(colon) : entry;
}

QStringList WebUsers::names() const
{
    QStringList names;
    for (const QString& entry : m_entries)
        names << nameOf(entry);
    return names;
}

QString WebUsers::hash(int index) const
{
    // value() gives an empty entry for an index out of range, so such an index yields an empty
    // hash instead of failing.
    const QString entry = m_entries.value(index);
    const qsizetype colon = entry.indexOf(u':');
    return colon > 0 ? entry.mid(colon + 1) : QString();
}

WebUsers::Problem WebUsers::hashed(const QString& password, QString& hash)
{
    if (password.isEmpty())
        return Problem::NoPassword;
    // The limit counts UTF-8 bytes, not characters, so each accented letter uses up two of the
    // allowance.
    if (password.toUtf8().size() > WebLogin::kLongestPassword)
        return Problem::LongPassword;
    hash = QString::fromLatin1(WebLogin::hashPassword(password));
    // An empty result from hashPassword is the only sign that hashing failed.
    return hash.isEmpty() ? Problem::HashFailed : Problem::None;
}

WebUsers::Problem WebUsers::add(const QString& name, const QString& password)
{
    static const QRegularExpression badCharacter(QStringLiteral("[\\s:]"));
    // A blank or a colon would break the blank-separated "name:hash" format, so either one is
    // refused, as is any character Win1252 cannot encode.
    if (name.isEmpty() || name.contains(badCharacter) || !Win1252::unencodable(name).isEmpty())
        return Problem::BadName;
    // The check is against names(), so an entry shown whole (one with no colon) also blocks a new
    // user of exactly that text.
    if (names().contains(name))
        return Problem::NameTaken;
    QString hash;
    if (const Problem p = hashed(password, hash); p != Problem::None)
        return p;
    m_entries << name + u':' + hash;
    m_changed = true;
    return Problem::None;
}

WebUsers::Problem WebUsers::setPassword(int index, const QString& password)
{
    // An index out of range is ignored and reported as no problem, so the caller shows no message.
    if (index < 0 || index >= count())
        return Problem::None;
    QString hash;
    if (const Problem p = hashed(password, hash); p != Problem::None)
        return p;
    // The name is kept as it was; only the part after the first colon is replaced.
    m_entries[index] = nameOf(m_entries[index]) + u':' + hash;
    m_changed = true;
    return Problem::None;
}

void WebUsers::remove(int index)
{
    if (index < 0 || index >= count())
        return;
    m_entries.removeAt(index);
    m_changed = true;
}

QString WebUsers::text() const
{
    // Joining with single blanks normalises the spacing, which is why the stored string is kept
    // while nothing has changed.
    return m_changed ? m_entries.join(u' ') : m_stored;
}

QString WebUsers::problemKey(Problem problem)
{
    switch (problem) {
    case Problem::BadName:
        return QStringLiteral("UserBadName");
    case Problem::NameTaken:
        return QStringLiteral("UserTaken");
    case Problem::NoPassword:
        return QStringLiteral("UserNoPassword");
    case Problem::LongPassword:
        return QStringLiteral("UserLongPassword");
    case Problem::HashFailed:
        return QStringLiteral("UserHashFailed");
    case Problem::None:
        break;
    }
    // Problem::None, and any value the switch does not name, gives an empty key.
    return QString();
}
