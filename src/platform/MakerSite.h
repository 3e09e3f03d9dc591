#pragma once

#include <QString>

// Every address of the maker's web site, built from the one site address set at build time
// (the CMake cache variable PIXAMOOR_SITE).
namespace MakerSite {
// The site itself, as the About box shows it.
QString site();
// Where the update check asks for the newest version (the built-in UrlUpdate).
QString versionPage();
// Where a newer version is downloaded.
QString downloadPage();
// The contact page with its query up to the version value ("...&version=").
QString contactPage();
// The donation address with "[LANG]" where the language code goes.
QString donationTemplate();
// The donation template with its first "[LANG]" replaced by the language code.
QString donationLink(const QString& languageCode);
} // namespace MakerSite
