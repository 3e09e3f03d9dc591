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
    QString version; // the announced version, possibly empty

    // Splits the bytes (Windows-1252) into lines at CR LF, LF or a lone CR.
    static UpdateAnswer parse(const QByteArray& bytes);
    // The value of the first entry of that name (letter case ignored), if there is one.
    std::optional<QString> value(const QString& name) const;
};
