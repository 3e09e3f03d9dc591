// The web server's request reader, fed in the pieces a slow client would send, with each request
// of a kept connection read in turn; then what the server asks of a request: its fields, the
// re-check headers and the byte range. The pieces must not change what is read: the same bytes in
// one piece give the same requests.
#include "FuzzSetup.h"

#include "net/ByteRange.h"
#include "net/HttpRequestReader.h"
#include "net/HttpText.h"

#include <limits>
#include <string>

namespace {
void checkFields(const HttpRequestReader& request)
{
    Fuzz::check(!request.method().empty(), "a whole request has a method");
    // host() is the first Host field; field() joins them all.
    const std::string host = request.field("host");
    const std::string_view first = request.host();
    Fuzz::check(first.empty() || host == first ||
                    std::string_view(host).starts_with(std::string(first) + ", "),
                "host() is not the first Host field", QByteArray::fromStdString(host));

    // The re-check of a picture whose tag is "1a-2b".
    const std::string tags = request.field("If-None-Match");
    if (tags.find('*') == std::string::npos) {
        if (tags.find("1a-2b") == std::string::npos)
            Fuzz::check(!HttpText::tagMatches(tags, "\"1a-2b\""), "a tag matches a list without it",
                        QByteArray::fromStdString(tags));
        Fuzz::check(!HttpText::tagMatches(tags, ""), "an empty tag matches", QByteArray::fromStdString(tags));
    }

    // A date read back from its own text is the same instant.
    if (const auto when = HttpText::parseDate(request.field("If-Modified-Since"))) {
        const QByteArray again = HttpText::date(*when);
        Fuzz::check(HttpText::parseDate(again.toStdString()) == when, "a date does not read back", again);
    }

    const std::string range = request.field("Range");
    for (const qint64 size : {qint64(0), qint64(1), qint64(1000), std::numeric_limits<qint64>::max()}) {
        const ByteRange r = ByteRange::parse(range, size);
        if (r.kind == ByteRange::Kind::Partial)
            Fuzz::check(r.first >= 0 && r.first <= r.last && r.last < size, "a range outside the file",
                        QByteArray::fromStdString(range));
    }
}

// What the server learns from the bytes, request after request, read `piece` bytes at a time.
std::string transcript(std::string_view bytes, std::size_t piece)
{
    std::string seen;
    HttpRequestReader reader;
    HttpRequestReader::Outcome outcome = HttpRequestReader::Outcome::NeedMore;
    std::size_t requests = 0;
    for (std::size_t at = 0; at < bytes.size(); at += piece) {
        outcome = reader.put(bytes.data() + at, std::min(piece, bytes.size() - at));
        // Whether the client waits for "100 Continue" depends on where its bytes were cut.
        (void)reader.takeContinue();
        // The server answers each whole request, then reads the next one of the same connection.
        while (outcome == HttpRequestReader::Outcome::Complete) {
            checkFields(reader);
            seen += std::string(reader.method()) + ' ' + std::string(reader.target()) + '\n';
            seen += "host " + std::string(reader.host()) + (reader.keepAlive() ? " kept\n" : " closed\n");
            for (const char* name : {"If-None-Match", "If-Modified-Since", "Range", "Authorization"})
                seen += std::string(name) + ": " + reader.field(name) + '\n';
            // Each request takes at least one byte.
            Fuzz::check(++requests <= bytes.size(), "more requests than bytes");
            if (!reader.keepAlive())
                return seen + "[end]";
            outcome = reader.restart();
        }
        if (outcome == HttpRequestReader::Outcome::Malformed)
            return seen + "[malformed]";
    }
    return seen + "[waiting]";
}
} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    Fuzz::Input input(data, size);
    // The first byte sets the size of the pieces: 1 to 256 bytes.
    const std::size_t piece = std::size_t(input.byte()) + 1;
    const std::string_view bytes = input.restView();
    const std::string inPieces = transcript(bytes, piece);
    const std::string whole = transcript(bytes, std::max<std::size_t>(bytes.size(), 1));
    // A bad line ending inside a header is seen only when it comes in the same piece as what
    // follows it; cut elsewhere, the reader waits for an end of header that never comes, and the
    // connection's read deadline ends it. The requests read before it must be the same.
    const auto waitingFor = [](const std::string& text) { return text.substr(0, text.rfind('[')); };
    const bool same =
        inPieces == whole || (inPieces.ends_with("[waiting]") && whole.ends_with("[malformed]") &&
                              waitingFor(inPieces) == waitingFor(whole));
    Fuzz::check(same, "the pieces change what is read",
                QByteArray::fromStdString(inPieces + "\n--- in one piece:\n" + whole));
    return 0;
}
