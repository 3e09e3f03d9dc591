/*
 * Builds one row per control the capture device reports: a check box for a boolean control, or a
 * slider and a spin box kept in step for any other. Every change goes to the device at once
 * through setValue, so the picture follows the dialog live. Défaut applies each control's default
 * value. reject writes back every value that differs from the snapshot taken at construction. run
 * builds the dialog, lets the caller prepare it and runs it through RunScriptedDialog with any
 * one-shot test script; it returns true only when the dialog was accepted and still exists.
 */
#include "imaging/gui/SourceDialog.h"

#include "platform/gui/ScriptedDialog.h"

#include "imaging/gui/DialogButtons.h"

#include <QCheckBox>
#include <QGridLayout>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <QSignalBlocker>
#include <QSlider>
#include <QSpinBox>
#include <QVBoxLayout>
#include <optional>

namespace {
// A one-shot script for the next run(), consumed by std::exchange there.
std::function<void(SourceDialog&)> s_nextAnswer;
constexpr int kBorder = 5;
} // namespace

SourceDialog::SourceDialog(CameraView& device, QWidget* parent)
    : QDialog(parent), m_camera(device), m_original(device.controls())
{
    setObjectName(QStringLiteral("dlgSourceVideo"));
    setWindowTitle(QStringLiteral("Réglage de l'image"));

    auto* grid = new QGridLayout;
    int row = 0;
    // m_original is the snapshot taken in the initialiser, before any widget can change the
    // device; reject and resetDefaults both use it.
    for (const CaptureControl& c : m_original) {
        // Widget names carry the id in hexadecimal: id 255 gives "ff", and so names like "tb_ff"
        // and "se_ff".
        const QString key = QString::number(c.id, 16);
        if (c.isBoolean) {
            auto* check = new QCheckBox(c.name, this);
            check->setObjectName(QStringLiteral("cb_") + key);
            check->setChecked(c.value != 0);
            grid->addWidget(check, row, 0, 1, 3);
            m_checks.insert(c.id, check);
            const quint32 id = c.id;
            // A checked box sends 1 and an unchecked one sends 0 to the device.
            connect(check, &QCheckBox::toggled, this, [this, id](bool on) { setValue(id, on ? 1 : 0); });
        } else {
            auto* label = new QLabel(c.name + QStringLiteral(" :"), this);
            label->setObjectName(QStringLiteral("lbl_") + key);
            auto* slider = new QSlider(Qt::Horizontal, this);
            slider->setObjectName(QStringLiteral("tb_") + key);
            slider->setRange(c.minimum, c.maximum);
            slider->setSingleStep(c.step);
            // The page step is a tenth of the range but never below the step: 0..255 with step 1
            // gives 25.
            slider->setPageStep(std::max(c.step, (c.maximum - c.minimum) / 10));
            slider->setValue(c.value);
            slider->setMinimumWidth(200);
            auto* spin = new QSpinBox(this);
            spin->setObjectName(QStringLiteral("se_") + key);
            spin->setRange(c.minimum, c.maximum);
            spin->setSingleStep(c.step);
            spin->setValue(c.value);
            label->setBuddy(slider);
            grid->addWidget(label, row, 0);
            grid->addWidget(slider, row, 1);
            grid->addWidget(spin, row, 2);
            m_sliders.insert(c.id, slider);
            m_spins.insert(c.id, spin);
            const quint32 id = c.id;
            connect(slider, &QSlider::valueChanged, this, [this, id](int v) { setValue(id, v); });
            connect(spin, &QSpinBox::valueChanged, this, [this, id](int v) { setValue(id, v); });
        }
        ++row;
    }
    // A device without controls shows a single label in row 0, and Défaut is disabled.
    if (m_original.isEmpty()) {
        auto* none = new QLabel(QStringLiteral("Aucun réglage disponible."), this);
        none->setObjectName(QStringLiteral("lblAucun"));
        grid->addWidget(none, 0, 0);
    }

    auto* btnDefaut = new QPushButton(QStringLiteral("Défaut"), this);
    btnDefaut->setObjectName(QStringLiteral("btnDefaut"));
    btnDefaut->setEnabled(!m_original.isEmpty());
    // When Défaut has the focus it must not become the default button, so Enter still presses OK.
    btnDefaut->setAutoDefault(false);
    connect(btnDefaut, &QPushButton::clicked, this, &SourceDialog::resetDefaults);
    const DialogButtons buttons = DialogButtons::make(this, btnDefaut);

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(kBorder, kBorder, kBorder, kBorder);
    layout->setSizeConstraint(QLayout::SetFixedSize);
    layout->addLayout(grid);
    layout->addLayout(buttons.row);
}

void SourceDialog::setValue(quint32 id, int value)
{
    // Keep the slider and the spin box of a control together without echoing back.
    if (QSlider* slider = m_sliders.value(id)) {
        // Without the blocker, the slider's valueChanged would call setValue again and send the
        // value to the device twice.
        const QSignalBlocker block(slider);
        slider->setValue(value);
    }
    if (QSpinBox* spin = m_spins.value(id)) {
        const QSignalBlocker block(spin);
        spin->setValue(value);
    }
    // The value goes to the device on each change, so a slider drag sends every step.
    m_camera.setControl(id, value);
}

void SourceDialog::resetDefaults()
{
    for (const CaptureControl& c : m_original) {
        // setValue does not touch check boxes, so each one is set here; the blocker keeps toggled
        // from sending a second setControl.
        if (QCheckBox* check = m_checks.value(c.id)) {
            const QSignalBlocker block(check);
            check->setChecked(c.defaultValue != 0);
        }
        setValue(c.id, c.defaultValue);
    }
}

void SourceDialog::reject()
{
    // Only controls still reported whose value has changed are written back, and each at most
    // once.
    const QList<CaptureControl> now = m_camera.controls();
    for (const CaptureControl& c : m_original) {
        for (const CaptureControl& n : now)
            if (n.id == c.id && n.value != c.value)
                m_camera.setControl(c.id, c.value);
    }
    QDialog::reject();
}

void SourceDialog::setNextAnswer(std::function<void(SourceDialog&)> script)
{
    s_nextAnswer = std::move(script);
}

bool SourceDialog::run(QWidget* parent, CameraView& device, const std::function<void(QDialog*)>& prepare)
{
    const std::function<void(SourceDialog&)> script = std::exchange(s_nextAnswer, nullptr);
    if (!script && QGuiApplication::platformName() == QLatin1String("offscreen"))
        return false;
    QPointer<SourceDialog> dlg = new SourceDialog(device, parent);
    if (prepare)
        prepare(dlg);
    // The result is computed before the QPointer is checked, because the dialog may be gone by
    // now.
    const bool accepted = RunScriptedDialog(dlg, script) == QDialog::Accepted;
    // A dialog deleted while it ran counts as not accepted and is not deleted a second time.
    if (!dlg)
        return false;
    delete dlg;
    return accepted;
}
