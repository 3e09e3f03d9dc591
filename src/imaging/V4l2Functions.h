#pragma once

#include <QString>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <sys/types.h>

// Every call the V4L2 back end makes to a device goes through this table, so tests can put a
// scripted device behind it. The default table uses libv4l2, which converts the camera's own
// pixel formats to RGB24 on request.
struct V4l2Functions
{
    std::function<int(const char* path, int flags)> open;
    std::function<int(int fd)> close;
    std::function<int(int fd, unsigned long request, void* arg)> ioctl;
    std::function<void*(void* start, size_t length, int prot, int flags, int fd, int64_t offset)> mmap;
    std::function<int(void* start, size_t length)> munmap;
    std::function<ssize_t(int fd, void* buffer, size_t length)> read;
    // Waits up to timeoutMs for a frame to be ready on fd; returns the poll() revents (0 on timeout),
    // or -1 with errno set.
    std::function<int(int fd, int timeoutMs)> poll;
    // The name of the node's link under /dev/v4l/by-id (made by udev from the camera's maker,
    // model and serial number), or an empty text. May be left empty.
    std::function<QString(const QString& path)> byIdName;

    // The table backed by libv4l2 and the system's poll().
    static const V4l2Functions& system();
};
