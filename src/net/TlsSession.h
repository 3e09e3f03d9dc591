#pragma once

#include <QString>
#include <cstddef>

typedef struct ssl_st SSL;
class TlsContext;

// The TLS side of one web connection, straight on its non-blocking socket: the handshake happens
// within the first reads. Never waits: a call that needs the socket says which way, and the
// connection calls again once its loop sees the socket ready (either way will do).
class TlsSession
{
public:
    enum class Status {
        Done,   // bytes moved
        Wait,   // the socket must be ready first
        Closed, // the client ended the connection
        Failed, // a TLS error: failure() says which
    };
    struct Result
    {
        std::size_t bytes = 0;
        Status status = Status::Done;
    };

    // Throws std::bad_alloc when OpenSSL has no memory for it.
    TlsSession(const TlsContext& context, int socket);
    ~TlsSession();
    TlsSession(const TlsSession&) = delete;
    TlsSession& operator=(const TlsSession&) = delete;

    Result read(char* buffer, std::size_t size);
    // After Wait, call again with the same bytes (or more of them).
    Result write(const char* data, std::size_t size);
    // Tells the client the connection ends, as far as the socket takes it now.
    void shutdown();
    bool established() const;
    // The TLS library's words for the last failure.
    const QString& failure() const { return m_failure; }

private:
    Result outcome(int returned);

    SSL* m_ssl = nullptr;
    QString m_failure;
};
