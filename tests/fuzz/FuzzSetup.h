#pragma once

#include <QByteArray>
#include <QString>
#include <cstddef>
#include <cstdint>
#include <string_view>

// What every fuzz target shares: one application, a home folder of its own, a fixed locale, and a
// reader that cuts one input into the pieces a target needs.
namespace Fuzz {
// Once per process: a QCoreApplication, PIXAMOOR_HOME and XDG_DATA_HOME in a temporary folder (the
// password vault's key lives there), the English table active. Returns that folder, ending with '/'.
const QString& setUp();

// A property that does not hold: says which, with the input's part it concerns, and aborts, so
// libFuzzer keeps the input and the replay fails.
[[noreturn]] void fail(const char* what, const QByteArray& detail = {});
inline void check(bool ok, const char* what, const QByteArray& detail = {})
{
    if (!ok)
        fail(what, detail);
}

// Reads an input front to back; past its end every piece is empty or zero.
class Input
{
public:
    Input(const std::uint8_t* data, std::size_t size)
        : m_data(reinterpret_cast<const char*>(data)), m_size(size)
    {
    }
    bool atEnd() const { return m_at >= m_size; }
    std::uint8_t byte() { return m_at < m_size ? std::uint8_t(m_data[m_at++]) : 0; }
    // A piece up to (not including) the next byte `end`, which is skipped; the rest without one.
    QByteArray until(char end);
    QByteArray rest();
    std::string_view restView();

private:
    const char* m_data;
    std::size_t m_size;
    std::size_t m_at = 0;
};
} // namespace Fuzz
