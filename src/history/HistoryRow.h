#pragma once

#include <QList>
#include <QMetaType>
#include <QString>

// One entry as the history window shows it; serial numbers every line ever added, oldest first.
struct HistoryRow
{
    QString time;
    QString message;
    QString details;
    quint64 serial = 0;
};

using HistoryRows = QList<HistoryRow>;
Q_DECLARE_METATYPE(HistoryRow)
