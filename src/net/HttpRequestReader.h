#pragma once

#include <cstddef>
#include <memory>
#include <string>
#include <string_view>

// Reads one HTTP request, fed in pieces as they arrive, with Boost.Beast's parser. The body is
// read and dropped (up to 1 MiB, Beast's limit for requests), so that closing after the answer
// never resets an answer the client has not read yet. Holds nothing until the first byte comes.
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

    // Takes all of these bytes. Bytes after a complete request are ignored.
    Outcome put(const char* data, std::size_t size);
    Outcome outcome() const { return m_outcome; }
    // True once any byte came: a client that connects and leaves without one gets no answer.
    bool gotSome() const { return m_gotSome; }
    std::string_view method() const;
    // The request target as sent: path and query.
    std::string_view target() const;
    // The value of a header field (name without regard to case), empty when it is not there.
    std::string_view field(std::string_view name) const;

    // The header is whole, asks for "100-continue" (HTTP/1.1) and the body has not come yet: the
    // client waits for the interim answer before sending it. True once; the caller answers.
    bool takeContinue();

private:
    struct Parser;
    std::unique_ptr<Parser> m_parser;
    std::string m_pending; // the start of a header that is not whole yet
    Outcome m_outcome = Outcome::NeedMore;
    bool m_gotSome = false;
    bool m_continueTold = false;
};
