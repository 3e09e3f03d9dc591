#pragma once

#include <QDateTime>
#include <QMetaType>
#include <QString>

// How one update check ended, for the window to show.
struct UpdateOutcome
{
    enum class Kind {
        Failed,       // errorText for the error box; LastCheck unchanged
        Empty,        // nothing answered: nothing to show, LastCheck unchanged
        Moved,        // the check moved to url: store it as UrlUpdate and check again at once, not silent
        NewVersion,   // version is newer than the running one: offer the download page
        NoNewVersion, // tell the user, unless the check is silent
    };
    Kind kind = Kind::Empty;
    bool silent = false;
    QString errorText;
    QString url;
    QString refusedUrl;  // a URL entry that is no web address: ignored, for the history
    QString version;     // the announced version (NewVersion, NoNewVersion)
    QDateTime checkedAt; // the new LastCheck; valid when an answer arrived
};

Q_DECLARE_METATYPE(UpdateOutcome)
