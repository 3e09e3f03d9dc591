#pragma once

#include <cstddef>
#include <memory>
#include <string>
#include <string_view>

// Reads one HTTP request, fed in pieces as they arrive, with Boost.Beast's parser. The body is
// read and dropped (up to 1 MiB, Beast's limit for requests), so that closing after the answer
// never resets an answer the client has not read yet. Holds nothing until the first byte comes.
// A connection that stays open reads its next request with restart().
class HttpRequestReader
{
public:
    enum class Outcome {
        NeedMore,  // no whole request yet
        Complete,  // a whole request: method() holds its name
        Malformed, // not HTTP, or over the parser's header or body limit
    };

    HttpRequestReader();
    ~HttpRequestReader();
    HttpRequestReader(const HttpRequestReader&) = delete;
    HttpRequestReader& operator=(const HttpRequestReader&) = delete;

    // Takes all of these bytes. Bytes after a complete request are kept for the next one.
    Outcome put(const char* data, std::size_t size);
    // Forgets the request for the next one on the same connection, which begins with the bytes
    // that came after it: returns what they make of it.
    Outcome restart();
    Outcome outcome() const { return m_outcome; }
    // True once any byte came: a client that connects and leaves without one gets no answer.
    bool gotSome() const { return m_gotSome; }
    std::string_view method() const;
    // The request target as sent: path and query.
    std::string_view target() const;
    // The Host field as sent (empty without one).
    std::string_view host() const;
    // The client lets the connection stay open after the answer (HTTP/1.1 without "close",
    // HTTP/1.0 with "keep-alive").
    bool keepAlive() const;
    // The value of a header field (name in any letter case) once the header is whole; the values
    // of a field sent more than once are joined with ", ". Empty when absent.
    std::string field(std::string_view name) const;

    // The header is whole, asks for "100-continue" (HTTP/1.1) and the body has not come yet: the
    // client waits for the interim answer before sending it. True once; the caller answers.
    bool takeContinue();

private:
    struct Parser;
    std::unique_ptr<Parser> m_parser;
    std::string m_pending; // the start of a header that is not whole yet
    std::string m_next;    // bytes after a whole request: the start of the next one
    Outcome m_outcome = Outcome::NeedMore;
    bool m_gotSome = false;
    bool m_continueTold = false;
};
