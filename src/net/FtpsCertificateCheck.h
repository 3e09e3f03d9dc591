#pragma once

#include <QByteArray>
#include <QString>
#include <curl/curl.h>
#include <openssl/types.h>

// FTPS and https: the server's certificate, checked against the system's authorities unless it is the one
// certificate the user trusts by its fingerprint. Lives as long as the handle it is installed on.
class FtpsCertificateCheck
{
public:
    // trusted: the fingerprint the user trusts, or empty for the system's authorities alone.
    FtpsCertificateCheck(QString trusted, QByteArray host);

    // Explicit TLS on every connection of the handle, checked as said above.
    void install(CURL* handle);
    // The same check of an https:// server's certificate.
    void installVerification(CURL* handle);

    // The SHA-256 fingerprint of the server's own certificate, once the handshake saw it.
    const QString& seen() const { return m_seen; }
    // The handshake failed on the certificate (not on the connection).
    bool isCertificateFailure(CURLcode code) const;

    // Fingerprints compared as `openssl x509 -fingerprint` writes them: colons, blanks and letter
    // case ignored.
    static bool sameFingerprint(const QString& a, const QString& b);

private:
    static int verifyUsual(X509_STORE_CTX* store, void* arg);
    static int verifyPinned(X509_STORE_CTX* store, void* arg);
    static CURLcode sslContext(CURL*, void* context, void* arg);
    void keepFingerprint(X509_STORE_CTX* store);

    QString m_trusted;
    QByteArray m_host;
    QString m_seen;
    bool m_rejected = false; // refused by verifyPinned
};
