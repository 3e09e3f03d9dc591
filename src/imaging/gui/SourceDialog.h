#pragma once

#include "imaging/CameraView.h"

#include <QDialog>
#include <QHash>
#include <functional>

class QCheckBox;
class QSlider;
class QSpinBox;

// The source settings of a capture device (brightness, contrast, ...): every change reaches the
// device at once; "Défaut" puts the device's defaults back; Annuler restores what was there.
class SourceDialog : public QDialog
{
    Q_OBJECT
public:
    SourceDialog(CameraView& device, QWidget* parent = nullptr);

    // Shows the dialog modally; true when closed with OK. Where nobody can answer (the offscreen
    // platform) and no next answer is set, nothing is opened and false comes back.
    static bool run(QWidget* parent, CameraView& device, const std::function<void(QDialog*)>& prepare = {});
    // Seam for tests: the next run() opens the dialog and hands it to script instead of waiting;
    // a dialog the script leaves open is cancelled.
    static void setNextAnswer(std::function<void(SourceDialog&)> script);

    void reject() override;

private:
    void resetDefaults();
    void setValue(quint32 id, int value);

    CameraView& m_camera;
    QList<CaptureControl> m_original;
    QHash<quint32, QSlider*> m_sliders;
    QHash<quint32, QSpinBox*> m_spins;
    QHash<quint32, QCheckBox*> m_checks;
};
