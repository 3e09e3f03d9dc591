#pragma once

#include <QDialog>

class Publisher;
class QDateEdit;
class QLabel;
class QProgressBar;
class QPushButton;

// "Make a timelapse...": the days to make (one, or a range), the progress of the video being
// made, and Cancel. The core makes the videos; this window only asks and shows, so it may close
// while they are made.
class TimelapseDialog : public QDialog
{
    Q_OBJECT
public:
    explicit TimelapseDialog(Publisher& core, QWidget* parent = nullptr);

    void btnMakeClick();
    void btnCancelClick();

private:
    void showProgress(int percent);

    Publisher& m_core;
    QDateEdit* m_first = nullptr;
    QDateEdit* m_last = nullptr;
    QProgressBar* m_progress = nullptr;
    QLabel* m_status = nullptr;
    QPushButton* m_make = nullptr;
    QPushButton* m_cancel = nullptr;
};
