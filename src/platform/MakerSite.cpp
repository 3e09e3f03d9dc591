/*
 * Builds each of the maker's addresses by appending a fixed path and query to the site address
 * compiled in.
 */
#include "platform/MakerSite.h"

#include "BuildConfig.h"

QString MakerSite::site()
{
    return QStringLiteral(PIXAMOOR_SITE);
}

QString MakerSite::versionPage()
{
    return site() + QStringLiteral("/versions.php?soft=pixamoor");
}

QString MakerSite::downloadPage()
{
    return site() + QStringLiteral("/download.php?soft=pixamoor");
}

QString MakerSite::contactPage()
{
    return site() + QStringLiteral("/contact.php?soft=pixamoor&version=");
}

QString MakerSite::donationTemplate()
{
    return site() + QStringLiteral("/donate.php?soft=pixamoor&lang=[LANG]");
}

QString MakerSite::donationLink(const QString& languageCode)
{
    QString link = donationTemplate();
    const QString placeholder = QStringLiteral("[LANG]");
    // Only the first "[LANG]" is replaced. When the template has none, it comes back unchanged.
    const qsizetype at = link.indexOf(placeholder);
    if (at >= 0)
        link.replace(at, placeholder.size(), languageCode);
    return link;
}
