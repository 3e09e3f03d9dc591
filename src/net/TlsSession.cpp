#include "net/TlsSession.h"

#include "net/TlsContext.h"

#include <openssl/err.h>
#include <openssl/ssl.h>

#include <cerrno>
#include <cstdint>
#include <new>
#include <sys/socket.h>

namespace {
// OpenSSL's own socket BIO writes with write(): a client gone meanwhile would raise SIGPIPE. This
// one sends with MSG_NOSIGNAL, as the plain connections do.
int socketOf(BIO* bio)
{
    return int(reinterpret_cast<std::intptr_t>(BIO_get_data(bio)));
}

int socketWrite(BIO* bio, const char* data, size_t size, size_t* written)
{
    BIO_clear_retry_flags(bio);
    for (;;) {
        const ssize_t sent = ::send(socketOf(bio), data, size, MSG_NOSIGNAL);
        if (sent >= 0) {
            *written = std::size_t(sent);
            return 1;
        }
        if (errno == EINTR)
            continue;
        if (errno == EAGAIN || errno == EWOULDBLOCK)
            BIO_set_retry_write(bio);
        return 0;
    }
}

int socketRead(BIO* bio, char* data, size_t size, size_t* read)
{
    BIO_clear_retry_flags(bio);
    for (;;) {
        const ssize_t got = ::recv(socketOf(bio), data, size, 0);
        if (got > 0) {
            *read = std::size_t(got);
            return 1;
        }
        if (got < 0 && errno == EINTR)
            continue;
        if (got < 0 && (errno == EAGAIN || errno == EWOULDBLOCK))
            BIO_set_retry_read(bio);
        return 0; // end of file, or an error: no retry
    }
}

long socketControl(BIO*, int command, long, void*)
{
    return command == BIO_CTRL_FLUSH ? 1 : 0;
}

int socketCreate(BIO* bio)
{
    BIO_set_init(bio, 1);
    return 1;
}

const BIO_METHOD* socketMethod()
{
    static BIO_METHOD* const method = [] {
        BIO_METHOD* m =
            BIO_meth_new(BIO_get_new_index() | BIO_TYPE_SOURCE_SINK | BIO_TYPE_DESCRIPTOR, "pixamoor socket");
        if (m) {
            BIO_meth_set_write_ex(m, socketWrite);
            BIO_meth_set_read_ex(m, socketRead);
            BIO_meth_set_ctrl(m, socketControl);
            BIO_meth_set_create(m, socketCreate);
        }
        return m;
    }();
    return method;
}
} // namespace

TlsSession::TlsSession(const TlsContext& context, int socket) : m_ssl(SSL_new(context.native()))
{
    BIO* bio = m_ssl && socketMethod() ? BIO_new(socketMethod()) : nullptr;
    if (!bio) {
        SSL_free(m_ssl);
        ERR_clear_error();
        throw std::bad_alloc();
    }
    BIO_set_data(bio, reinterpret_cast<void*>(std::intptr_t(socket)));
    SSL_set_bio(m_ssl, bio, bio); // the session owns it; the socket stays the connection's
    SSL_set_accept_state(m_ssl);
}

TlsSession::~TlsSession()
{
    SSL_free(m_ssl);
}

bool TlsSession::established() const
{
    return SSL_is_init_finished(m_ssl);
}

TlsSession::Result TlsSession::read(char* buffer, std::size_t size)
{
    // The thread's error queue may hold another connection's leftovers.
    ERR_clear_error();
    std::size_t got = 0;
    if (SSL_read_ex(m_ssl, buffer, size, &got) == 1)
        return {got, Status::Done};
    return outcome(0);
}

TlsSession::Result TlsSession::write(const char* data, std::size_t size)
{
    ERR_clear_error();
    std::size_t sent = 0;
    if (SSL_write_ex(m_ssl, data, size, &sent) == 1)
        return {sent, Status::Done};
    return outcome(0);
}

void TlsSession::shutdown()
{
    // Only a connection that got as far as TLS: a failed handshake has nothing to end.
    if (established() && !(SSL_get_shutdown(m_ssl) & SSL_SENT_SHUTDOWN)) {
        ERR_clear_error();
        SSL_shutdown(m_ssl);
        ERR_clear_error();
    }
}

TlsSession::Result TlsSession::outcome(int returned)
{
    switch (SSL_get_error(m_ssl, returned)) {
    case SSL_ERROR_WANT_READ:
    case SSL_ERROR_WANT_WRITE:
        return {0, Status::Wait};
    case SSL_ERROR_ZERO_RETURN:
        return {0, Status::Closed};
    case SSL_ERROR_SYSCALL:
        // The client went away (end of file or a reset) without telling TLS.
        if (ERR_peek_error() == 0) {
            ERR_clear_error();
            return {0, Status::Closed};
        }
        break;
    default:
        break;
    }
    const unsigned long code = ERR_peek_last_error();
    const char* reason = code ? ERR_reason_error_string(code) : nullptr;
    m_failure = reason ? QString::fromUtf8(reason) : QStringLiteral("?");
    ERR_clear_error();
    return {0, Status::Failed};
}
