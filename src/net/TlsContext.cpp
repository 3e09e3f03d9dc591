/*
 * Builds the web server's OpenSSL server context in one call: load() restricts versions, suites
 * and groups, sets up resumption, then loads and cross-checks the certificate chain and key,
 * throwing PixError at the first failure. The certificate's SHA-256 fingerprint is kept beside the
 * context, which the destructor frees.
 */
#include "net/TlsContext.h"

#include "platform/PixError.h"

#include <openssl/err.h>
#include <openssl/ssl.h>
#include <openssl/x509.h>

const char* const TlsContext::kCiphers12 = "ECDHE-ECDSA-AES128-GCM-SHA256:ECDHE-RSA-AES128-GCM-SHA256:"
                                           "ECDHE-ECDSA-AES256-GCM-SHA384:ECDHE-RSA-AES256-GCM-SHA384:"
                                           "ECDHE-ECDSA-CHACHA20-POLY1305:ECDHE-RSA-CHACHA20-POLY1305";

namespace {
// OpenSSL's words for the newest error of this thread, or "?" when it left none.
QString lastError()
{
    // Peeks the newest code, then empties the whole queue so no stale error reaches a later report
    // on this thread.
    const unsigned long code = ERR_peek_last_error();
    ERR_clear_error();
    if (!code)
        return QStringLiteral("?");
    const char* reason = ERR_reason_error_string(code);
    return reason ? QString::fromUtf8(reason) : QString::number(code);
}

QString fingerprintOf(const X509* certificate)
{
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int length = 0;
    // A missing certificate or a failed digest gives an empty string, never a partial one.
    if (!certificate || !X509_digest(certificate, EVP_sha256(), digest, &length))
        return {};
    QString text;
    // Two hex digits per byte plus separators: SHA-256's 32 bytes give 95 characters.
    text.reserve(int(length) * 3);
    static const char kHex[] = "0123456789ABCDEF";
    for (unsigned int i = 0; i < length; ++i) {
        if (i)
            text += u':';
        text += QLatin1Char(kHex[digest[i] >> 4]);
        text += QLatin1Char(kHex[digest[i] & 15]);
    }
    return text;
}
} // namespace

std::shared_ptr<TlsContext> TlsContext::load(const QString& certificate, const QString& key)
{
    const QString keyFile = key.isEmpty() ? certificate : key;
    const auto failure = [&](const QString& cause) {
        return PixError(ErrorKey::HttpsKeys, {certificate, keyFile, cause});
    };
    // Leftovers would otherwise be reported as this load's cause.
    ERR_clear_error();
    // From here the context belongs to made, so any throw below frees it through the destructor.
    std::shared_ptr<TlsContext> made(new TlsContext);
    made->m_context = SSL_CTX_new(TLS_server_method());
    SSL_CTX* context = made->m_context;
    if (!context)
        throw failure(lastError());
    SSL_CTX_set_min_proto_version(context, TLS1_2_VERSION);
    SSL_CTX_set_max_proto_version(context, TLS1_3_VERSION);
    if (!SSL_CTX_set_cipher_list(context, kCiphers12))
        throw failure(lastError());
    SSL_CTX_set1_groups_list(context, "X25519:P-256:P-384");
    SSL_CTX_set_options(context, SSL_OP_NO_RENEGOTIATION | SSL_OP_NO_COMPRESSION);
    // Writes go out as far as the socket takes them, and resume from wherever the answer is. An
    // idle connection gives its buffers back: thousands may wait at once.
    SSL_CTX_set_mode(context, SSL_MODE_ENABLE_PARTIAL_WRITE | SSL_MODE_ACCEPT_MOVING_WRITE_BUFFER |
                                  SSL_MODE_RELEASE_BUFFERS);
    // A client that comes back skips the full handshake: by session id or by ticket.
    SSL_CTX_set_session_cache_mode(context, SSL_SESS_CACHE_SERVER);
    static const unsigned char kSessionContext[] = "pixamoor-web";
    // sizeof counts the closing NUL, which is left out of the id context.
    SSL_CTX_set_session_id_context(context, kSessionContext, sizeof kSessionContext - 1);
    SSL_CTX_set_timeout(context, 3600);

    const QByteArray certificatePath = certificate.toLocal8Bit();
    const QByteArray keyPath = keyFile.toLocal8Bit();
    // An empty path is refused without calling OpenSSL.
    if (certificate.isEmpty() ||
        SSL_CTX_use_certificate_chain_file(context, certificatePath.constData()) != 1)
        throw failure(lastError());
    if (SSL_CTX_use_PrivateKey_file(context, keyPath.constData(), SSL_FILETYPE_PEM) != 1)
        throw failure(lastError());
    // Runs after both loads: a key that does not belong to the certificate fails here.
    if (SSL_CTX_check_private_key(context) != 1)
        throw failure(lastError());
    made->m_fingerprint = fingerprintOf(SSL_CTX_get0_certificate(context));
    return made;
}

TlsContext::~TlsContext()
{
    SSL_CTX_free(m_context);
}
