#pragma once

#include <QString>

// The tray icon's states. Their names are the icons' resource names, which the tray hands on
// and tests read back.
enum class TrayIcon { On, Off, Red };

inline QString trayIconName(TrayIcon icon)
{
    switch (icon) {
    case TrayIcon::On:
        return QStringLiteral("IconON");
    case TrayIcon::Off:
        return QStringLiteral("IconOFF");
    case TrayIcon::Red:
        return QStringLiteral("IconRED");
    }
    return {};
}
