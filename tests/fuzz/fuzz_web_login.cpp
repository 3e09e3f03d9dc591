// The web server's login as the outside gives it: an Authorization header (first line of the
// input) and the Users list of the settings (the rest). The Base64 of the password vault must give
// back what it was given, and read nothing but its own alphabet.
#include "FuzzSetup.h"

#include "model/Base64.h"
#include "net/WebLogin.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    Fuzz::setUp();
    Fuzz::Input input(data, size);
    const QByteArray authorization = input.until('\n');
    const QByteArray users = input.rest();

    if (const auto credentials = WebLogin::basicCredentials(authorization.toStdString())) {
        Fuzz::check(!credentials->name.isEmpty() &&
                        credentials->password.size() <= WebLogin::kLongestPassword,
                    "credentials that are none", authorization);
    }

    const WebLogin::Users parsed = WebLogin::parseUsers(QString::fromUtf8(users));
    for (const WebLogin::User& user : parsed.users) {
        Fuzz::check(!user.name.isEmpty() && !user.hash.isEmpty(), "a user without a name or a hash", users);
        Fuzz::check(!user.name.contains(u':') && !user.name.contains(u' '), "a name holds a separator",
                    users);
    }

    // The vault's Base64: every text of bytes comes back, and a text that decodes is canonical
    // in length.
    Fuzz::check(Base64::decode(Base64::encode(users)) == users, "bytes do not come back", users);
    const QString text = QString::fromLatin1(authorization);
    const QByteArray decoded = Base64::decode(text);
    if (!decoded.isEmpty()) {
        Fuzz::check(Base64::encode(decoded).size() == text.size(), "a decoded text of another length",
                    authorization);
        Fuzz::check(QByteArray::fromBase64(authorization) == decoded, "Base64 read unlike the standard",
                    authorization);
    }
    return 0;
}
