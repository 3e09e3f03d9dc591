#include "net/FtpSettings.h"

#include "model/Settings.h"

FtpSettings FtpSettings::from(const Settings& settings)
{
    FtpSettings s;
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
    return s;
}

QString FtpSettings::protocolName(FtpProtocol protocol)
{
    switch (protocol) {
    case FtpProtocol::Ftps:
        return QStringLiteral("FTPS");
    case FtpProtocol::Sftp:
        return QStringLiteral("SFTP");
    case FtpProtocol::Ftp:
        break;
    }
    return QStringLiteral("FTP");
}

FtpProtocol FtpSettings::protocolFromName(const QString& name)
{
    const QString n = name.trimmed();
    if (n.compare(QLatin1String("FTPS"), Qt::CaseInsensitive) == 0)
        return FtpProtocol::Ftps;
    if (n.compare(QLatin1String("SFTP"), Qt::CaseInsensitive) == 0)
        return FtpProtocol::Sftp;
    return FtpProtocol::Ftp;
}

int FtpSettings::defaultPort(FtpProtocol protocol)
{
    return protocol == FtpProtocol::Sftp ? 22 : 21;
}
