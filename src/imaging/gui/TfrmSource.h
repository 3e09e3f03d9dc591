#pragma once

#include <QDialog>
#include <QStringList>
#include <functional>

class QLabel;
class QListWidget;
class QPushButton;

// The video-source dialog: lists the capture sources and lets the user pick one.
class TfrmSource : public QDialog
{
    Q_OBJECT
public:
    explicit TfrmSource(QWidget* parent = nullptr);

    // Fills the list and selects the entry at index (none for -1).
    void setDrivers(const QStringList& descriptions, int index);
    // The selected position, or -1.
    int selectedIndex() const;

    // Rows the list shows for a number of entries: at least 2, at most 10.
    static int listRows(int entries);

    // Shows the dialog modally; prepare (e.g. the translation) runs before it opens. Returns the
    // chosen position, or -1 when the dialog was cancelled. Where nobody can answer (the offscreen
    // platform) and no next answer is set, nothing is opened and -1 comes back.
    static int choose(QWidget* parent, const QStringList& descriptions, int index,
                      const std::function<void(QDialog*)>& prepare = {});
    // Seam for tests: the next choose() opens the dialog, picks this row and presses OK (or
    // presses Annuler for -1), without waiting for a person.
    static void setNextAnswer(int row);

protected:
    void showEvent(QShowEvent* event) override;

private:
    void FormShow();
    void ListeClick();
    void ListeDblClick();
    int itemHeight();

    QLabel* m_sourcesLabel;
    QListWidget* Liste;
    QPushButton* btnOK;
    QPushButton* btnAnnuler;
};
