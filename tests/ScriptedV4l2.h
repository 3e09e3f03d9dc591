/*
 * Simulates V4L2 through the lambdas that functions() returns; they capture this, so the object
 * must outlive every use of them. All state sits in maps guarded by one mutex: nodes by number,
 * open descriptors with the generation they were opened at, and open counts. Each addNode, unplug,
 * plug or failDescriptors call gives a node a new generation, and live() then refuses any
 * descriptor carrying an older one, which is how stale descriptors start failing. Test-side calls
 * change nodes or push frames and notify a condition variable that wakes a waiting poll.
 */
#pragma once

// A scripted V4L2 camera behind the device function table: nodes /dev/video0..N with card
// names, bus places, by-id links, formats, sizes and controls; frames are pushed by the test; a
// node can be unplugged and plugged back (at the same or another number, with another camera on
// the old one meanwhile), fail in the middle of a frame, or fail its open descriptors with EIO.

#include "imaging/V4l2Functions.h"

#include <linux/videodev2.h>

#include <QByteArray>
#include <QList>
#include <QSize>
#include <QString>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <deque>
#include <map>
#include <mutex>
#include <poll.h>
#include <sys/mman.h>

class ScriptedV4l2
{
public:
    // A control as VIDIOC_QUERYCTRL describes it, plus the current value that G_CTRL reads and
    // S_CTRL writes.
    struct Control
    {
        v4l2_queryctrl query{};
        int value = 0;
    };

    // A frame waiting to be taken; with thenGone the camera goes away while handing it out.
    struct Pending
    {
        QByteArray data;
        // Bytes the frame claims to carry; DQBUF and read report at most this many, so a value
        // below data.size() simulates a short frame.
        size_t used = 0;
        bool thenGone = false;
    };

    struct Node
    {
        QString card;
        QString busInfo; // VIDIOC_QUERYCAP's bus_info
        QString byId;    // the node's /dev/v4l/by-id link name
        quint32 capabilities = V4L2_CAP_VIDEO_CAPTURE | V4L2_CAP_STREAMING;
        // When nonzero, QUERYCAP adds V4L2_CAP_DEVICE_CAPS to capabilities and reports this value
        // as device_caps.
        quint32 deviceCaps = 0; // set: reported through V4L2_CAP_DEVICE_CAPS
        // The first entry is the S_FMT fallback for an unknown format and what plug() restores;
        // plug() needs the list non-empty.
        QList<quint32> formats{V4L2_PIX_FMT_YUYV};
        // The first size is where the nearest-width search in S_FMT starts and what plug()
        // restores.
        QList<QSize> sizes{{64, 48}, {32, 24}};
        quint32 pixelFormat = V4L2_PIX_FMT_YUYV;
        QSize size{64, 48};
        QList<Control> controls;

        // run-time state
        bool present = true;
        // Compared with the generation each descriptor recorded at open; a mismatch makes that
        // descriptor stale.
        int generation = 0;
        bool streaming = false;
        std::vector<QByteArray> buffers;
        std::deque<quint32> queued;  // buffers the program handed us
        std::vector<bool> dequeued;  // buffers the program holds now
        std::deque<Pending> pending; // frames waiting
        int consumed = 0;            // frames the program took and gave back
        int owner = -1;              // the descriptor the buffers belong to
        int staleError = ENODEV;     // what descriptors of an older generation get
    };

    // Builds a Control with step 1; the name is cut so the last byte of the zero-initialised query
    // stays a terminating zero.
    static Control control(quint32 id, const char* name, quint32 type, int min, int max, int def, int value,
                           quint32 flags = 0)
    {
        Control c;
        c.query.id = id;
        c.query.type = type;
        std::strncpy(reinterpret_cast<char*>(c.query.name), name, sizeof c.query.name - 1);
        c.query.minimum = min;
        c.query.maximum = max;
        c.query.step = 1;
        c.query.default_value = def;
        c.query.flags = flags;
        c.value = value;
        return c;
    }

    // Zero for any other format, which fillFormat treats as having no line stride.
    static int bytesPerPixel(quint32 fmt)
    {
        return fmt == V4L2_PIX_FMT_YUYV                                   ? 2
               : (fmt == V4L2_PIX_FMT_RGB24 || fmt == V4L2_PIX_FMT_BGR24) ? 3
                                                                          : 0;
    }

    // Each added node gets a fresh generation, so adding at a number already in use replaces that
    // node and turns descriptors opened on the old one stale.
    void addNode(int number, Node node)
    {
        std::lock_guard lock(m_mutex);
        node.generation = ++m_generations;
        m_nodes[number] = std::move(node);
    }

    // The camera goes away: every open descriptor fails with ENODEV from now on, and the node
    // cannot be opened.
    void unplug(int number)
    {
        {
            std::lock_guard lock(m_mutex);
            // m_nodes.at throws std::out_of_range for a number never added.
            unplugLocked(m_nodes.at(number));
        }
        // Notified after the lock is released so a waiting poll wakes, re-checks and reports
        // POLLERR.
        m_cv.notify_all();
    }

    // The camera comes back, at number `at`, as a fresh camera: its first format and size, its
    // controls at their defaults.
    void plug(int number, int at)
    {
        {
            std::lock_guard lock(m_mutex);
            // Moving the node out and erasing it lets the camera come back at another number; a
            // node already at `at` is replaced.
            Node n = std::move(m_nodes.at(number));
            m_nodes.erase(number);
            n.present = true;
            n.generation = ++m_generations;
            n.pixelFormat = n.formats.first();
            n.size = n.sizes.first();
            n.buffers.clear();
            n.dequeued.clear();
            // Old buffers are dropped and no descriptor owns the node, so a later close of an old
            // descriptor frees nothing and the next REQBUFS starts afresh.
            n.owner = -1;
            for (Control& c : n.controls)
                c.value = c.query.default_value;
            m_nodes[at] = std::move(n);
        }
        m_cv.notify_all();
    }

    // The node stays, but every descriptor open on it now fails with error (EIO: a stream the
    // driver gave up on). A new open works.
    void failDescriptors(int number, int error)
    {
        {
            std::lock_guard lock(m_mutex);
            Node& n = m_nodes.at(number);
            // A new generation turns every open descriptor stale while a fresh open records the
            // new one. Buffers and owner are kept, so a new descriptor's S_FMT gets EBUSY until
            // the old owner is closed or buffers are re-requested.
            n.generation = ++m_generations;
            n.staleError = error;
            n.streaming = false;
            n.queued.clear();
            n.pending.clear();
        }
        m_cv.notify_all();
    }

    // Without a byte count the whole data counts as used.
    void pushFrame(int number, const QByteArray& data) { pushFrame(number, data, size_t(data.size())); }
    void pushFrame(int number, const QByteArray& data, size_t bytesUsed)
    {
        {
            std::lock_guard lock(m_mutex);
            // Frames queue in order; each DQBUF or read takes the oldest.
            m_nodes.at(number).pending.push_back({data, bytesUsed, false});
        }
        m_cv.notify_all();
    }
    // The camera goes away in the middle of this frame: the part sent so far is handed out marked
    // as an error, then the node is gone as after unplug().
    void pushFrameThenUnplug(int number, const QByteArray& data, size_t bytesSent)
    {
        {
            std::lock_guard lock(m_mutex);
            // The thenGone flag makes whichever path hands this frame out, DQBUF or read, call
            // unplugLocked right afterwards.
            m_nodes.at(number).pending.push_back({data, bytesSent, true});
        }
        m_cv.notify_all();
    }

    // How often the program tried to open /dev/video<number>, there or not.
    int opens(int number)
    {
        std::lock_guard lock(m_mutex);
        // count() guards at(), which would throw for a number never tried.
        return m_opens.count(number) ? m_opens.at(number) : 0;
    }

    int consumed(int number)
    {
        std::lock_guard lock(m_mutex);
        // -1 tells a number with no node apart from a node whose frames were never consumed.
        return m_nodes.count(number) ? m_nodes.at(number).consumed : -1;
    }
    bool streaming(int number)
    {
        std::lock_guard lock(m_mutex);
        return m_nodes.count(number) && m_nodes.at(number).streaming;
    }
    quint32 pixelFormat(int number)
    {
        std::lock_guard lock(m_mutex);
        // Unlike the queries above, at() throws for a number with no node.
        return m_nodes.at(number).pixelFormat;
    }
    QSize size(int number)
    {
        std::lock_guard lock(m_mutex);
        return m_nodes.at(number).size;
    }
    int controlValue(int number, quint32 id)
    {
        std::lock_guard lock(m_mutex);
        for (const Control& c : m_nodes.at(number).controls)
            if (c.query.id == id)
                return c.value;
        // An unknown id also gives -1, so it cannot be told apart from a control whose value is
        // -1.
        return -1;
    }
    int openDescriptors()
    {
        std::lock_guard lock(m_mutex);
        // Counts every descriptor not yet closed, stale ones included.
        return int(m_fds.size());
    }

    V4l2Functions functions()
    {
        V4l2Functions f;
        // Open flags are ignored; only the path decides.
        f.open = [this](const char* path, int) { return doOpen(path); };
        f.close = [this](int fd) {
            std::lock_guard lock(m_mutex);
            auto it = m_fds.find(fd);
            // Closing an unknown or already closed descriptor fails with EBADF.
            if (it == m_fds.end())
                return fail(EBADF);
            // Like the kernel: closing the descriptor frees its buffers, even after an unplug.
            auto node = m_nodes.find(it->second.number);
            if (node != m_nodes.end() && node->second.owner == fd) {
                node->second.owner = -1;
                node->second.streaming = false;
                node->second.queued.clear();
                node->second.buffers.clear();
                node->second.dequeued.clear();
            }
            m_fds.erase(it);
            return 0;
        };
        f.ioctl = [this](int fd, unsigned long request, void* arg) { return doIoctl(fd, request, arg); };
        // Hands back the buffer's own memory rather than a mapping, so frames that DQBUF copies in
        // are seen through the pointer; the QUERYBUF offset divided by kOffsetStep gives the
        // index, e.g. 0x200000 is buffer 2. The pointer dies when REQBUFS or close clears the
        // buffers.
        f.mmap = [this](void*, size_t length, int, int, int fd, int64_t offset) -> void* {
            std::lock_guard lock(m_mutex);
            Node* n = live(fd);
            const auto index = size_t(offset / kOffsetStep);
            if (!n || index >= n->buffers.size() || size_t(n->buffers[index].size()) < length) {
                // A stale descriptor gets ENODEV; a bad index, or a length beyond the buffer, gets
                // EINVAL.
                errno = n ? EINVAL : ENODEV;
                return MAP_FAILED;
            }
            return n->buffers[index].data();
        };
        // Nothing to release, since mmap made no mapping.
        f.munmap = [](void*, size_t) { return 0; };
        // The read() path, which does not look at streaming: each call removes one pending frame
        // and copies at most length bytes, even if that cuts the frame.
        f.read = [this](int fd, void* buffer, size_t length) -> ssize_t {
            std::lock_guard lock(m_mutex);
            Node* n = live(fd);
            if (!n)
                return fail(staleError(fd));
            // EAGAIN, as a non-blocking read with no frame ready gives.
            if (n->pending.empty())
                return fail(EAGAIN);
            const Pending frame = n->pending.front();
            n->pending.pop_front();
            const size_t count = std::min({length, frame.used, size_t(frame.data.size())});
            std::memcpy(buffer, frame.data.constData(), count);
            ++n->consumed;
            if (frame.thenGone) {
                unplugLocked(*n);
                m_cv.notify_all();
            }
            return ssize_t(count);
        };
        // Waits up to timeoutMs; wait_for releases the mutex while sleeping, so pushFrame or QBUF
        // can run and notify. While streaming, a frame is readable only once a buffer is queued to
        // receive it; otherwise any pending frame counts. A stale descriptor wakes with POLLERR,
        // and a timeout returns 0.
        f.poll = [this](int fd, int timeoutMs) {
            std::unique_lock lock(m_mutex);
            int result = 0;
            m_cv.wait_for(lock, std::chrono::milliseconds(timeoutMs), [&] {
                Node* n = live(fd);
                if (!n)
                    result = POLLERR;
                else if (!n->pending.empty() && (!n->streaming || !n->queued.empty()))
                    result = POLLIN;
                return result != 0;
            });
            return result;
        };
        f.byIdName = [this](const QString& path) {
            std::lock_guard lock(m_mutex);
            // mid(10) skips the ten characters of "/dev/video", e.g. "/dev/video2" looks up node
            // 2; another path shape or an absent node gives an empty name.
            auto it = m_nodes.find(path.mid(10).toInt());
            return path.startsWith(QLatin1String("/dev/video")) && it != m_nodes.end() && it->second.present
                       ? it->second.byId
                       : QString();
        };
        return f;
    }

private:
    // Spacing of the offsets QUERYBUF reports; mmap divides by it to get the buffer index back.
    static constexpr int64_t kOffsetStep = 0x100000;

    // What a descriptor was opened on: the node's number and that node's generation at the time.
    struct Fd
    {
        int number;
        int generation;
    };

    static int fail(int error)
    {
        errno = error;
        return -1;
    }

    // The caller holds m_mutex and notifies afterwards. Buffers and owner are kept so that close()
    // by the owning descriptor still frees them.
    void unplugLocked(Node& n)
    {
        n.present = false;
        n.generation = ++m_generations;
        n.staleError = ENODEV;
        n.streaming = false;
        n.queued.clear();
        n.pending.clear();
    }

    // What a descriptor whose camera went away or failed gets.
    int staleError(int fd) const
    {
        auto it = m_fds.find(fd);
        if (it == m_fds.end())
            return EBADF;
        auto node = m_nodes.find(it->second.number);
        return node != m_nodes.end() && node->second.present ? node->second.staleError : ENODEV;
    }

    // Null for an unknown descriptor, a number with no node, an absent node, or an earlier
    // generation; e.g. a descriptor opened at generation 3 stays dead after unplug() and plug()
    // take the node to 5, although the camera is back.
    Node* live(int fd)
    {
        auto it = m_fds.find(fd);
        if (it == m_fds.end())
            return nullptr;
        auto node = m_nodes.find(it->second.number);
        if (node == m_nodes.end() || !node->second.present ||
            node->second.generation != it->second.generation)
            return nullptr;
        return &node->second;
    }

    int doOpen(const char* path)
    {
        std::lock_guard lock(m_mutex);
        const QString p = QString::fromLocal8Bit(path);
        // Other paths fail before being counted.
        if (!p.startsWith(QLatin1String("/dev/video")))
            return fail(ENOENT);
        const int number = p.mid(10).toInt();
        // Counted before the presence check, so opens of an unplugged node count too.
        ++m_opens[number];
        auto it = m_nodes.find(number);
        if (it == m_nodes.end() || !it->second.present)
            return fail(ENOENT);
        // Descriptors start at 100 and only count upwards, so none is reused.
        const int fd = m_nextFd++;
        m_fds[fd] = {number, it->second.generation};
        return fd;
    }

    static void fillFormat(const Node& n, v4l2_pix_format& pix)
    {
        pix.width = quint32(n.size.width());
        pix.height = quint32(n.size.height());
        pix.pixelformat = n.pixelFormat;
        pix.field = V4L2_FIELD_NONE;
        const int bpp = bytesPerPixel(n.pixelFormat);
        pix.bytesperline = quint32(n.size.width() * bpp);
        // Without a known bytes per pixel, bytesperline is 0 and sizeimage is width*height*3; YUYV
        // 64x48 gives bytesperline 128 and sizeimage 6144.
        pix.sizeimage = bpp ? pix.bytesperline * pix.height : quint32(n.size.width() * n.size.height() * 3);
    }

    int doIoctl(int fd, unsigned long request, void* arg)
    {
        std::lock_guard lock(m_mutex);
        if (!m_fds.count(fd))
            return fail(EBADF);
        Node* n = live(fd);
        if (!n)
            return fail(staleError(fd));
        switch (request) {
        case VIDIOC_QUERYCAP: {
            auto* cap = static_cast<v4l2_capability*>(arg);
            *cap = {};
            std::strncpy(reinterpret_cast<char*>(cap->driver), "scripted", sizeof cap->driver - 1);
            const QByteArray card = n->card.toUtf8();
            std::strncpy(reinterpret_cast<char*>(cap->card), card.constData(), sizeof cap->card - 1);
            const QByteArray bus = n->busInfo.toUtf8();
            std::strncpy(reinterpret_cast<char*>(cap->bus_info), bus.constData(), sizeof cap->bus_info - 1);
            cap->capabilities = n->capabilities | (n->deviceCaps ? V4L2_CAP_DEVICE_CAPS : 0);
            cap->device_caps = n->deviceCaps;
            return 0;
        }
        case VIDIOC_ENUM_FMT: {
            auto* desc = static_cast<v4l2_fmtdesc*>(arg);
            // Enumeration ends with EINVAL past the last index.
            if (desc->type != V4L2_BUF_TYPE_VIDEO_CAPTURE || desc->index >= quint32(n->formats.size()))
                return fail(EINVAL);
            desc->pixelformat = n->formats.at(int(desc->index));
            return 0;
        }
        case VIDIOC_ENUM_FRAMESIZES: {
            auto* fs = static_cast<v4l2_frmsizeenum*>(arg);
            // Every offered format shares one size list; pixel_format only has to be one of the
            // formats.
            if (!n->formats.contains(fs->pixel_format) || fs->index >= quint32(n->sizes.size()))
                return fail(EINVAL);
            fs->type = V4L2_FRMSIZE_TYPE_DISCRETE;
            fs->discrete.width = quint32(n->sizes.at(int(fs->index)).width());
            fs->discrete.height = quint32(n->sizes.at(int(fs->index)).height());
            return 0;
        }
        case VIDIOC_G_FMT: {
            auto* fmt = static_cast<v4l2_format*>(arg);
            if (fmt->type != V4L2_BUF_TYPE_VIDEO_CAPTURE)
                return fail(EINVAL);
            fillFormat(*n, fmt->fmt.pix);
            return 0;
        }
        case VIDIOC_S_FMT: {
            auto* fmt = static_cast<v4l2_format*>(arg);
            if (fmt->type != V4L2_BUF_TYPE_VIDEO_CAPTURE)
                return fail(EINVAL);
            // EBUSY while streaming or while buffers exist, even buffers owned by another
            // descriptor, until REQBUFS with count 0 or the owner's close frees them.
            if (n->streaming || !n->buffers.empty())
                return fail(EBUSY);
            // Like a driver: an unknown format becomes the first one, a size the nearest offered.
            n->pixelFormat =
                n->formats.contains(fmt->fmt.pix.pixelformat) ? fmt->fmt.pix.pixelformat : n->formats.first();
            const QSize asked(int(fmt->fmt.pix.width), int(fmt->fmt.pix.height));
            // Nearest by width alone, the earlier size winning ties; asking 40x30 from {64x48,
            // 32x24} gives 32x24, 8 off against 24.
            QSize best = n->sizes.first();
            for (const QSize& s : n->sizes)
                if (std::abs(s.width() - asked.width()) < std::abs(best.width() - asked.width()))
                    best = s;
            n->size = best;
            // Writes the chosen format back so the caller sees what it got.
            fillFormat(*n, fmt->fmt.pix);
            return 0;
        }
        case VIDIOC_REQBUFS: {
            auto* req = static_cast<v4l2_requestbuffers*>(arg);
            if (req->memory != V4L2_MEMORY_MMAP || n->streaming)
                return fail(EINVAL);
            v4l2_pix_format pix{};
            fillFormat(*n, pix);
            // At most four buffers, each sized from the current format; a count of 0 frees them
            // and leaves no owner.
            req->count = std::min<quint32>(req->count, 4);
            n->buffers.assign(req->count, QByteArray());
            for (QByteArray& b : n->buffers)
                b = QByteArray(int(pix.sizeimage), '\0');
            n->dequeued.assign(req->count, false);
            n->queued.clear();
            n->owner = req->count ? fd : -1;
            return 0;
        }
        case VIDIOC_QUERYBUF: {
            auto* buf = static_cast<v4l2_buffer*>(arg);
            if (buf->index >= n->buffers.size())
                return fail(EINVAL);
            buf->length = quint32(n->buffers[buf->index].size());
            // Offsets are kOffsetStep apart so mmap can divide back to the buffer.
            buf->m.offset = quint32(buf->index * kOffsetStep);
            return 0;
        }
        case VIDIOC_QBUF: {
            auto* buf = static_cast<v4l2_buffer*>(arg);
            if (buf->index >= n->buffers.size())
                return fail(EINVAL);
            // Requeuing a buffer the program held counts as one consumed frame; queuing a fresh
            // buffer does not.
            if (n->dequeued[buf->index]) {
                n->dequeued[buf->index] = false;
                ++n->consumed;
            }
            n->queued.push_back(buf->index);
            // Wakes a poll waiting for a queued buffer while frames are pending.
            m_cv.notify_all();
            return 0;
        }
        case VIDIOC_DQBUF: {
            auto* buf = static_cast<v4l2_buffer*>(arg);
            if (!n->streaming)
                return fail(EINVAL);
            // A frame and a queued buffer are both needed; queue order decides which buffer
            // receives the frame.
            if (n->pending.empty() || n->queued.empty())
                return fail(EAGAIN);
            const quint32 index = n->queued.front();
            n->queued.pop_front();
            const Pending frame = n->pending.front();
            n->pending.pop_front();
            QByteArray& target = n->buffers[index];
            // A frame larger than the buffer is cut to fit; bytesused is the smaller of this and
            // the frame's used count.
            const size_t count = std::min(size_t(target.size()), size_t(frame.data.size()));
            std::memcpy(target.data(), frame.data.constData(), count);
            n->dequeued[index] = true;
            buf->index = index;
            buf->bytesused = quint32(std::min(frame.used, count));
            // Like a driver whose camera went away during the transfer: the buffer comes back
            // marked, and everything after fails.
            buf->flags = frame.thenGone ? V4L2_BUF_FLAG_ERROR : 0;
            if (frame.thenGone) {
                unplugLocked(*n);
                m_cv.notify_all();
            }
            return 0;
        }
        // No check that buffers exist; streaming simply turns on.
        case VIDIOC_STREAMON:
            n->streaming = true;
            return 0;
        case VIDIOC_STREAMOFF:
            n->streaming = false;
            n->queued.clear();
            // Buffers the program held count as returned, without adding to consumed.
            n->dequeued.assign(n->dequeued.size(), false);
            return 0;
        case VIDIOC_QUERYCTRL: {
            auto* q = static_cast<v4l2_queryctrl*>(arg);
            // With NEXT_CTRL, the lowest id above the given one is returned, e.g. ids {5, 9}:
            // NEXT_CTRL|0 gives 5 and NEXT_CTRL|5 gives 9; without it, only an exact match.
            const bool next = q->id & V4L2_CTRL_FLAG_NEXT_CTRL;
            const quint32 id = q->id & ~(V4L2_CTRL_FLAG_NEXT_CTRL | V4L2_CTRL_FLAG_NEXT_COMPOUND);
            const Control* found = nullptr;
            for (const Control& c : n->controls) {
                if (next ? c.query.id > id && (!found || c.query.id < found->query.id) : c.query.id == id)
                    found = &c;
            }
            // No match ends enumeration with EINVAL.
            if (!found)
                return fail(EINVAL);
            *q = found->query;
            return 0;
        }
        case VIDIOC_G_CTRL:
        case VIDIOC_S_CTRL: {
            auto* ctrl = static_cast<v4l2_control*>(arg);
            for (Control& c : n->controls) {
                if (c.query.id != ctrl->id)
                    continue;
                if (request == VIDIOC_G_CTRL)
                    ctrl->value = c.value;
                else
                    c.value = std::clamp(ctrl->value, c.query.minimum, c.query.maximum);
                return 0;
            }
            return fail(EINVAL);
        }
        default:
            // Any other request fails with ENOTTY.
            return fail(ENOTTY);
        }
    }

    std::mutex m_mutex;
    std::condition_variable m_cv;
    // Nodes by device number; plug() can move a node to another number.
    std::map<int, Node> m_nodes;
    // Open descriptors with the generation each was opened at.
    std::map<int, Fd> m_fds;
    // Open attempts per number, failed ones included.
    std::map<int, int> m_opens;
    int m_nextFd = 100;
    int m_generations = 0;
};
