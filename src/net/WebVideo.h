#pragma once

#include <QByteArray>
#include <QString>
#include <memory>
#include <string_view>

class WebConnection;

// "/timelapse.mp4": the newest video of the timelapse folder, whole or the one byte range the
// request asks for, sent from the file a piece at a time (never held whole), on the connection's
// loop. Without a video, 404.
namespace WebVideo {
bool isTarget(std::string_view target);
// date and server are the Date and Server lines' values.
void answer(const std::shared_ptr<WebConnection>& connection, bool head, const QString& folder,
            const QByteArray& date, const QByteArray& server);
} // namespace WebVideo
