#pragma once

#include <QString>
#include <memory>

typedef struct ssl_ctx_st SSL_CTX;

// The web server's one TLS context, shared by every connection of every loop: TLS 1.2 and 1.3
// only, forward-secret AEAD suites only, session resumption through the cache and tickets.
// Immutable once made, so the loops use it without a lock.
class TlsContext
{
public:
    // Throws PixError (HttpsKeys) when the certificate or the key cannot be read or do not match.
    // An empty key takes the key from the certificate's file.
    static std::shared_ptr<TlsContext> load(const QString& certificate, const QString& key);

    ~TlsContext();
    TlsContext(const TlsContext&) = delete;
    TlsContext& operator=(const TlsContext&) = delete;

    SSL_CTX* native() const { return m_context; }
    // SHA-256 of the certificate, as "AB:CD:..." (as openssl x509 -fingerprint shows it).
    const QString& fingerprint() const { return m_fingerprint; }

    // The suites offered under TLS 1.2 (TLS 1.3 keeps OpenSSL's, all AEAD).
    static const char* const kCiphers12;

private:
    TlsContext() = default;
    SSL_CTX* m_context = nullptr;
    QString m_fingerprint;
};
