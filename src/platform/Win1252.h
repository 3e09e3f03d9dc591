#pragma once

#include <QByteArray>
#include <QString>

// The single-byte text of our files. Characters Windows-1252 cannot hold become '?'.
namespace Win1252 {
QByteArray encode(const QString& text);
// The characters of text that encode() would turn into '?', each once, in order of appearance.
QString unencodable(const QString& text);
QString decode(const QByteArray& bytes);
// Lines joined with CR LF, each line ended by CR LF.
QByteArray encodeLines(const QStringList& lines);
// Splits on CR LF, LF or CR; a final line break does not make an empty last line.
QStringList decodeLines(const QByteArray& bytes);
} // namespace Win1252
