#pragma once

#include <QByteArray>
#include <QString>
#include <curl/curl.h>

// SFTP: the server's host key against the user's known_hosts. A key that file does not hold (or
// holds another one for the host) is refused and kept, so that the user may trust it. Lives as
// long as the handle it is installed on.
class SftpHostKeyCheck
{
public:
    SftpHostKeyCheck(const QString& host, int port);

    void install(CURL* handle);

    // The refused key as a known_hosts line, and its fingerprint as ssh shows it; empty when no
    // key was refused.
    const QString& line() const { return m_line; }
    const QString& fingerprint() const { return m_fingerprint; }
    // known_hosts holds another key for this host.
    bool changed() const { return m_changed; }

    // ~/.ssh/ of the user running the program.
    static QString sshFolder();
    // ~/.ssh/known_hosts.
    static QString knownHostsPath();
    // Appends one line to known_hosts (folder and file created private when missing). Throws
    // PixError naming the file.
    static void trust(const QString& knownHostsLine);

private:
    static int checkHostKey(CURL*, const curl_khkey*, const curl_khkey* found, curl_khmatch match, void* arg);

    QString m_hostSpec; // as known_hosts names the host
    QByteArray m_knownHosts;
    QString m_line;
    QString m_fingerprint;
    bool m_changed = false;
};
