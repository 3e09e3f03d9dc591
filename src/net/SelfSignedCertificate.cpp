/*
 * Creates, or reuses, the web server's self-signed certificate and key in a folder. ensure keeps
 * the existing pair when usable finds that it parses, matches and has not expired. Otherwise it
 * generates a P-256 key, builds a version 3 certificate for the names from subjectNames, signs it
 * and writes both files through writeWhole. The OpenSSL objects are held by unique_ptr aliases
 * bound to their free functions, so each throw releases them, and the thrown PixError carries
 * OpenSSL's reason from lastError.
 */
#include "net/SelfSignedCertificate.h"

#include "platform/PixError.h"

#include <openssl/bio.h>
#include <openssl/bn.h>
#include <openssl/err.h>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/x509.h>
#include <openssl/x509v3.h>

#include <QFile>
#include <QHostAddress>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <fcntl.h>
#include <ifaddrs.h>
#include <memory>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <arpa/inet.h>

namespace {
// Adapts an OpenSSL free function to unique_ptr, so each alias below frees its object with the
// matching call.
template <class T, void (*Free)(T*)> struct Deleter
{
    void operator()(T* p) const { Free(p); }
};
using Key = std::unique_ptr<EVP_PKEY, Deleter<EVP_PKEY, EVP_PKEY_free>>;
using Certificate = std::unique_ptr<X509, Deleter<X509, X509_free>>;
using Bio = std::unique_ptr<BIO, Deleter<BIO, BIO_free_all>>;
using Extension = std::unique_ptr<X509_EXTENSION, Deleter<X509_EXTENSION, X509_EXTENSION_free>>;
using Number = std::unique_ptr<BIGNUM, Deleter<BIGNUM, BN_free>>;

QString lastError()
{
    // Takes the newest queued error and clears the queue so that later checks start empty; gives
    // "?" when there is no error or it has no reason text.
    const unsigned long code = ERR_peek_last_error();
    ERR_clear_error();
    const char* reason = code ? ERR_reason_error_string(code) : nullptr;
    return reason ? QString::fromUtf8(reason) : QStringLiteral("?");
}

QByteArray readFile(const QString& path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    // A missing or unreadable file gives empty bytes, which usable treats as absent.
    return file.readAll();
}

// Both files parse, belong together and the certificate has not expired.
bool usable(const QString& certificatePath, const QString& keyPath)
{
    const QByteArray certificateBytes = readFile(certificatePath);
    const QByteArray keyBytes = readFile(keyPath);
    if (certificateBytes.isEmpty() || keyBytes.isEmpty())
        return false;
    // Read-only memory BIOs over the arrays; the arrays are declared first, so they outlive the
    // BIOs.
    Bio certificateBio(BIO_new_mem_buf(certificateBytes.constData(), int(certificateBytes.size())));
    Bio keyBio(BIO_new_mem_buf(keyBytes.constData(), int(keyBytes.size())));
    if (!certificateBio || !keyBio)
        return false;
    Certificate certificate(PEM_read_bio_X509(certificateBio.get(), nullptr, nullptr, nullptr));
    Key key(PEM_read_bio_PrivateKey(keyBio.get(), nullptr, nullptr, nullptr));
    // X509_cmp_current_time is positive only when notAfter lies in the future, so an expired or
    // unreadable date fails.
    const bool good = certificate && key &&
                      X509_cmp_current_time(X509_get0_notAfter(certificate.get())) > 0 &&
                      X509_check_private_key(certificate.get(), key.get()) == 1;
    // Errors from a failed parse are dropped so that they do not surface in a later lastError.
    ERR_clear_error();
    return good;
}

// Written to a temporary file of that mode from its creation, synced, then renamed over path.
void writeWhole(const QString& path, const QByteArray& bytes, mode_t mode)
{
    const auto failure = [&](int error) {
        return PixError(ErrorKey::CreateFile, {path, ErrorArg::system(error)});
    };
    // mkostemp replaces the six X's in place, so pattern then holds the temporary name used by
    // unlink and rename.
    QByteArray pattern = (path + QStringLiteral(".XXXXXX")).toLocal8Bit();
    // mkostemp creates the file with mode 0600: the key is never readable by others.
    const int fd = ::mkostemp(pattern.data(), O_CLOEXEC);
    if (fd < 0)
        throw failure(errno);
    const auto give_up = [&](int error) {
        ::close(fd);
        ::unlink(pattern.constData());
        return failure(error);
    };
    // Set before any byte is written, so 0644 for the certificate and 0600 for the key hold from
    // the start.
    if (::fchmod(fd, mode) != 0)
        throw give_up(errno);
    qsizetype written = 0;
    while (written < bytes.size()) {
        const ssize_t n = ::write(fd, bytes.constData() + written, std::size_t(bytes.size() - written));
        // Interrupted writes are retried, and a zero-byte write counts as EIO so that the loop
        // cannot spin.
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            throw give_up(n < 0 ? errno : EIO);
        written += n;
    }
    // Synced before the rename so that the renamed file's bytes are on disk first.
    if (::fsync(fd) != 0)
        throw give_up(errno);
    // Once close has been called, fd must not be closed again, so the failures from here unlink
    // without give_up.
    if (::close(fd) != 0) {
        const int error = errno;
        ::unlink(pattern.constData());
        throw failure(error);
    }
    // rename replaces an existing file in one step on POSIX, so readers see either the old file or
    // the new one whole.
    if (::rename(pattern.constData(), path.toLocal8Bit().constData()) != 0) {
        const int error = errno;
        ::unlink(pattern.constData());
        throw failure(error);
    }
}

// Serialises the object into a memory BIO and copies the bytes out before the BIO is freed; gives
// empty bytes on any failure.
QByteArray pem(int (*write)(BIO*, void*), void* object)
{
    Bio bio(BIO_new(BIO_s_mem()));
    if (!bio || write(bio.get(), object) != 1)
        return {};
    char* data = nullptr;
    const long size = BIO_get_mem_data(bio.get(), &data);
    return QByteArray(data, qsizetype(size));
}

int writeKey(BIO* bio, void* key)
{
    return PEM_write_bio_PrivateKey(bio, static_cast<EVP_PKEY*>(key), nullptr, nullptr, 0, nullptr, nullptr);
}

int writeCertificate(BIO* bio, void* certificate)
{
    return PEM_write_bio_X509(bio, static_cast<X509*>(certificate));
}

bool addExtension(X509* certificate, int nid, const QByteArray& value)
{
    X509V3_CTX context;
    // The certificate is both issuer and subject in the context; the "hash" subject key identifier
    // comes from its public key, which is set before these calls.
    X509V3_set_ctx(&context, certificate, certificate, nullptr, nullptr, 0);
    Extension extension(X509V3_EXT_conf_nid(nullptr, &context, nid, value.constData()));
    return extension && X509_add_ext(certificate, extension.get(), -1) == 1;
}

QString hostName()
{
    char name[HOST_NAME_MAX + 1] = {};
    // One byte is held back so the name stays terminated even when gethostname truncates it
    // without a terminator.
    if (::gethostname(name, sizeof name - 1) != 0)
        return {};
    return QString::fromLocal8Bit(name);
}
} // namespace

QStringList SelfSignedCertificate::subjectNames()
{
    QStringList names;
    const QString host = hostName();
    // Only names a certificate may carry: letters, digits, '-' and '.'.
    static const auto fits = [](const QString& name) {
        // 253 characters is the longest DNS name. A host name such as "my_box" is left out, and
        // localhost then comes first.
        if (name.isEmpty() || name.size() > 253)
            return false;
        for (const QChar c : name) {
            if (!(c.isLetterOrNumber() && c.unicode() < 128) && c != u'-' && c != u'.')
                return false;
        }
        return true;
    };
    // The host name comes first when it fits, so it becomes the common name; localhost is added
    // once either way.
    if (fits(host) && host.compare(QStringLiteral("localhost"), Qt::CaseInsensitive) != 0)
        names << host;
    names << QStringLiteral("localhost");
    // The loopback addresses are seeded first, and interface addresses already listed are skipped.
    QStringList addresses{QStringLiteral("127.0.0.1"), QStringLiteral("::1")};
    ifaddrs* list = nullptr;
    if (::getifaddrs(&list) == 0) {
        for (const ifaddrs* entry = list; entry; entry = entry->ifa_next) {
            if (!entry->ifa_addr)
                continue;
            char text[INET6_ADDRSTRLEN] = {};
            // Other address families leave text empty and are dropped by the isEmpty test below.
            if (entry->ifa_addr->sa_family == AF_INET) {
                const auto* v4 = reinterpret_cast<const sockaddr_in*>(entry->ifa_addr);
                ::inet_ntop(AF_INET, &v4->sin_addr, text, sizeof text);
            } else if (entry->ifa_addr->sa_family == AF_INET6) {
                const auto* v6 = reinterpret_cast<const sockaddr_in6*>(entry->ifa_addr);
                // A link-local address needs its interface: no browser names it in an address.
                if (IN6_IS_ADDR_LINKLOCAL(&v6->sin6_addr))
                    continue;
                ::inet_ntop(AF_INET6, &v6->sin6_addr, text, sizeof text);
            }
            const QString address = QString::fromLatin1(text);
            if (!address.isEmpty() && !addresses.contains(address))
                addresses << address;
        }
        ::freeifaddrs(list);
    }
    return names + addresses;
}

SelfSignedCertificate::Files SelfSignedCertificate::ensure(const QString& folder)
{
    // The paths are plain concatenation, so folder must end with '/'. made stays false when the
    // existing pair is reused.
    Files files{folder + QLatin1String(kCertificateName), folder + QLatin1String(kKeyName), false};
    if (usable(files.certificate, files.key))
        return files;

    const auto failure = [&] {
        return PixError(ErrorKey::HttpsKeys, {files.certificate, files.key, lastError()});
    };
    // Old queued errors are cleared so that lastError reports this attempt.
    ERR_clear_error();
    Key key(EVP_EC_gen("P-256"));
    Certificate certificate(X509_new());
    if (!key || !certificate)
        throw failure();
    X509* x = certificate.get();
    Number serial(BN_new());
    // 127 random bits keep the serial positive and within the 20-octet limit, and make it unlikely
    // that a new certificate repeats an earlier serial.
    if (!serial || !BN_rand(serial.get(), 127, BN_RAND_TOP_ANY, BN_RAND_BOTTOM_ANY) ||
        !BN_to_ASN1_INTEGER(serial.get(), X509_get_serialNumber(x)))
        throw failure();
    X509_set_version(x, X509_VERSION_3);
    // An hour back: a client whose clock is a little behind still takes it.
    X509_gmtime_adj(X509_getm_notBefore(x), -3600);
    // kValidDays of 730 gives 730 × 86400 = 63,072,000 seconds from now.
    X509_gmtime_adj(X509_getm_notAfter(x), long(kValidDays) * 24 * 3600);
    X509_set_pubkey(x, key.get());

    const QStringList names = subjectNames();
    X509_NAME* subject = X509_get_subject_name(x);
    // names always holds localhost, so first() has an element.
    const QByteArray common = names.first().toUtf8();
    X509_NAME_add_entry_by_txt(subject, "O", MBSTRING_UTF8,
                               reinterpret_cast<const unsigned char*>("Pixamoor"), -1, -1, 0);
    X509_NAME_add_entry_by_txt(subject, "CN", MBSTRING_UTF8,
                               reinterpret_cast<const unsigned char*>(common.constData()), -1, -1, 0);
    // Self-signed: the issuer is the subject itself.
    X509_set_issuer_name(x, subject);

    QByteArray alternatives;
    for (const QString& name : names) {
        if (!alternatives.isEmpty())
            alternatives += ',';
        alternatives += QHostAddress(name).isNull() ? "DNS:" : "IP:";
        alternatives += name.toLatin1();
    }
    // A server's own certificate, not an authority: browsers refuse an authority as a server.
    if (!addExtension(x, NID_basic_constraints, "critical,CA:FALSE") ||
        !addExtension(x, NID_key_usage, "critical,digitalSignature") ||
        !addExtension(x, NID_ext_key_usage, "serverAuth") ||
        !addExtension(x, NID_subject_key_identifier, "hash") ||
        !addExtension(x, NID_subject_alt_name, alternatives))
        throw failure();
    if (!X509_sign(x, key.get(), EVP_sha256()))
        throw failure();

    const QByteArray keyPem = pem(writeKey, key.get());
    const QByteArray certificatePem = pem(writeCertificate, x);
    if (keyPem.isEmpty() || certificatePem.isEmpty())
        throw failure();
    // The key first: a certificate on disk always has its key beside it.
    writeWhole(files.key, keyPem, 0600);
    // If this write fails, the new key sits beside an old or missing certificate, and the next
    // ensure call finds no matching pair and makes both again.
    writeWhole(files.certificate, certificatePem, 0644);
    files.made = true;
    return files;
}
