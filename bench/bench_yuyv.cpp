// Converting one YUYV camera frame for the screen, against a plain copy of its bytes: the
// program's path (libyuv, to RGB32), libv4lconvert's (to RGB24) and a plain C++ loop.
#include "imaging/FrameConverter.h"

#include <linux/videodev2.h>

#include <QImage>
#include <benchmark/benchmark.h>
#include <cerrno>
#include <cstring>
#include <libv4l-plugin.h>
#include <libv4lconvert.h>
#include <vector>

namespace {
// DenseRange(0, 1) below runs each benchmark with state.range(0) at 0 and at 1, so every case is
// measured at 640x480 and at 1920x1080.
const QSize kSizes[] = {{640, 480}, {1920, 1080}};

std::vector<uchar> yuyvFrame(QSize size)
{
    // YUYV packs two pixels into four bytes, so a frame takes width × height × 2 bytes: 614400 for
    // 640x480.
    std::vector<uchar> frame(size_t(size.width()) * size_t(size.height()) * 2);
    for (size_t i = 0; i < frame.size(); ++i)
        frame[i] = uchar((i * 7 + i / 1280) & 0xFF);
    return frame;
}

void label(benchmark::State& state, QSize size)
{
    state.SetLabel(std::to_string(size.width()) + "x" + std::to_string(size.height()));
    // Every benchmark counts its input bytes (width × height × 2 per iteration), whatever it
    // writes, so the reported rates all compare against the same YUYV frame.
    state.SetBytesProcessed(int64_t(state.iterations()) * size.width() * size.height() * 2);
}

void BM_Memcpy(benchmark::State& state)
{
    const QSize size = kSizes[state.range(0)];
    const std::vector<uchar> src = yuyvFrame(size);
    std::vector<uchar> dst(src.size());
    for (auto _ : state) {
        std::memcpy(dst.data(), src.data(), src.size());
        // Keeps the compiler from dropping the copy, since dst is never read.
        benchmark::ClobberMemory();
    }
    label(state, size);
}

void BM_FrameConverter(benchmark::State& state)
{
    const QSize size = kSizes[state.range(0)];
    const std::vector<uchar> src = yuyvFrame(size);
    QImage out;
    for (auto _ : state) {
        // The stride passed is width × 2, the length of a packed YUYV row.
        FrameConverter::convert(V4L2_PIX_FMT_YUYV, src.data(), src.size(), size, size.width() * 2, out);
        benchmark::ClobberMemory();
    }
    label(state, size);
}

// libv4lconvert wants a device behind it; this one only answers the capability query.
int answerQueryCap(void*, int, unsigned long request, void* arg)
{
    // Any other request fails the way an ioctl does, with -1 and errno set.
    if (request != VIDIOC_QUERYCAP) {
        errno = EINVAL;
        return -1;
    }
    auto* cap = static_cast<v4l2_capability*>(arg);
    *cap = {};
    cap->capabilities = cap->device_caps = V4L2_CAP_VIDEO_CAPTURE | V4L2_CAP_STREAMING;
    return 0;
}

void BM_V4lConvert(benchmark::State& state)
{
    const QSize size = kSizes[state.range(0)];
    std::vector<uchar> src = yuyvFrame(size);
    std::vector<uchar> dst(size_t(size.width()) * size_t(size.height()) * 3);
    // Static, so the table handed to v4lconvert lives for the whole program. Only the third slot
    // is filled, with answerQueryCap.
    static libv4l_dev_ops ops{nullptr, nullptr, answerQueryCap, nullptr, nullptr,
                              nullptr, nullptr, nullptr,        nullptr, nullptr};
    // The descriptor is -1 because there is no real device; calls go through ops.
    v4lconvert_data* data = v4lconvert_create_with_dev_ops(-1, nullptr, &ops);
    if (!data) {
        state.SkipWithError("v4lconvert_create failed");
        return;
    }
    v4l2_format from{};
    from.type = V4L2_BUF_TYPE_VIDEO_CAPTURE;
    from.fmt.pix.width = quint32(size.width());
    from.fmt.pix.height = quint32(size.height());
    from.fmt.pix.pixelformat = V4L2_PIX_FMT_YUYV;
    from.fmt.pix.bytesperline = quint32(size.width() * 2);
    from.fmt.pix.sizeimage = quint32(src.size());
    // The target keeps the source's dimensions but takes RGB24 at three bytes a pixel: 1920x1080
    // gives 5760 bytes a line and 6220800 in all.
    v4l2_format to = from;
    to.fmt.pix.pixelformat = V4L2_PIX_FMT_RGB24;
    to.fmt.pix.bytesperline = quint32(size.width() * 3);
    to.fmt.pix.sizeimage = quint32(dst.size());
    for (auto _ : state) {
        // A negative result means the conversion failed, and the run is then reported as an error.
        if (v4lconvert_convert(data, &from, &to, src.data(), int(src.size()), dst.data(), int(dst.size())) <
            0)
            state.SkipWithError("v4lconvert_convert failed");
        benchmark::ClobberMemory();
    }
    v4lconvert_destroy(data);
    label(state, size);
}

// The loop the program used before: BT.601 in fixed point, one pixel at a time.
void BM_PlainLoop(benchmark::State& state)
{
    const QSize size = kSizes[state.range(0)];
    const std::vector<uchar> src = yuyvFrame(size);
    // QImage may pad its rows, so each output row's start comes from scanLine rather than from
    // width × 3.
    QImage out(size, QImage::Format_RGB888);
    auto clamp = [](int v) { return uchar(v < 0 ? 0 : (v > 255 ? 255 : v)); };
    auto pixel = [clamp](int y, int u, int v, uchar* o) {
        // These are fixed-point coefficients scaled by 256, and the +128 rounds before the shift
        // by 8. With y=235 and u=v=128, c = 298 × 219 + 128 = 65390, and 65390 >> 8 gives 255
        // (white). With y=16, c is 128, which shifts to 0 (black).
        const int c = 298 * (y - 16) + 128;
        // Format_RGB888 stores bytes in R, G, B order, so o[0] is red (from v), o[1] green and
        // o[2] blue (from u).
        o[0] = clamp((c + 409 * (v - 128)) >> 8);
        o[1] = clamp((c - 100 * (u - 128) - 208 * (v - 128)) >> 8);
        o[2] = clamp((c + 516 * (u - 128)) >> 8);
    };
    for (auto _ : state) {
        for (int row = 0; row < size.height(); ++row) {
            const uchar* s = src.data() + size_t(row) * size_t(size.width()) * 2;
            uchar* d = out.scanLine(row);
            // Each four-byte group Y0 U Y1 V gives two pixels and six output bytes, so x steps by
            // 2. Both frame widths are even.
            for (int x = 0; x < size.width(); x += 2, s += 4, d += 6) {
                // The two pixels of a group share the same U (s[1]) and V (s[3]).
                pixel(s[0], s[1], s[3], d);
                pixel(s[2], s[1], s[3], d + 3);
            }
        }
        benchmark::ClobberMemory();
    }
    label(state, size);
}
} // namespace

BENCHMARK(BM_Memcpy)->DenseRange(0, 1)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_FrameConverter)->DenseRange(0, 1)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_V4lConvert)->DenseRange(0, 1)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_PlainLoop)->DenseRange(0, 1)->Unit(benchmark::kMicrosecond);

BENCHMARK_MAIN();
