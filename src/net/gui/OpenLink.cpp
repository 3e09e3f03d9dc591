/*
 * TolerantMode lets QUrl accept hand-typed addresses before the desktop opens them.
 */
#include "net/gui/OpenLink.h"

#include <QDesktopServices>
#include <QUrl>

bool OpenLink(const QString& address)
{
    return QDesktopServices::openUrl(QUrl(address, QUrl::TolerantMode));
}
