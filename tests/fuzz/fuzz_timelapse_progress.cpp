// The progress lines ffmpeg writes while it makes a timelapse, in pieces as the pipe gives them:
// the pieces do not change what is read, and the percentage stays within 0 to 100 whatever the
// counts say.
#include "FuzzSetup.h"

#include "app/TimelapseProgress.h"

#include <limits>

namespace {
struct Read
{
    qint64 frames;
    qint64 outTimeUs;
    bool ended;
    bool operator==(const Read&) const = default;
};

Read readInPieces(const QByteArray& bytes, qsizetype piece)
{
    TimelapseProgress progress;
    for (qsizetype at = 0; at < bytes.size(); at += piece)
        progress.feed(bytes.mid(at, piece));
    for (const qint64 total : {qint64(1), qint64(100), qint64(7200), std::numeric_limits<qint64>::max()}) {
        for (const qint64 totalUs :
             {qint64(0), qint64(1), qint64(60000000), std::numeric_limits<qint64>::max()}) {
            const int percent = progress.percent(total, totalUs);
            Fuzz::check(percent >= -1 && percent <= 100, "a percentage out of range", bytes);
            Fuzz::check((percent == 100) == progress.ended(), "100 before the end", bytes);
            // All the frames written, or more than planned: the end is near, not the start.
            if (!progress.ended() && progress.frames() >= total)
                Fuzz::check(percent == 99, "more frames than planned are not 99 %", bytes);
        }
    }
    return {progress.frames(), progress.outTimeUs(), progress.ended()};
}
} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    Fuzz::Input input(data, size);
    const qsizetype piece = qsizetype(input.byte()) + 1;
    const QByteArray bytes = input.rest();
    // A line over 4096 bytes is skipped whole; cut in pieces or not, it is the same line.
    Fuzz::check(readInPieces(bytes, piece) == readInPieces(bytes, std::max<qsizetype>(bytes.size(), 1)),
                "the pieces change what is read", bytes);
    return 0;
}
