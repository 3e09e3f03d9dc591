#pragma once

#include "imaging/CameraView.h"

#include <QDialog>
#include <QSize>
#include <functional>

class QListWidget;
class QPushButton;

// The picture size of a capture device, chosen among the sizes it offers.
class FormatDialog : public QDialog
{
    Q_OBJECT
public:
    FormatDialog(const QList<QSize>& sizes, QSize current, QWidget* parent = nullptr);

    // The selected size, or an invalid size.
    QSize selectedSize() const;

    // Shows the dialog modally and on OK sets the chosen size on the device (which throws
    // PixError when it cannot); returns the device's new size, or an invalid size when cancelled.
    // Where nobody can answer (the offscreen platform) and no next answer is set, nothing is
    // opened and an invalid size comes back.
    static QSize run(QWidget* parent, CameraView& device, const std::function<void(QDialog*)>& prepare = {});
    // Seam for tests: the next run() picks this size and presses OK; an invalid size, or one the
    // device does not offer, presses Annuler.
    static void setNextAnswer(QSize size);

private:
    void updateOk();

    QList<QSize> m_sizes;
    QListWidget* lstTailles;
    QPushButton* btnOK;
    QPushButton* btnAnnuler;
};
