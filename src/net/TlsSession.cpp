#include "net/TlsSession.h"

#include "net/TlsContext.h"

#include <openssl/err.h>
#include <openssl/ssl.h>

#include <new>

TlsSession::TlsSession(const TlsContext& context, int socket) : m_ssl(SSL_new(context.native()))
{
    if (!m_ssl || SSL_set_fd(m_ssl, socket) != 1) {
        SSL_free(m_ssl);
        ERR_clear_error();
        throw std::bad_alloc();
    }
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
