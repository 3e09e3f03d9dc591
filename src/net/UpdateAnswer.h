#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>
#include <optional>

// What the maker's version page answered. Either one line, the newest version; or lines
// "name=value" where SizeFTP holds the newest version and URL, when present, the address of
// future checks with "_soft_" standing for the product's lower-case name.
struct UpdateAnswer
{
    QStringList lines;
    bool hasUrl = false;
    QString url;     // the URL entry with "_soft_" replaced
    QString version; // the announced version, empty when the answer names none (see isVersion)

    // Splits the bytes (Windows-1252) into lines at CR LF, LF or a lone CR.
    static UpdateAnswer parse(const QByteArray& bytes);
    // A dotted number of at most four parts of at most 9 digits each ("0.9.2.0"); an HTML page
    // or a run of thousands of digits is no version.
    static bool isVersion(const QString& text);
    // The value of the first entry of that name (letter case ignored), if there is one.
    std::optional<QString> value(const QString& name) const;
};
