#pragma once

#include <QByteArray>
#include <QString>
#include <atomic>
#include <functional>

#include "net/Reach.h"

// One blocking fetch of the version page, run on a worker thread: one read of at most
// kMaxAnswer bytes of the body, redirects followed, the system's proxy settings (the usual
// *_proxy variables) honoured. Only http and https addresses are fetched, the first one and
// every redirect.
namespace UpdateFetch {

constexpr int kMaxAnswer = 2048;

struct Result
{
    QString error;     // empty, or the text the user reads
    QByteArray answer; // the first bytes of the body
    bool aborted = false;
};

// Prepares the HTTP library; call once on the main thread before the first fetch.
void initialise();

// Whether the address is one the check may fetch: http or https, with a host.
bool isWebAddress(const QString& url);

// Never throws. A failure to connect, a transfer error or an HTTP error status gives
// Msg("NetError"), a blank line and the library's description; a server silent for 30 s, the
// same with ErrNoAnswer. `abort` ends the transfer early;
// the result is then marked aborted. Hosts mayReach refuses (as written in an address, or as
// connected to) fail as a name that does not resolve.
Result fetch(const QString& url, const std::atomic_bool& abort,
             const std::function<bool(const QString&)>& mayReach = Reach::systemAllows);

} // namespace UpdateFetch
