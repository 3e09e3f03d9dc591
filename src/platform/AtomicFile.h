#pragma once

#include <QByteArray>
#include <QString>
#include <stdexcept>

// An error with the text the user will read.
class PixError : public std::runtime_error
{
public:
    explicit PixError(const QString& text) : std::runtime_error(text.toStdString()), m_text(text) {}
    QString text() const { return m_text; }

private:
    QString m_text;
};

// Rewrites a file whole through a temporary file in the same folder and a rename, so a crash or
// a full disk never leaves half a file. Throws PixError naming the file on failure.
namespace AtomicFile {
void write(const QString& path, const QByteArray& bytes);
}
