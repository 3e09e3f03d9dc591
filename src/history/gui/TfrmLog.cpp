#include "history/gui/TfrmLog.h"

#include "history/HistoryLog.h"
#include "intl/Language.h"
#include "platform/RegionalFormat.h"
#include "platform/gui/MessageBoxes.h"

#include <QCloseEvent>
#include <QHeaderView>
#include <QScopedValueRollback>
#include <QScrollBar>
#include <QShowEvent>
#include <QTreeWidget>
#include <QVBoxLayout>
#include <algorithm>

TfrmLog::TfrmLog(HistoryLog& log, QWidget* parent)
    : QWidget(parent, parent ? Qt::Widget : Qt::Tool), m_logData(&log)
{
    setObjectName(QStringLiteral("frmLog"));
    setWindowTitle(QStringLiteral("Historique"));
    resize(556, 356);

    m_liste = new QTreeWidget(this);
    m_liste->setObjectName(QStringLiteral("Liste"));
    m_liste->setColumnCount(3);
    m_liste->setHeaderLabels(
        {QStringLiteral("Date et Heure"), QStringLiteral("Message"), QStringLiteral("Complément")});
    m_liste->setRootIsDecorated(false);
    m_liste->setUniformRowHeights(true);
    m_liste->setSelectionMode(QAbstractItemView::SingleSelection);
    m_liste->setSortingEnabled(false);
    m_liste->setToolTip(QString());
    QHeaderView* header = m_liste->header();
    header->setSectionsClickable(false);
    header->setSectionsMovable(false);
    header->setStretchLastSection(false);
    // The design's width holds a time stamp in its font; ours may be wider, so fit one.
    const QString sample = RegionalFormat::dateTimeText(QDateTime(QDate(2000, 12, 28), QTime(23, 58, 58)));
    m_liste->setColumnWidth(0, std::max(115, m_liste->fontMetrics().horizontalAdvance(sample) + 14));
    m_liste->setColumnWidth(1, 283);
    m_liste->setColumnWidth(2, 136);

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(m_liste);

    m_liste->installEventFilter(this);
    m_liste->viewport()->installEventFilter(this);
    // Dragging a divider of the first two columns gives the rest to the last one.
    connect(header, &QHeaderView::sectionResized, this, [this](int logicalIndex, int, int) {
        if (logicalIndex < 2 && !m_fitting) {
            m_messagesGaveWay = false; // the user's width stays
            fitLastColumn();
        }
    });
    connect(m_logData, &HistoryLog::rowsAdded, this, &TfrmLog::onRowsAdded);
}

void TfrmLog::addRow(const QString& time, const QString& message, const QString& details, bool select)
{
    if (m_logData->useLimit() && m_liste->topLevelItemCount() > m_logData->limitSize())
        delete m_liste->takeTopLevelItem(0);
    auto* item = new QTreeWidgetItem(m_liste, {time, message, details});
    // A message or details cut short to fit a narrow panel are read whole in their hint.
    item->setToolTip(1, message);
    item->setToolTip(2, details);
    if (select) {
        m_liste->setCurrentItem(item);
        m_liste->scrollToItem(item);
    }
}

void TfrmLog::onRowsAdded(const HistoryRows& rows)
{
    // While hidden the list is left alone: showing it refills it.
    if (isHidden() || rows.isEmpty() || rows.last().serial <= m_shownSerial)
        return;
    m_liste->setUpdatesEnabled(false);
    for (const HistoryRow& row : rows) {
        if (row.serial <= m_shownSerial)
            continue;
        m_shownSerial = row.serial;
        addRow(row.time, row.message, row.details, false);
    }
    QTreeWidgetItem* last = m_liste->topLevelItem(m_liste->topLevelItemCount() - 1);
    m_liste->setCurrentItem(last);
    m_liste->scrollToItem(last);
    fitColumns(false);
    m_liste->setUpdatesEnabled(true);
}

void TfrmLog::refill()
{
    const HistoryLog::Snapshot snapshot = m_logData->snapshot();
    m_liste->clear();
    m_liste->setUpdatesEnabled(false);
    // Updates come back on however the loop ends.
    struct Resume
    {
        QTreeWidget* list;
        ~Resume() { list->setUpdatesEnabled(true); }
    } resume{m_liste};
    for (const QString& line : snapshot.lines) {
        const QStringList fields = HistoryLog::splitLine(line);
        addRow(fields.at(0), fields.at(1), fields.at(2), false);
    }
    m_shownSerial = snapshot.lastSerial;
    if (const int count = m_liste->topLevelItemCount()) {
        QTreeWidgetItem* last = m_liste->topLevelItem(count - 1);
        m_liste->setCurrentItem(last);
        m_liste->scrollToItem(last);
    }
    fitColumns(true);
}

void TfrmLog::fitColumns(bool refit)
{
    // The time stamps and the messages as wide as they are; new rows only ever widen a column, so
    // a divider the user dragged stays where it is until the next refill.
    {
        const QScopedValueRollback fitting(m_fitting, true);
        for (int column : {0, 1}) {
            const int before = m_liste->columnWidth(column);
            const int wanted = contentWidth(column);
            m_liste->setColumnWidth(column, refit ? wanted : std::max(before, wanted));
        }
    }
    giveWayToDetails();
    fitLastColumn();
}

void TfrmLog::giveWayToDetails()
{
    // In a panel too narrow for all three columns (the vertical layout's), the messages give
    // way, down to their title, so that the details are not pushed out of sight; the hints hold
    // the whole texts.
    const QScopedValueRollback fitting(m_fitting, true);
    if (m_messagesGaveWay) {
        m_liste->setColumnWidth(1, contentWidth(1)); // as wide as they are again, where they fit
        m_messagesGaveWay = false;
    }
    const int room = m_liste->viewport()->width() - m_liste->columnWidth(0) - contentWidth(2);
    if (m_liste->columnWidth(1) <= room)
        return;
    m_liste->setColumnWidth(1, std::max(room, m_liste->header()->sectionSizeHint(1)));
    m_messagesGaveWay = true;
}

int TfrmLog::contentWidth(int column)
{
    // The view's measure of the title and the rows (only Qt's resize gives it to us).
    const int before = m_liste->columnWidth(column);
    m_liste->resizeColumnToContents(column);
    const int wanted = m_liste->columnWidth(column);
    m_liste->setColumnWidth(column, before);
    return wanted;
}

QString TfrmLog::clientSummaryText() const
{
    QString text;
    for (const auto& [address, record] : m_logData->clients()) {
        text += Msg(QStringLiteral("NbAcces")) + u' ' + QString::number(record.AccessCount) + u'\t' +
                Msg(QStringLiteral("LastLogAcces")) + QStringLiteral(" : ") + record.LastAccess + u'\t' +
                address + QStringLiteral("\t(") + m_logData->lookupHost(address) + QStringLiteral(")\r\n");
    }
    return text;
}

void TfrmLog::ListeDblClick()
{
    const QString text = clientSummaryText();
    if (!text.isEmpty())
        MessageBoxes::information(this, text);
}

void TfrmLog::fitLastColumn()
{
    // The details take what the first two columns leave of the rows' width (less a vertical
    // scroll bar only while one shows), and never less than they need.
    const int rest = m_liste->viewport()->width() - m_liste->columnWidth(0) - m_liste->columnWidth(1);
    const QScopedValueRollback fitting(m_fitting, true);
    m_liste->setColumnWidth(2, std::max({0, rest, contentWidth(2)}));
}

void TfrmLog::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    if (!event->spontaneous())
        refill();
}

void TfrmLog::closeEvent(QCloseEvent* event)
{
    QWidget::closeEvent(event);
    // The main window wants to see the window already hidden: tell it from hideEvent.
    m_closing = event->isAccepted();
}

void TfrmLog::hideEvent(QHideEvent* event)
{
    QWidget::hideEvent(event);
    if (m_closing) {
        m_closing = false;
        emit closed();
    }
}

bool TfrmLog::eventFilter(QObject* watched, QEvent* event)
{
    // The list sees every event first; we only look.
    // The rows' width changes with the list's and as a vertical scroll bar comes and goes.
    if (watched == m_liste->viewport() && event->type() == QEvent::Resize) {
        giveWayToDetails();
        fitLastColumn();
    } else if (watched == m_liste->viewport() && event->type() == QEvent::MouseButtonDblClick)
        ListeDblClick();
    return QWidget::eventFilter(watched, event);
}
