#pragma once

#include <QString>
#include <QWidget>
#include <functional>
#include <optional>

class QLineEdit;
class QToolButton;

// A file-name edit with a browse button that opens a file (or folder) dialog. The dialog's title and filter
// are properties, so the language tables fill them ("filter" in the tables' form: description and
// pattern alternating, separated by "|"). exited() reports the focus leaving the edit for another
// control of the same window.
class FilenameEdit : public QWidget
{
    Q_OBJECT
    Q_PROPERTY(QString dialogTitle READ dialogTitle WRITE setDialogTitle)
    Q_PROPERTY(QString filter READ filter WRITE setFilter)
public:
    explicit FilenameEdit(QWidget* parent = nullptr);

    QString text() const;
    void setText(const QString& text);
    QString dialogTitle() const { return m_dialogTitle; }
    void setDialogTitle(const QString& title) { m_dialogTitle = title; }
    QString filter() const { return m_filter; }
    void setFilter(const QString& filter) { m_filter = filter; }
    QString initialDir() const { return m_initialDir; }
    void setInitialDir(const QString& dir) { m_initialDir = dir; }
    QString defaultExt() const { return m_defaultExt; }
    // Without the dot: "jpg".
    void setDefaultExt(const QString& ext) { m_defaultExt = ext; }
    // The browse button chooses a folder instead of a file.
    bool folderMode() const { return m_folderMode; }
    void setFolderMode(bool folders) { m_folderMode = folders; }
    // Turns the chosen path into the text the edit takes; by default the path itself.
    void setAfterDialog(std::function<QString(const QString& chosen)> afterDialog)
    {
        m_afterDialog = std::move(afterDialog);
    }

    QLineEdit* lineEdit() const { return m_edit; }
    QToolButton* button() const { return m_button; }

    // The filter of the tables' form as the file dialog takes it: "JPEG (*.jpg);;Tous (*.jpg *.bmp)".
    static QString dialogFilter(const QString& filter);

    // Opens the file dialog; a chosen file goes through the after-dialog step into the edit.
    void browse();
    // Seam for tests: the next browse() chooses this path at once (empty: cancelled).
    static void setNextAnswer(const QString& path);

signals:
    void textChanged(const QString& text);
    void exited();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    QLineEdit* m_edit;
    QToolButton* m_button;
    QString m_dialogTitle;
    QString m_filter;
    QString m_initialDir;
    QString m_defaultExt;
    bool m_folderMode = false;
    std::function<QString(const QString&)> m_afterDialog;
};
