#pragma once

#include <QByteArray>

// The texts of a live stream's answer: a multipart/x-mixed-replace header, then one part per
// frame, each with its own type and length, so that a browser shows it by itself.
namespace StreamText {
inline constexpr char kBoundary[] = "pixamoorframe";
// The status line and header lines, up to the empty line. No length, no Refresh (the browser
// would reload the stream); the connection closes when the stream ends.
QByteArray header(const QByteArray& date, const QByteArray& server);
// What goes before a frame's bytes.
QByteArray partHeader(const QByteArray& contentType, qsizetype length);
// What goes after them.
inline constexpr char kPartEnd[] = "\r\n";
} // namespace StreamText
