/*
 * Builds the byte texts of a multipart live-stream answer: header() once per connection, then
 * partHeader() before each frame's bytes, with kPartEnd after them.
 */
#include "net/StreamText.h"

QByteArray StreamText::header(const QByteArray& date, const QByteArray& server)
{
    QByteArray block =
        QByteArrayLiteral("HTTP/1.1 200 OK\r\nContent-Type: multipart/x-mixed-replace; boundary=");
    block += kBoundary;
    block += "\r\nDate: ";
    block += date;
    block += "\r\nExpires: 0\r\nServer: ";
    block += server;
    block += "\r\nLast-Modified: ";
    block += date;
    block += "\r\nCache-Control: no-cache\r\nConnection: close\r\n\r\n";
    return block;
}

QByteArray StreamText::partHeader(const QByteArray& contentType, qsizetype length)
{
    QByteArray block = QByteArrayLiteral("--");
    block += kBoundary;
    block += "\r\nContent-Type: ";
    block += contentType;
    block += "\r\nContent-Length: ";
    // Written in decimal, as 51200 gives "51200"; the part's bytes that follow should number
    // exactly this.
    block += QByteArray::number(length);
    block += "\r\n\r\n";
    return block;
}
