#include "net/FtpsCertificateCheck.h"

#include <QHostAddress>
#include <openssl/evp.h>
#include <openssl/ssl.h>
#include <openssl/x509.h>
#include <openssl/x509_vfy.h>
#include <openssl/x509v3.h>

namespace {
QString colonHex(const QByteArray& bytes)
{
    return QString::fromLatin1(bytes.toHex(':').toUpper());
}

// The system's authorities, loaded once for every connection that trusts a certificate of its own:
// the others go through libcurl's usual check, which loads them itself.
X509_STORE* systemAuthorities()
{
    static X509_STORE* store = [] {
        X509_STORE* s = X509_STORE_new();
        if (s)
            X509_STORE_set_default_paths(s);
        return s;
    }();
    return store;
}
} // namespace

FtpsCertificateCheck::FtpsCertificateCheck(QString trusted, QByteArray host)
    : m_trusted(std::move(trusted)), m_host(std::move(host))
{
}

void FtpsCertificateCheck::install(CURL* h)
{
    curl_easy_setopt(h, CURLOPT_USE_SSL, long(CURLUSESSL_ALL));
    curl_easy_setopt(h, CURLOPT_FTPSSLAUTH, long(CURLFTPAUTH_TLS));
    installVerification(h);
}

void FtpsCertificateCheck::installVerification(CURL* h)
{
    // With a certificate of its own trusted, the check is verifyPinned's alone; libcurl's would
    // load the system's authorities again at each connection.
    const bool usual = m_trusted.isEmpty();
    curl_easy_setopt(h, CURLOPT_SSL_VERIFYPEER, usual ? 1L : 0L);
    curl_easy_setopt(h, CURLOPT_SSL_VERIFYHOST, usual ? 2L : 0L);
    curl_easy_setopt(h, CURLOPT_SSL_CTX_FUNCTION, sslContext);
    curl_easy_setopt(h, CURLOPT_SSL_CTX_DATA, this);
}

bool FtpsCertificateCheck::isCertificateFailure(CURLcode code) const
{
    return code == CURLE_PEER_FAILED_VERIFICATION || code == CURLE_SSL_CACERT_BADFILE ||
           (m_rejected && code == CURLE_SSL_CONNECT_ERROR);
}

void FtpsCertificateCheck::keepFingerprint(X509_STORE_CTX* store)
{
    if (X509* leaf = X509_STORE_CTX_get0_cert(store)) {
        unsigned char md[EVP_MAX_MD_SIZE];
        unsigned int length = 0;
        if (X509_digest(leaf, EVP_sha256(), md, &length) == 1)
            m_seen = colonHex(QByteArray(reinterpret_cast<const char*>(md), int(length)));
    }
}

// libcurl's own check, which records the fingerprint of a certificate it refuses.
int FtpsCertificateCheck::verifyUsual(X509_STORE_CTX* store, void* arg)
{
    static_cast<FtpsCertificateCheck*>(arg)->keepFingerprint(store);
    return X509_verify_cert(store);
}

// The trusted certificate passes as it is; any other must be vouched for by the system's
// authorities and name this host, as libcurl would have asked.
int FtpsCertificateCheck::verifyPinned(X509_STORE_CTX* store, void* arg)
{
    auto* check = static_cast<FtpsCertificateCheck*>(arg);
    check->keepFingerprint(store);
    if (sameFingerprint(check->m_seen, check->m_trusted))
        return 1;
    int ok = 0;
    X509_STORE* authorities = systemAuthorities();
    X509_STORE_CTX* own = X509_STORE_CTX_new();
    if (authorities && own &&
        X509_STORE_CTX_init(own, authorities, X509_STORE_CTX_get0_cert(store),
                            X509_STORE_CTX_get0_untrusted(store)) == 1) {
        X509_VERIFY_PARAM* param = X509_STORE_CTX_get0_param(own);
        const QByteArray& host = check->m_host;
        if (QHostAddress(QString::fromUtf8(host)).isNull())
            X509_VERIFY_PARAM_set1_host(param, host.constData(), size_t(host.size()));
        else
            X509_VERIFY_PARAM_set1_ip_asc(param, host.constData());
        ok = X509_verify_cert(own) == 1 ? 1 : 0;
        X509_STORE_CTX_set_error(store, X509_STORE_CTX_get_error(own));
    }
    X509_STORE_CTX_free(own);
    check->m_rejected = ok != 1;
    return ok;
}

CURLcode FtpsCertificateCheck::sslContext(CURL*, void* context, void* arg)
{
    auto* ctx = static_cast<SSL_CTX*>(context);
    const auto* check = static_cast<const FtpsCertificateCheck*>(arg);
    if (check->m_trusted.isEmpty()) {
        SSL_CTX_set_cert_verify_callback(ctx, verifyUsual, arg);
    } else {
        // libcurl checks nothing here: the handshake itself fails when verifyPinned refuses.
        SSL_CTX_set_verify(ctx, SSL_VERIFY_PEER, nullptr);
        SSL_CTX_set_cert_verify_callback(ctx, verifyPinned, arg);
    }
    return CURLE_OK;
}

bool FtpsCertificateCheck::sameFingerprint(const QString& a, const QString& b)
{
    auto plain = [](QString f) {
        f.remove(u':');
        f.remove(u' ');
        // `openssl x509 -fingerprint` writes "sha256 Fingerprint=" before the digits.
        const int equals = int(f.lastIndexOf(u'='));
        if (equals >= 0)
            f = f.mid(equals + 1);
        return f.toLower();
    };
    const QString pa = plain(a);
    return pa.size() == 64 && pa == plain(b);
}
