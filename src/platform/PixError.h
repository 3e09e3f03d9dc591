#pragma once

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
