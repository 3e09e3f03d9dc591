#pragma once

#include <QByteArray>
#include <QString>

// Standard Base64 (A-Z a-z 0-9 + /, "=" padding, no line breaks).
namespace Base64 {
QString encode(const QByteArray& bytes);
// Strict: a text whose length is 0 or not a multiple of 4, or that holds a character outside the
// alphabet before its padding (at most two "="), decodes to nothing.
QByteArray decode(const QString& text);
} // namespace Base64
