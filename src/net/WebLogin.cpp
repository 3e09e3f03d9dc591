#include "net/WebLogin.h"

#include "platform/ThreadName.h"

#include <QCryptographicHash>
#include <QRegularExpression>

#include <algorithm>
#include <crypt.h>
#include <cstring>
#include <memory>
#include <openssl/crypto.h>
#include <string>
#include <string_view>

namespace {
using Clock = std::chrono::steady_clock;

// crypt_r's work area is 32 KiB: one per thread, made once.
crypt_data& workArea()
{
    thread_local std::unique_ptr<crypt_data> data = std::make_unique<crypt_data>();
    return *data;
}

// Past this many remembered headers or counted addresses, the stale ones go.
constexpr int kPruneAfter = 4096;

// The position of c in crypt's alphabet "./0-9A-Za-z"; -1 for any other.
int crypt64(char c)
{
    static constexpr std::string_view kAlphabet =
        "./0123456789ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz";
    const std::size_t at = kAlphabet.find(c);
    return at == std::string_view::npos ? -1 : int(at);
}

// A hash whose own cost asks for more than about a second of work (and, for yescrypt and scrypt,
// memory by the gigabyte) for each check: crypt(3) takes costs up to hours, which would hold the
// program at its start, where the list is read, and every login after it.
bool tooCostly(const QByteArray& hash)
{
    const std::string_view h(hash.constData(), std::size_t(hash.size()));
    const auto digitsAfter = [h](std::string_view prefix) -> qint64 {
        qint64 value = 0;
        std::size_t i = prefix.size();
        for (; i < h.size() && i < prefix.size() + 10 && h[i] >= '0' && h[i] <= '9'; ++i)
            value = value * 10 + (h[i] - '0');
        return i == prefix.size() || (i < h.size() && h[i] >= '0' && h[i] <= '9') ? -1 : value;
    };
    // bcrypt: two digits, the log2 of its rounds.
    if (h.size() >= 7 && h.substr(0, 2) == "$2" && h[3] == '$')
        return digitsAfter(h.substr(0, 4)) > 13;
    // yescrypt and its GOST form: a flags character, then the log2 of N; scrypt: the log2 of N.
    if (h.starts_with("$y$") && h.size() > 4)
        return crypt64(h[4]) > crypt64('C');
    if (h.starts_with("$gy$") && h.size() > 5)
        return crypt64(h[5]) > crypt64('C');
    if (h.starts_with("$7$") && h.size() > 3)
        return crypt64(h[3]) > crypt64('F');
    // SHA-crypt and Sun MD5: a count of rounds.
    for (const std::string_view prefix : {"$5$rounds=", "$6$rounds=", "$md5,rounds="}) {
        if (h.starts_with(prefix)) {
            const qint64 rounds = digitsAfter(prefix);
            return rounds < 0 || rounds > 1000000;
        }
    }
    // BSDi DES: four characters of rounds, lowest first.
    if (h.starts_with("_") && h.size() >= 5) {
        qint64 rounds = 0;
        for (int i = 4; i >= 1; --i)
            rounds = rounds * 64 + std::max(0, crypt64(h[std::size_t(i)]));
        return rounds > (1 << 20);
    }
    return false;
}
} // namespace

WebLogin::Users WebLogin::parseUsers(const QString& text)
{
    Users parsed;
    static const QRegularExpression blanks(QStringLiteral("\\s+"));
    const QStringList entries = text.split(blanks, Qt::SkipEmptyParts);
    for (int i = 0; i < entries.size(); ++i) {
        const QString& entry = entries[i];
        const qsizetype colon = entry.indexOf(u':');
        const QString name = colon > 0 ? entry.left(colon) : QString();
        const QByteArray hash = colon > 0 ? entry.mid(colon + 1).toLatin1() : QByteArray();
        // crypt(3) reads a whole hash back as its own setting: the same length comes back.
        bool known =
            !hash.isEmpty() && !hash.startsWith('*') && hash.size() < CRYPT_OUTPUT_SIZE && !tooCostly(hash);
        if (known) {
            std::memset(&workArea(), 0, sizeof(crypt_data));
            const char* again = ::crypt_r("", hash.constData(), &workArea());
            known = again && again[0] != '*' && std::strlen(again) == std::size_t(hash.size());
        }
        if (name.isEmpty() || !known) {
            parsed.bad << (name.isEmpty() ? QStringLiteral("#") + QString::number(i + 1) : name);
            continue;
        }
        parsed.users << User{name, hash};
    }
    return parsed;
}

QByteArray WebLogin::hashPassword(const QString& password)
{
    char setting[CRYPT_GENSALT_OUTPUT_SIZE];
    if (!::crypt_gensalt_rn("$y$", 0, nullptr, 0, setting, sizeof setting))
        return {};
    const QByteArray utf8 = password.toUtf8();
    std::memset(&workArea(), 0, sizeof(crypt_data));
    const char* hash = ::crypt_r(utf8.constData(), setting, &workArea());
    if (!hash || hash[0] == '*')
        return {};
    return QByteArray(hash);
}

bool WebLogin::matches(const QByteArray& password, const QByteArray& hash)
{
    if (hash.isEmpty() || password.contains('\0'))
        return false;
    std::memset(&workArea(), 0, sizeof(crypt_data));
    const char* made = ::crypt_r(password.constData(), hash.constData(), &workArea());
    if (!made || made[0] == '*' || std::strlen(made) != std::size_t(hash.size()))
        return false;
    return CRYPTO_memcmp(made, hash.constData(), std::size_t(hash.size())) == 0;
}

WebLogin::WebLogin(int threads)
{
    for (int i = 0; i < std::max(1, threads); ++i) {
        m_threads.emplace_back([this, i] {
            setThreadName("pxm-login-" + std::to_string(i));
            run();
        });
    }
}

WebLogin::~WebLogin()
{
    {
        std::lock_guard lock(m_mutex);
        m_stopping = true;
    }
    m_wake.notify_all();
    for (std::thread& thread : m_threads)
        thread.join();
}

void WebLogin::setUsers(QList<User> users)
{
    std::lock_guard lock(m_mutex);
    m_users = std::move(users);
    m_passed.clear();
    ++m_generation;
    m_required.store(!m_users.isEmpty(), std::memory_order_release);
}

void WebLogin::setLockedOut(LockedOut told)
{
    std::lock_guard lock(m_mutex);
    m_lockedOut = std::move(told);
}

bool WebLogin::lockedLocked(const QString& address, Clock::time_point now)
{
    const auto found = m_failures.constFind(address);
    return found != m_failures.constEnd() && found->lockedUntil > now;
}

std::optional<WebLogin::Credentials> WebLogin::basicCredentials(std::string_view authorization)
{
    // "Basic" (any letter case), blanks, then base64 of "name:password" in UTF-8.
    static constexpr std::string_view kScheme = "basic";
    bool wellFormed = authorization.size() > kScheme.size() + 1;
    for (std::size_t i = 0; wellFormed && i < kScheme.size(); ++i)
        wellFormed = std::tolower(static_cast<unsigned char>(authorization[i])) == kScheme[i];
    if (!wellFormed || (authorization[kScheme.size()] != ' ' && authorization[kScheme.size()] != '\t'))
        return std::nullopt;
    const QByteArray encoded =
        QByteArray(authorization.data() + kScheme.size(), qsizetype(authorization.size() - kScheme.size()))
            .trimmed();
    auto result = QByteArray::fromBase64Encoding(encoded, QByteArray::AbortOnBase64DecodingErrors);
    if (!result || encoded.isEmpty())
        return std::nullopt;
    const QByteArray& decoded = *result;
    const qsizetype colon = decoded.indexOf(':');
    if (colon <= 0 || decoded.size() - colon - 1 > kLongestPassword)
        return std::nullopt;
    return Credentials{QString::fromUtf8(decoded.left(colon)), decoded.mid(colon + 1)};
}

WebLogin::Verdict WebLogin::check(const QString& address, std::string_view authorization, Done done)
{
    const Clock::time_point now = Clock::now();
    QByteArray key;
    {
        std::lock_guard lock(m_mutex);
        if (m_users.isEmpty())
            return Verdict::Allowed;
        if (lockedLocked(address, now))
            return Verdict::Locked;
        if (authorization.empty())
            return Verdict::Denied; // a browser's first request: not a failure
        key = QCryptographicHash::hash(QByteArrayView(authorization.data(), qsizetype(authorization.size())),
                                       QCryptographicHash::Sha256);
        const auto found = m_passed.constFind(key);
        if (found != m_passed.constEnd() && *found > now)
            return Verdict::Allowed;
    }

    std::optional<Credentials> credentials = basicCredentials(authorization);
    if (!credentials) {
        failed(address);
        return Verdict::Denied;
    }
    Job job{address, key, std::move(credentials->name), std::move(credentials->password), std::move(done)};
    {
        std::lock_guard lock(m_mutex);
        if (m_stopping || int(m_jobs.size()) >= kMostWaiting)
            return Verdict::Locked;
        m_jobs.push_back(std::move(job));
    }
    m_wake.notify_one();
    return Verdict::Pending;
}

void WebLogin::waitIdle()
{
    std::unique_lock lock(m_mutex);
    m_idle.wait(lock, [this] { return m_jobs.empty() && m_running == 0; });
}

void WebLogin::run()
{
    std::unique_lock lock(m_mutex);
    for (;;) {
        m_wake.wait(lock, [this] { return m_stopping || !m_jobs.empty(); });
        if (m_jobs.empty())
            return; // stopping, nothing left
        Job job = std::move(m_jobs.front());
        m_jobs.pop_front();
        ++m_running;
        lock.unlock();
        const Verdict verdict = decide(job);
        job.done(verdict);
        job = Job();
        lock.lock();
        --m_running;
        if (m_jobs.empty() && m_running == 0)
            m_idle.notify_all();
    }
}

WebLogin::Verdict WebLogin::decide(const Job& job)
{
    QByteArray hash;
    bool known = false;
    quint64 generation = 0;
    {
        std::lock_guard lock(m_mutex);
        generation = m_generation;
        // Locked meanwhile by other failures from the same address.
        if (lockedLocked(job.address, Clock::now()))
            return Verdict::Locked;
        for (const User& user : std::as_const(m_users)) {
            if (user.name == job.name) {
                hash = user.hash;
                known = true;
                break;
            }
        }
    }
    if (!known) {
        // Made on the pool the first time it is needed: a server without users never pays it.
        std::call_once(m_decoyMade, [this] { m_decoy = hashPassword(QStringLiteral("decoy")); });
        hash = m_decoy;
    }
    if (matches(job.password, hash) && known) {
        std::lock_guard lock(m_mutex);
        // The users changed while this one was checked: the old list has no say any more.
        if (generation != m_generation)
            return Verdict::Denied;
        const Clock::time_point now = Clock::now();
        if (m_passed.size() > kPruneAfter)
            m_passed.removeIf([now](const auto& entry) { return entry.value() <= now; });
        m_passed.insert(job.key, now + kRemember);
        return Verdict::Allowed;
    }
    // The failure that locks the address out is still told as a failure; the next get 429.
    failed(job.address);
    return Verdict::Denied;
}

void WebLogin::failed(const QString& address)
{
    LockedOut tell;
    {
        std::lock_guard lock(m_mutex);
        const Clock::time_point now = Clock::now();
        if (m_failures.size() > kPruneAfter) {
            m_failures.removeIf([now](const auto& entry) {
                return entry.value().lockedUntil <= now && now - entry.value().since > kWindow;
            });
        }
        Failures& f = m_failures[address];
        if (f.lockedUntil > now)
            return; // already told
        if (f.count == 0 || now - f.since > kWindow) {
            f.since = now;
            f.count = 0;
        }
        if (++f.count < kFailures)
            return;
        f.count = 0;
        f.lockedUntil = now + kLockout;
        tell = m_lockedOut;
    }
    if (tell)
        tell(address);
}
