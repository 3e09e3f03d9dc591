#pragma once

#include <QString>
#include <QStringList>

// The certificate the web server uses when none is given: EC P-256, valid two years, naming the
// host's names and addresses, localhost, 127.0.0.1 and ::1. Made once in a folder and used again
// at later starts; made anew only when missing, unreadable, mismatched or expired. The key file
// is private to the user from its first byte, and both files appear whole or not at all.
namespace SelfSignedCertificate {
inline constexpr const char* kCertificateName = "https-cert.pem";
inline constexpr const char* kKeyName = "https-key.pem";
inline constexpr int kValidDays = 730;

struct Files
{
    QString certificate;
    QString key;
    bool made = false; // this call wrote them
};

// folder ends with '/'. Throws PixError (HttpsKeys) when they cannot be made.
Files ensure(const QString& folder);
// The names the certificate covers: DNS names, then addresses.
QStringList subjectNames();
} // namespace SelfSignedCertificate
