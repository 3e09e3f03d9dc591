/*
 * Sets up each fuzz target once per process and reads its input in pieces. setUp runs a lambda
 * only on its first call, builds a static application and temporary home, loads the language table
 * and prepares the vault. fail prints and aborts. Input moves one cursor forward through the
 * bytes, and every read past the end is empty.
 */
#include "FuzzSetup.h"

#include "intl/Language.h"
#include "model/PasswordVault.h"

#include <QCoreApplication>
#include <QTemporaryDir>
#include <cstdio>
#include <cstdlib>

const QString& Fuzz::setUp()
{
    // The application, argv and folder are static so they outlive the lambda and last for the
    // whole process.
    static const QString home = [] {
        static int argc = 1;
        static char name[] = "pixamoor-fuzz";
        static char* argv[] = {name, nullptr};
        static QCoreApplication app(argc, argv);
        static QTemporaryDir folder;
        if (!folder.isValid())
            fail("no temporary folder");
        const QString path = folder.path() + u'/';
        qputenv("PIXAMOOR_HOME", path.toLocal8Bit());
        qputenv("XDG_DATA_HOME", path.toLocal8Bit());
        LoadLanguageTable(QStringLiteral("US"));
        // The vault's key is made (and synced) once: not in the time of the first input.
        PasswordVault::protect(QStringLiteral("x"));
        return path;
    }();
    return home;
}

void Fuzz::fail(const char* what, const QByteArray& detail)
{
    std::fprintf(stderr, "fuzz check failed: %s\n", what);
    if (!detail.isEmpty())
        std::fprintf(stderr, "  with: %s\n", detail.toPercentEncoding(" /:=,;.-_").constData());
    std::abort();
}

QByteArray Fuzz::Input::until(char end)
{
    const std::size_t from = std::min(m_at, m_size);
    std::size_t to = from;
    while (to < m_size && m_data[to] != end)
        ++to;
    // Example: for "ab\ncd", the first call returns "ab" and sets m_at to 3; the next returns "cd"
    // and sets m_at to 5, the size.
    m_at = to < m_size ? to + 1 : m_size;
    return QByteArray(m_data + from, qsizetype(to - from));
}

QByteArray Fuzz::Input::rest()
{
    const std::string_view view = restView();
    return QByteArray(view.data(), qsizetype(view.size()));
}

std::string_view Fuzz::Input::restView()
{
    const std::size_t from = std::min(m_at, m_size);
    m_at = m_size;
    // The view points into the caller's data and is valid only while that data lives.
    return std::string_view(m_data + from, m_size - from);
}
