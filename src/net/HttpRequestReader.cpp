#include "net/HttpRequestReader.h"

#include <boost/beast/http/parser.hpp>
#include <boost/beast/http/string_body.hpp>

#include <cerrno>
#include <poll.h>
#include <sys/socket.h>

namespace http = boost::beast::http;

namespace {
HttpRequestReader::Result complete(const http::request_parser<http::string_body>& parser)
{
    return {HttpRequestReader::Outcome::Complete, std::string(parser.get().method_string()),
            std::string(parser.get().target())};
}
} // namespace

HttpRequestReader::Result HttpRequestReader::read(int socket, std::chrono::steady_clock::time_point deadline)
{
    // Beast's limits: 8 KiB of header, 1 MiB of body.
    http::request_parser<http::string_body> parser;
    parser.eager(true);
    std::string pending;
    char buffer[4096];
    for (;;) {
        while (!pending.empty() && !parser.is_done()) {
            boost::beast::error_code error;
            const std::size_t used = parser.put(boost::asio::buffer(pending.data(), pending.size()), error);
            pending.erase(0, used);
            if (error == http::error::need_more || (!error && used == 0))
                break;
            if (error)
                return {Outcome::Malformed, {}, {}};
        }
        if (parser.is_done())
            return complete(parser);

        // The request is usually there already: wait only when it is not.
        ssize_t got = ::recv(socket, buffer, sizeof buffer, MSG_DONTWAIT);
        if (got < 0 && (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR)) {
            const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
                deadline - std::chrono::steady_clock::now());
            if (left.count() <= 0)
                return {};
            pollfd wait{socket, POLLIN, 0};
            const int ready = ::poll(&wait, 1, int(std::min<long long>(left.count() + 1, 1 << 30)));
            if (ready < 0 && errno != EINTR)
                return {};
            continue;
        }
        if (got < 0)
            return {};
        if (got == 0) {
            // The client finished sending: only a request that is whole by now counts.
            boost::beast::error_code error;
            parser.put_eof(error);
            if (!error && parser.is_done())
                return complete(parser);
            return {};
        }
        pending.append(buffer, std::size_t(got));
    }
}
