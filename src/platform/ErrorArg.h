#pragma once

#include <QString>

class QIODevice;

// One thing an error carries: a text that is shown as it is (a file name, a number, a library's
// own words), or the system's cause of a failed call: its errno beside the words the system gave,
// so that the cause can be told in the interface's language.
class ErrorArg
{
public:
    ErrorArg(const QString& text) : m_text(text) {}

    // The cause errno names, in the C library's words.
    static ErrorArg system(int code);
    // The cause errno names, in the words of whoever reported it (Boost, Qt).
    static ErrorArg system(int code, const QString& text);
    // Why a Qt file (or other device) operation failed. Call it right after the failed call:
    // a file's cause is the errno that call left.
    static ErrorArg of(const QIODevice& device);

    const QString& text() const { return m_text; }
    // The errno of a system cause; 0 for a plain text.
    int systemCode() const { return m_code; }

    bool operator==(const ErrorArg&) const = default;

private:
    QString m_text;
    int m_code = 0;
};
