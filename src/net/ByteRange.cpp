/*
 * Reads a Range header against a file size and answers Whole, Partial or Unsatisfiable. parse
 * trims the header, checks for the "bytes=" unit, splits the rest at its first dash and reads each
 * side with number. Any piece out of form falls back to Whole, as if no header came.
 */
#include "net/ByteRange.h"

#include <algorithm>
#include <cctype>
#include <limits>
#include <optional>

namespace {
// Only spaces and tabs are stripped; other whitespace stays and later makes number fail.
std::string_view trim(std::string_view text)
{
    while (!text.empty() && (text.front() == ' ' || text.front() == '\t'))
        text.remove_prefix(1);
    while (!text.empty() && (text.back() == ' ' || text.back() == '\t'))
        text.remove_suffix(1);
    return text;
}

// Decimal digits only; a number past qint64 is held at its largest (beyond any file).
std::optional<qint64> number(std::string_view text)
{
    if (text.empty())
        return std::nullopt;
    qint64 value = 0;
    for (const char c : text) {
        if (c < '0' || c > '9')
            return std::nullopt;
        const int digit = c - '0';
        // value * 10 + digit would pass the maximum exactly when value > (max - digit) / 10; once
        // held at the maximum it stays there for every further digit.
        if (value > (std::numeric_limits<qint64>::max() - digit) / 10)
            value = std::numeric_limits<qint64>::max();
        else
            value = value * 10 + digit;
    }
    return value;
}

bool startsWithBytes(std::string_view text)
{
    static constexpr std::string_view kUnit = "bytes=";
    if (text.size() < kUnit.size())
        return false;
    for (std::size_t i = 0; i < kUnit.size(); ++i) {
        // Only the input is lowered, so "Bytes=" and "BYTES=" pass as well.
        if (std::tolower(static_cast<unsigned char>(text[i])) != kUnit[i])
            return false;
    }
    return true;
}
} // namespace

ByteRange ByteRange::parse(std::string_view header, qint64 size)
{
    ByteRange whole;
    header = trim(header);
    if (!startsWithBytes(header))
        return whole;
    const std::string_view wanted = trim(header.substr(6));
    const std::size_t dash = wanted.find('-');
    // A comma means several ranges, which fall back to Whole.
    if (dash == std::string_view::npos || wanted.find(',') != std::string_view::npos)
        return whole;
    const std::string_view from = trim(wanted.substr(0, dash));
    const std::string_view to = trim(wanted.substr(dash + 1));
    ByteRange r;
    r.kind = Kind::Partial;
    if (from.empty()) {
        // The last n bytes.
        const std::optional<qint64> n = number(to);
        if (!n)
            return whole;
        if (*n == 0 || size == 0)
            return {Kind::Unsatisfiable};
        // Size 100: "-30" gives 70..99; "-500" is cut to 0..99.
        r.first = size - std::min(*n, size);
        r.last = size - 1;
        return r;
    }
    const std::optional<qint64> first = number(from);
    // With size 0, "a-" gives last -1, but the size test below answers Unsatisfiable first.
    const std::optional<qint64> last = to.empty() ? std::optional<qint64>(size - 1) : number(to);
    // A reversed range such as "5-2" is out of form; an open end is not compared here, since first
    // past the file is caught next.
    if (!first || !last || (!to.empty() && *last < *first))
        return whole;
    if (*first >= size)
        return {Kind::Unsatisfiable};
    r.first = *first;
    // Size 100: "10-500" gives 10..99.
    r.last = std::min(*last, size - 1);
    return r;
}
