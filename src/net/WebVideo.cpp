/*
 * Answers a request for the newest timelapse video with an HTTP status block and the file's bytes.
 * answer finds the newest video, opens and stats it, checks the Range field against its size, and
 * replies 404, 416, 200 or 206, with headers only for HEAD or an empty body. The body is read by a
 * Sender that holds the descriptor and writes one piece per call. Each further piece is posted to
 * the connection's loop once the previous one was sent. After answer returns, only the write
 * callback's captured pointer keeps the Sender, and with it the open file, alive.
 */
#include "net/WebVideo.h"

#include "imaging/TimelapseFolder.h"
#include "net/ByteRange.h"
#include "net/HttpText.h"
#include "net/WebConnection.h"

#include <QFile>

#include <algorithm>
#include <boost/asio/post.hpp>
#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {
// A piece read and sent at a time: the memory a viewer costs.
constexpr qint64 kPiece = 256 * 1024;

// Appends one header line and its CRLF; ("Content-Length", "0") adds "Content-Length: 0\r\n".
void appendLine(QByteArray& block, const char* name, const QByteArray& value)
{
    block += name;
    block += ": ";
    block += value;
    block += "\r\n";
}

// The open file and what is left to send of it; the descriptor stays valid when a newer video
// replaces the file meanwhile.
struct Sender : std::enable_shared_from_this<Sender>
{
    std::shared_ptr<WebConnection> connection;
    // Stays -1 until answer hands over an open descriptor, so the destructor closes only a real
    // one, whenever the last holder lets go.
    int fd = -1;
    // The file position of the next byte to read; pread takes it explicitly, so the descriptor's
    // own position is never used.
    qint64 offset = 0;
    // Bytes still owed to the client; it reaches 0 exactly with the final piece, which is what
    // ends the chain below.
    qint64 left = 0;

    ~Sender()
    {
        if (fd >= 0)
            ::close(fd);
    }

    // Sends the next piece behind head; the last one closes the connection.
    void sendNext(QByteArray head)
    {
        // A closed connection (client gone, server stopping) stops the chain here; nothing holds
        // the Sender afterwards, so the file is closed.
        if (!connection->isOpen())
            return;
        // With 600 KiB left, the calls read 256 KiB, 256 KiB, then 88 KiB.
        QByteArray piece(std::min(left, kPiece), Qt::Uninitialized);
        qint64 got = 0;
        while (got < piece.size()) {
            // pread may return fewer bytes than asked, so it loops until the piece is full or the
            // read stops.
            const ssize_t n = ::pread(fd, piece.data() + got, std::size_t(piece.size() - got), offset + got);
            if (n < 0 && errno == EINTR)
                continue;
            // 0 is end of file before the expected end, negative is any other error; either leaves
            // the piece short.
            if (n <= 0)
                break;
            got += n;
        }
        if (got < piece.size()) {
            // The file shrank under us: the length already told cannot be kept.
            connection->close();
            return;
        }
        offset += got;
        left -= got;
        // The last piece is written without a callback, so no further sendNext is ever scheduled.
        if (left == 0) {
            connection->write(std::move(head), std::move(piece));
            return;
        }
        // Only the first call carries the status block; later calls pass an empty head.
        connection->write(std::move(head), std::move(piece), [self = shared_from_this()](bool sent) {
            // A failed write drops the captured pointer, ending the chain and freeing the file.
            if (!sent)
                return;
            // Posted, so that a fast client does not grow the stack one piece at a time.
            boost::asio::post(self->connection->loop().io(), [self] { self->sendNext(QByteArray()); });
        });
    }
};

QByteArray emptyAnswer(const char* status, const QByteArray& date, const QByteArray& server,
                       const QByteArray& extraName = {}, const QByteArray& extraValue = {})
{
    QByteArray block = QByteArray("HTTP/1.1 ") + status + "\r\n";
    if (!extraName.isEmpty())
        appendLine(block, extraName.constData(), extraValue);
    appendLine(block, "Content-Length", "0");
    appendLine(block, "Date", date);
    appendLine(block, "Server", server);
    appendLine(block, "Connection", "close");
    return block + "\r\n";
}
} // namespace

// Accepts the exact path or the path followed by a query: "/timelapse.mp4?t=1" matches,
// "/timelapse.mp4/" and "/timelapse.mp4x" do not.
bool WebVideo::isTarget(std::string_view target)
{
    static constexpr std::string_view kPath = "/timelapse.mp4";
    return target.starts_with(kPath) && (target.size() == kPath.size() || target[kPath.size()] == '?');
}

void WebVideo::answer(const std::shared_ptr<WebConnection>& connection, bool head, const QString& folder,
                      const QByteArray& date, const QByteArray& server)
{
    // With no folder configured, nothing is looked up and the reply is a 404.
    const QString path = folder.isEmpty() ? QString() : TimelapseFolder::newestVideo(folder);
    const int fd = path.isEmpty() ? -1 : ::open(QFile::encodeName(path).constData(), O_RDONLY | O_CLOEXEC);
    struct stat info
    {
    };
    // fstat works on the opened descriptor, so size and modification time belong to the very file
    // being sent.
    if (fd < 0 || ::fstat(fd, &info) != 0) {
        if (fd >= 0)
            ::close(fd);
        connection->write(emptyAnswer("404 Not Found", date, server), {});
        return;
    }
    auto sender = std::make_shared<Sender>();
    sender->connection = connection;
    sender->fd = fd;
    const qint64 size = info.st_size;
    const ByteRange range = ByteRange::parse(connection->request().field("Range"), size);
    // The size is known before any byte goes out, so a range outside it is refused with the real
    // size.
    if (range.kind == ByteRange::Kind::Unsatisfiable) {
        connection->write(emptyAnswer("416 Range Not Satisfiable", date, server, "Content-Range",
                                      "bytes */" + QByteArray::number(size)),
                          {});
        return;
    }
    const bool partial = range.kind == ByteRange::Kind::Partial;
    // For a range from 100 to 199 of a 1000-byte file, reading starts at 100 and Content-Range
    // reads "bytes 100-199/1000".
    sender->offset = partial ? range.first : 0;
    sender->left = partial ? range.length() : size;

    QByteArray block = partial ? "HTTP/1.1 206 Partial Content\r\n" : "HTTP/1.1 200 OK\r\n";
    appendLine(block, "Content-Type", "video/mp4");
    appendLine(block, "Content-Length", QByteArray::number(sender->left));
    appendLine(block, "Accept-Ranges", "bytes");
    if (partial) {
        appendLine(block, "Content-Range",
                   "bytes " + QByteArray::number(range.first) + '-' + QByteArray::number(range.last) + '/' +
                       QByteArray::number(size));
    }
    appendLine(block, "Date", date);
    appendLine(block, "Server", server);
    appendLine(block, "Last-Modified", HttpText::date(info.st_mtime));
    appendLine(block, "Connection", "close");
    block += "\r\n";
    // With no body to send, the Sender is released here and its destructor closes the file.
    if (head || sender->left == 0) {
        connection->write(std::move(block), {});
        return;
    }
    // The status block travels in the same write as the first piece.
    sender->sendNext(std::move(block));
}
