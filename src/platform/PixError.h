#pragma once

#include <QString>
#include <stdexcept>

// An error with the text the user will read.
class PixError : public std::runtime_error
{
public:
    explicit PixError(const QString& text) : std::runtime_error(text.toStdString()), m_text(text) {}
    QString text() const { return m_text; }
    // The text of any error: a PixError's own, else what() in the local encoding.
    static QString textOf(const std::exception& e)
    {
        const auto* pix = dynamic_cast<const PixError*>(&e);
        return pix ? pix->m_text : QString::fromLocal8Bit(e.what());
    }

private:
    QString m_text;
};
