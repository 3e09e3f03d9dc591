#pragma once

#include "model/Settings.h"

#include <QDateTime>
#include <QString>
#include <functional>

// The settings the update check reads and writes, reached through three calls so that whoever
// owns the settings decides how a change is committed.
struct UpdateSettingsAccess
{
    std::function<QString()> urlUpdate;
    std::function<void(const QString&)> setUrlUpdate;
    std::function<void(const QDateTime&)> setLastCheck;

    // Straight onto a Settings record that outlives the check.
    static UpdateSettingsAccess of(Settings* settings)
    {
        return {[settings] { return settings->UrlUpdate; },
                [settings](const QString& url) { settings->UrlUpdate = url; },
                [settings](const QDateTime& when) { settings->LastCheck = when; }};
    }
};
