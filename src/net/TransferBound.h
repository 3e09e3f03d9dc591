#pragma once

#include <QString>
#include <atomic>
#include <chrono>
#include <curl/curl.h>

// The bound of every transfer: a server that neither answers nor moves data for `seconds` ends
// it, and a stop request ends it at once. It is the handle's progress callback, which libcurl
// calls at least once a second while it waits, the wait for the reply after the data included.
// One step at a time, on the transfer's thread.
class TransferBound
{
public:
    // cancel, when given, ends the step soon once set.
    TransferBound(int seconds, const std::atomic<bool>* cancel);
    TransferBound(const TransferBound&) = delete;
    TransferBound& operator=(const TransferBound&) = delete;

    // Makes this the handle's progress callback; libcurl's own waits get the same bound. With
    // cutOnEnd, a step it ends also cuts the connection at once: libcurl's goodbye to an SSH server
    // (closing the file, then the session) waits for answers, gives up after a while, and then
    // leaves the whole SSH session behind, about 120 KB each time.
    void install(CURL* handle, bool cutOnEnd = false);
    // A step begins: its silence is counted from now.
    void restart();
    // The server said something (a reply line, a header): it is there.
    void heard();

    bool cancelled() const { return m_cancel && m_cancel->load(); }
    int seconds() const { return m_seconds; }
    // Whether a step that ended with code did so because the server fell silent once reached:
    // this bound ran out, or one of libcurl's waits for a reply or for data did.
    bool noAnswer(CURL* handle, CURLcode code) const;
    // What the history says then, in the active language.
    QString noAnswerText() const;

private:
    static int check(void* self, curl_off_t dltotal, curl_off_t dlnow, curl_off_t ultotal, curl_off_t ulnow);
    int end();
    static int socketOpened(void* self, curl_socket_t socket, curlsocktype purpose);
    static int closeSocket(void* self, curl_socket_t socket);

    const int m_seconds;
    const std::atomic<bool>* m_cancel;
    bool m_cutOnEnd = false;
    curl_socket_t m_socket = CURL_SOCKET_BAD; // the connection's, while open
    std::chrono::steady_clock::time_point m_last;
    curl_off_t m_moved = 0;
    bool m_heard = false; // the server answered once: a later timeout is its silence
    bool m_expired = false;
};
