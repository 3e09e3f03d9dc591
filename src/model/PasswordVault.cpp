#include "model/PasswordVault.h"

#include "model/Base64.h"
#include "platform/PixError.h"
#include "platform/Win1252.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <atomic>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sodium.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {
// Wiped when it goes out of scope, so the key does not linger in freed memory.
struct Key
{
    unsigned char bytes[crypto_secretbox_KEYBYTES];
    ~Key() { sodium_memzero(bytes, sizeof bytes); }
};

bool sodiumReady()
{
    static const bool ready = sodium_init() >= 0;
    return ready;
}

// Set when a key file other users could read was made private, until the start records it.
std::atomic_bool g_tightened{false};

// A key file that others can read or write is made the user's alone again.
void tighten(int fd)
{
    struct stat st
    {
    };
    if (::fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && st.st_uid == ::geteuid() && (st.st_mode & 077) != 0 &&
        ::fchmod(fd, S_IRUSR | S_IWUSR) == 0)
        g_tightened = true;
}

// 0 when the key was read; ENOENT when there is no key file; EINVAL when the file does not hold
// a key; any other errno when it cannot be read.
int readKey(const QString& path, Key& key)
{
    const int fd = ::open(QFile::encodeName(path).constData(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return errno;
    tighten(fd);
    unsigned char buffer[crypto_secretbox_KEYBYTES + 1];
    ssize_t total = 0;
    int error = 0;
    while (total < ssize_t(sizeof buffer)) {
        const ssize_t n = ::read(fd, buffer + total, sizeof buffer - size_t(total));
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0)
            error = errno;
        if (n <= 0)
            break;
        total += n;
    }
    ::close(fd);
    if (error == 0 && total != ssize_t(crypto_secretbox_KEYBYTES))
        error = EINVAL;
    if (error == 0)
        std::memcpy(key.bytes, buffer, sizeof key.bytes);
    sodium_memzero(buffer, sizeof buffer);
    return error;
}

// Writes a fresh key beside the key file, then puts it in place: link() when there is none yet,
// so a key made meanwhile by another process wins and stays; rename() to replace a damaged one.
// Returns false when another process made the key first.
bool createKey(const QString& path, Key& key, bool replace)
{
    const QString dir = QFileInfo(path).absolutePath();
    // A folder made here is the user's alone; one that was there keeps its mode.
    if (!QFileInfo::exists(dir) &&
        (!QDir().mkpath(QFileInfo(dir).absolutePath()) ||
         (::mkdir(QFile::encodeName(dir).constData(), S_IRWXU) != 0 && errno != EEXIST)))
        throw PixError(ErrorKey::CreateFolder, {dir});
    QByteArray temp = QFile::encodeName(path + QStringLiteral(".XXXXXX"));
    const int fd = ::mkstemp(temp.data()); // mode 0600
    if (fd < 0)
        throw PixError(ErrorKey::CreateFile, {path, ErrorArg::system(errno)});
    randombytes_buf(key.bytes, sizeof key.bytes);
    ssize_t written = 0;
    int error = 0;
    while (written < ssize_t(sizeof key.bytes)) {
        const ssize_t n = ::write(fd, key.bytes + written, sizeof key.bytes - size_t(written));
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0) {
            error = n < 0 ? errno : EIO;
            break;
        }
        written += n;
    }
    if (error == 0 && ::fsync(fd) != 0)
        error = errno;
    if (::close(fd) != 0 && error == 0)
        error = errno;
    bool placed = false;
    if (error == 0) {
        const QByteArray target = QFile::encodeName(path);
        if (replace)
            placed = ::rename(temp.constData(), target.constData()) == 0;
        else
            placed = ::link(temp.constData(), target.constData()) == 0;
        if (!placed && errno != EEXIST)
            error = errno;
    }
    if (!placed || !replace)
        ::unlink(temp.constData());
    if (error != 0)
        throw PixError(ErrorKey::CreateFile, {path, ErrorArg::system(error)});
    return placed;
}

void keyForWriting(Key& key)
{
    const QString path = PasswordVault::keyFilePath();
    for (int attempt = 0; attempt < 2; ++attempt) {
        const int status = readKey(path, key);
        if (status == 0)
            return;
        if (status == ENOENT) {
            if (createKey(path, key, false))
                return;
            continue; // made by another process: read theirs
        }
        if (status == EINVAL) {
            // A damaged key opens nothing anyway: a new one loses nothing.
            createKey(path, key, true);
            return;
        }
        throw PixError(ErrorKey::ReadFile, {path, ErrorArg::system(status)});
    }
    throw PixError(ErrorKey::ReadFileOnly, {path});
}

QString openSealed(const QString& text)
{
    const QByteArray box = Base64::decode(text);
    if (box.size() < qsizetype(crypto_secretbox_NONCEBYTES + crypto_secretbox_MACBYTES))
        return {};
    Key key;
    if (readKey(PasswordVault::keyFilePath(), key) != 0)
        return {};
    const auto* nonce = reinterpret_cast<const unsigned char*>(box.constData());
    const auto* cipher = nonce + crypto_secretbox_NONCEBYTES;
    const auto cipherSize = static_cast<unsigned long long>(box.size()) - crypto_secretbox_NONCEBYTES;
    QByteArray plain(qsizetype(cipherSize - crypto_secretbox_MACBYTES), Qt::Uninitialized);
    if (crypto_secretbox_open_easy(reinterpret_cast<unsigned char*>(plain.data()), cipher, cipherSize, nonce,
                                   key.bytes) != 0)
        return {};
    const QString password = QString::fromUtf8(plain);
    sodium_memzero(plain.data(), size_t(plain.size()));
    return password;
}
} // namespace

QString PasswordVault::keyFilePath()
{
    QString data = qEnvironmentVariable("XDG_DATA_HOME");
    if (data.isEmpty() || QDir::isRelativePath(data))
        data = QDir::homePath() + QStringLiteral("/.local/share");
    return data + QStringLiteral("/pixamoor/pixamoor.key");
}

bool PasswordVault::tightenKeyFile()
{
    const int fd = ::open(QFile::encodeName(keyFilePath()).constData(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
    if (fd >= 0) {
        tighten(fd);
        ::close(fd);
    }
    return g_tightened.exchange(false);
}

bool PasswordVault::isSealed(const QString& stored)
{
    const QString marker = QString::fromUtf16(kMarker);
    return stored.startsWith(marker) &&
           Base64::decode(stored.mid(marker.size())).size() >=
               qsizetype(crypto_secretbox_NONCEBYTES + crypto_secretbox_MACBYTES);
}

QString PasswordVault::reveal(const QString& stored)
{
    const QString marker = QString::fromUtf16(kMarker);
    if (stored.isEmpty())
        return {};
    if (stored.startsWith(marker))
        return sodiumReady() ? openSealed(stored.mid(marker.size())) : QString();
    if (stored.startsWith(u'*'))
        return Win1252::decode(Base64::decode(stored.mid(1)));
    return stored;
}

QString PasswordVault::protect(const QString& password)
{
    if (password.isEmpty())
        return {};
    if (!sodiumReady())
        throw PixError(ErrorKey::NoCipher);
    Key key;
    keyForWriting(key);
    QByteArray plain = password.toUtf8();
    QByteArray box(qsizetype(crypto_secretbox_NONCEBYTES + crypto_secretbox_MACBYTES) + plain.size(),
                   Qt::Uninitialized);
    auto* nonce = reinterpret_cast<unsigned char*>(box.data());
    randombytes_buf(nonce, crypto_secretbox_NONCEBYTES);
    crypto_secretbox_easy(nonce + crypto_secretbox_NONCEBYTES,
                          reinterpret_cast<const unsigned char*>(plain.constData()),
                          static_cast<unsigned long long>(plain.size()), nonce, key.bytes);
    sodium_memzero(plain.data(), size_t(plain.size()));
    return QString::fromUtf16(kMarker) + Base64::encode(box);
}
