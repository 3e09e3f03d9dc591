/*
 * Parses one HTTP request from pieces passed to put, with the Beast parser behind a pointer that
 * is made only when the first byte arrives. put drives the parser, keeps an unfinished header in
 * m_pending until more bytes come, and sets the outcome once; later bytes are ignored. method,
 * target and field read the parsed header and give empty views until the header is whole.
 * takeContinue reports an Expect: 100-continue request once. The views point into the parser's
 * storage, so they last only as long as this reader.
 */
#include "net/HttpRequestReader.h"

#include <boost/beast/core/buffers_range.hpp>
#include <boost/beast/http/parser.hpp>
#include <boost/optional.hpp>

namespace beast = boost::beast;
namespace http = boost::beast::http;

namespace {
// A request body that is counted by the parser and dropped: nothing of it is kept.
struct DropBody
{
    struct value_type
    {
    };

    class reader
    {
    public:
        template <bool isRequest, class Fields> reader(http::header<isRequest, Fields>&, value_type&) {}
        void init(const boost::optional<std::uint64_t>&, beast::error_code& error) { error = {}; }
        // Reports every byte as taken without copying it, so the body counts against the parser's
        // limit and is then discarded.
        template <class Buffers> std::size_t put(const Buffers& buffers, beast::error_code& error)
        {
            error = {};
            return boost::asio::buffer_size(buffers);
        }
        void finish(beast::error_code& error) { error = {}; }
    };
};
} // namespace

struct HttpRequestReader::Parser
{
    http::request_parser<DropBody> parser;
};

HttpRequestReader::HttpRequestReader() = default;
HttpRequestReader::~HttpRequestReader() = default;

std::string_view HttpRequestReader::method() const
{
    if (!m_parser || !m_parser->parser.is_header_done())
        return {};
    const auto text = m_parser->parser.get().method_string();
    return {text.data(), text.size()};
}

std::string_view HttpRequestReader::target() const
{
    if (!m_parser || !m_parser->parser.is_header_done())
        return {};
    const auto text = m_parser->parser.get().target();
    return {text.data(), text.size()};
}

std::string_view HttpRequestReader::field(std::string_view name) const
{
    if (!m_parser || !m_parser->parser.is_header_done())
        return {};
    const auto& fields = m_parser->parser.get();
    const auto found = fields.find(beast::string_view(name.data(), name.size()));
    if (found == fields.end())
        return {};
    const auto text = found->value();
    return {text.data(), text.size()};
}

HttpRequestReader::Outcome HttpRequestReader::put(const char* data, std::size_t size)
{
    // Once Complete or Malformed, the outcome never changes. An empty piece neither changes it nor
    // counts as a byte for gotSome.
    if (m_outcome != Outcome::NeedMore || size == 0)
        return m_outcome;
    m_gotSome = true;
    if (!m_parser) {
        m_parser = std::make_unique<Parser>();
        // Beast's limits: 8 KiB of header, 1 MiB of body.
        m_parser->parser.eager(true);
    }
    http::request_parser<DropBody>& parser = m_parser->parser;
    // Beast wants the whole header in one piece: a partial one waits here for the rest.
    if (!m_pending.empty()) {
        m_pending.append(data, size);
        data = m_pending.data();
        size = m_pending.size();
    }
    std::size_t used = 0;
    // The loop stops at the end of the bytes, at a finished request, or when the parser needs
    // more. With a partial header the parser takes 0 bytes and reports need_more, and those bytes
    // are kept below.
    while (used < size && !parser.is_done()) {
        beast::error_code error;
        const std::size_t taken = parser.put(boost::asio::buffer(data + used, size - used), error);
        used += taken;
        if (error == http::error::need_more || (!error && taken == 0))
            break;
        if (error) {
            m_pending.clear();
            m_outcome = Outcome::Malformed;
            return m_outcome;
        }
    }
    if (parser.is_done()) {
        m_pending.clear();
        m_pending.shrink_to_fit();
        m_outcome = Outcome::Complete;
        return m_outcome;
    }
    if (used < size) {
        // Keep what was not taken; data may point into m_pending itself.
        std::string rest(data + used, size - used);
        m_pending.swap(rest);
    } else {
        m_pending.clear();
    }
    return m_outcome;
}

bool HttpRequestReader::takeContinue()
{
    // Before the header is whole there is nothing to answer yet. After Complete the body has
    // already come, so no interim answer is due.
    if (m_continueTold || !m_parser || m_outcome != Outcome::NeedMore)
        return false;
    const auto& parser = m_parser->parser;
    if (!parser.is_header_done())
        return false;
    const auto& request = parser.get();
    // An HTTP/1.0 client does not wait for it.
    if (request.version() < 11 || !beast::iequals(request[http::field::expect], "100-continue"))
        return false;
    m_continueTold = true;
    return true;
}
