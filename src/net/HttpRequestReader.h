#pragma once

#include <chrono>
#include <string>

// Reads one HTTP request from a connected socket with Boost.Beast's parser, body included so
// that closing afterwards never resets an answer the client has not read yet.
namespace HttpRequestReader {
enum class Outcome {
    Complete,  // a whole request: method holds its name
    Malformed, // not HTTP, or over the parser's header or body limit
    Gone,      // closed, failed or past the deadline before the request was whole
};

struct Result
{
    Outcome outcome = Outcome::Gone;
    std::string method;
    std::string target; // as sent: path and query
};

Result read(int socket, std::chrono::steady_clock::time_point deadline);
} // namespace HttpRequestReader
