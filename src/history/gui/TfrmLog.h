#pragma once

#include "history/HistoryRow.h"

#include <QPointer>
#include <QWidget>

class HistoryLog;
class QTreeWidget;

// The history window: one row per history line, newest at the bottom. The main window docks it
// into one of its panels; this class only knows the panel it belongs in (DockPanel).
class TfrmLog : public QWidget
{
    Q_OBJECT
public:
    // Shows log, which outlives the window.
    explicit TfrmLog(HistoryLog& log, QWidget* parent = nullptr);

    QTreeWidget* Liste() const { return m_liste; }

    QWidget* dockPanel() const { return m_dockPanel; }
    void setDockPanel(QWidget* panel) { m_dockPanel = panel; }

    // One line per known web client, or empty when there is none. Looks the hosts up now.
    QString clientSummaryText() const;

public slots:
    // Rebuilds every row from the history lines.
    void refill();
    // The client summary in an information box; nothing when no client is known.
    void ListeDblClick();

signals:
    // The window was closed (by the user or by code) and is now hidden.
    void closed();

protected:
    void showEvent(QShowEvent* event) override;
    void closeEvent(QCloseEvent* event) override;
    void hideEvent(QHideEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void addRow(const QString& time, const QString& message, const QString& details, bool select);
    void onRowsAdded(const HistoryRows& rows);
    // The first two columns to their content (all of it with refit, else only growing), the
    // messages narrower where the details would not show, then the last one.
    void fitColumns(bool refit);
    void giveWayToDetails();
    void fitLastColumn();
    int contentWidth(int column);

    HistoryLog* m_logData;
    QTreeWidget* m_liste;
    QPointer<QWidget> m_dockPanel;
    quint64 m_shownSerial = 0; // newest line the list holds, so a late row is not added twice
    bool m_closing = false;
    bool m_fitting = false; // columns being sized by us, not by the user's drag
    bool m_messagesGaveWay = false; // the messages' column narrowed for the details
};
