#pragma once

#include <QtGlobal>
#include <string_view>

// What a Range header asks of a file of a given size: one range of bytes ("bytes=a-b", "a-",
// "-n"). A header that is not of that form (another unit, several ranges, garbage) asks for the
// whole file, as if it were not there.
struct ByteRange
{
    enum class Kind { Whole, Partial, Unsatisfiable };
    Kind kind = Kind::Whole;
    qint64 first = 0; // Partial: the first and last byte, both included
    qint64 last = -1;

    qint64 length() const { return last - first + 1; }
    static ByteRange parse(std::string_view header, qint64 size);
};
