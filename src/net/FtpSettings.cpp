/*
 * Copies the FTP section of Settings into one FtpSettings value and answers questions about it. It
 * tells whether the settings suffice for each protocol and gives the history's label. It also
 * converts between the protocol enum and its names and gives each protocol's default port.
 */
#include "net/FtpSettings.h"

#include "model/Settings.h"

FtpSettings FtpSettings::from(const Settings& settings)
{
    FtpSettings s;
    // An empty or unknown name becomes FTP.
    s.protocol = protocolFromName(settings.FtpProtocol);
    s.host = settings.FtpHost;
    s.port = settings.FtpPort;
    s.user = settings.FtpUser;
    s.password = settings.FtpPass;
    s.path = settings.FtpPath;
    s.passive = settings.FtpPassive;
    s.trustedCert = settings.FtpTrustedCert;
    s.safeReplace = settings.FtpSafeReplace;
    s.archivePath = settings.FtpArchivePath;
    // Endpoint, region and bucket are trimmed; host, user and path are taken as they stand.
    s.endpoint = settings.FtpEndpoint.trimmed();
    if (!settings.FtpRegion.trimmed().isEmpty()) // left empty: the default region signs
        s.region = settings.FtpRegion.trimmed();
    s.bucket = settings.FtpBucket.trimmed();
    s.pathStyle = settings.FtpPathStyle;
    // Cached no longer than until the next picture.
    s.cacheSeconds = settings.FtpCacheSeconds > 0 ? settings.FtpCacheSeconds : settings.Freq;
    s.publicRead = settings.FtpPublicRead;
    return s;
}

bool FtpSettings::isComplete() const
{
    // S3 needs no host but an endpoint, a bucket and an access key; neither branch asks for a
    // password.
    if (protocol == FtpProtocol::S3)
        return !endpoint.isEmpty() && !bucket.isEmpty() && !user.isEmpty();
    return !host.isEmpty() && !user.isEmpty();
}

QString FtpSettings::historyContext() const
{
    switch (protocol) {
    case FtpProtocol::S3:
        return QStringLiteral(" S3 : ");
    case FtpProtocol::WebDav:
        return QStringLiteral(" WebDAV : ");
    default:
        // FTP, FTPS and SFTP all share this label.
        return QStringLiteral(" FTP : ");
    }
}

QString FtpSettings::protocolName(FtpProtocol protocol)
{
    switch (protocol) {
    case FtpProtocol::Ftps:
        return QStringLiteral("FTPS");
    case FtpProtocol::Sftp:
        return QStringLiteral("SFTP");
    case FtpProtocol::S3:
        return QStringLiteral("S3");
    case FtpProtocol::WebDav:
        return QStringLiteral("WebDAV");
    // Ftp breaks to the shared return, which also answers any value outside the listed cases.
    case FtpProtocol::Ftp:
        break;
    }
    return QStringLiteral("FTP");
}

FtpProtocol FtpSettings::protocolFromName(const QString& name)
{
    const QString n = name.trimmed();
    // Trimmed and case-insensitive: " sftp " reads as SFTP.
    if (n.compare(QLatin1String("FTPS"), Qt::CaseInsensitive) == 0)
        return FtpProtocol::Ftps;
    if (n.compare(QLatin1String("SFTP"), Qt::CaseInsensitive) == 0)
        return FtpProtocol::Sftp;
    if (n.compare(QLatin1String("S3"), Qt::CaseInsensitive) == 0)
        return FtpProtocol::S3;
    if (n.compare(QLatin1String("WebDAV"), Qt::CaseInsensitive) == 0)
        return FtpProtocol::WebDav;
    return FtpProtocol::Ftp;
}

int FtpSettings::defaultPort(FtpProtocol protocol)
{
    switch (protocol) {
    case FtpProtocol::Sftp:
        return 22;
    case FtpProtocol::S3:
    case FtpProtocol::WebDav:
        return 443; // the URL's own port counts; this one only fills the dialog
    default:
        // FTP and FTPS share port 21.
        return 21;
    }
}
