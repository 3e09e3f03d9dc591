#pragma once

#include <QByteArray>
#include <QHash>
#include <QList>
#include <QString>
#include <QStringList>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>
#include <optional>
#include <string_view>
#include <thread>
#include <vector>

// The web server's login: HTTP Basic against the `Users` list of "name:hash" pairs (any hash
// crypt(3) knows; new ones are yescrypt). Hashing a password is slow on purpose, so it never runs
// on a web loop: a small pool checks the passwords and calls back. A header that passed is
// remembered for a minute by its SHA-256 (never the password itself), so a polling browser pays
// the hash once. Ten failures in a minute from one address lock it out for a minute.
// Callable from any thread.
class WebLogin
{
public:
    struct User
    {
        QString name;
        QByteArray hash;
    };
    struct Users
    {
        QList<User> users;
        QStringList bad; // the entries that were left out, each named by its user (or position)
    };
    enum class Verdict {
        Allowed,
        Denied, // no, wrong or malformed credentials: 401
        Locked, // too many failures from that address, or too many checks waiting: 429
        Pending // the pool decides; the callback gets the verdict
    };
    using Done = std::function<void(Verdict)>;
    // Told once per lockout, on a pool thread or a loop: the address and the failures it made.
    using LockedOut = std::function<void(const QString& address)>;

    static constexpr int kFailures = 10;
    static constexpr std::chrono::seconds kWindow{60};   // failures counted over this long
    static constexpr std::chrono::seconds kLockout{60};  // then 429 for this long
    static constexpr std::chrono::seconds kRemember{60}; // a header that passed
    static constexpr int kLongestPassword = 1024;        // bytes; longer ones are refused unhashed
    static constexpr int kMostWaiting = 512;             // checks queued at once

    // The list as stored: pairs separated by blanks. An entry without a name, without a hash, or
    // with a hash crypt(3) does not take, or whose cost asks for more than about a second a check
    // (bcrypt above 13, yescrypt above cost 8, SHA-crypt above a million rounds), is reported and
    // left out.
    static Users parseUsers(const QString& text);
    struct Credentials
    {
        QString name;
        QByteArray password;
    };
    // The name and password of an Authorization value ("Basic " and base64 of "name:password" in
    // UTF-8); none when it is not of that form, names no one, or holds an overlong password.
    static std::optional<Credentials> basicCredentials(std::string_view authorization);
    // A new yescrypt hash of that password, for the list; empty when the system cannot make one.
    static QByteArray hashPassword(const QString& password);
    // Whether password matches hash (crypt(3)); slow.
    static bool matches(const QByteArray& password, const QByteArray& hash);

    // threads: the pool's size (at least 1).
    explicit WebLogin(int threads);
    ~WebLogin();
    WebLogin(const WebLogin&) = delete;
    WebLogin& operator=(const WebLogin&) = delete;

    // Replaces the users; what was remembered is forgotten. None: no login is asked.
    void setUsers(QList<User> users);
    // Without a lock: asked on every request.
    bool required() const { return m_required.load(std::memory_order_acquire); }
    void setLockedOut(LockedOut told);

    // The header's value as sent ("Basic ..."), empty when absent. Allowed, Denied or Locked at
    // once, or Pending: then done gets the verdict later, on a pool thread.
    Verdict check(const QString& address, std::string_view authorization, Done done);
    // Returns once no check is queued or running (the server stops).
    void waitIdle();

private:
    struct Job
    {
        QString address;
        QByteArray key; // SHA-256 of the header
        QString name;
        QByteArray password;
        Done done;
    };
    struct Failures
    {
        std::chrono::steady_clock::time_point since;
        int count = 0;
        std::chrono::steady_clock::time_point lockedUntil;
    };

    void run();
    Verdict decide(const Job& job);
    // Under m_mutex: true when the address is locked out now.
    bool lockedLocked(const QString& address, std::chrono::steady_clock::time_point now);
    // Counts a failure; tells a new lockout.
    void failed(const QString& address);

    mutable std::mutex m_mutex;
    std::condition_variable m_wake;
    std::condition_variable m_idle;
    QList<User> m_users;
    quint64 m_generation = 0; // changes with the users
    std::atomic<bool> m_required{false};
    std::once_flag m_decoyMade;
    QByteArray m_decoy; // checked for an unknown name, so that it costs what a known one does
    QHash<QByteArray, std::chrono::steady_clock::time_point> m_passed;
    QHash<QString, Failures> m_failures;
    LockedOut m_lockedOut;
    std::deque<Job> m_jobs;
    int m_running = 0;
    bool m_stopping = false;
    std::vector<std::thread> m_threads;
};
