/*
 * Lists the frame sizes a device offers and keeps OK enabled only while one of them is selected.
 * run takes any one-shot test answer, builds the dialog and lets the caller adjust it. It hands
 * the dialog to DialogButtons::runList, then reads the result and the selection before deleting
 * the dialog. Only an accepted, valid size is set on the device, and the device's own size is
 * returned afterwards.
 */
#include "imaging/gui/FormatDialog.h"

#include "imaging/gui/DialogButtons.h"

#include <QGuiApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QListWidget>
#include <QPointer>
#include <QPushButton>
#include <QVBoxLayout>
#include <optional>

namespace {
// A one-shot answer for the next run(), consumed by std::exchange there.
std::optional<QSize> s_nextAnswer;
constexpr int kBorder = 5;
} // namespace

FormatDialog::FormatDialog(const QList<QSize>& sizes, QSize current, QWidget* parent)
    : QDialog(parent), m_sizes(sizes)
{
    setObjectName(QStringLiteral("dlgFormatVideo"));
    setWindowTitle(QStringLiteral("Format vidéo"));

    auto* label = new QLabel(QStringLiteral("Taille de l'image :"), this);
    label->setObjectName(QStringLiteral("lblTaille"));
    lstTailles = new QListWidget(this);
    lstTailles->setObjectName(QStringLiteral("lstTailles"));
    // Row i shows m_sizes[i], such as "640 × 480", so a row number indexes m_sizes directly.
    for (const QSize& s : m_sizes)
        lstTailles->addItem(QStringLiteral("%1 × %2").arg(s.width()).arg(s.height()));
    // A current size the device does not list gives -1, which leaves no row current and OK
    // disabled.
    lstTailles->setCurrentRow(int(m_sizes.indexOf(current)));
    label->setBuddy(lstTailles);
    const DialogButtons buttons = DialogButtons::make(this);
    btnOK = buttons.btnOK;
    btnAnnuler = buttons.btnAnnuler;
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(kBorder, kBorder, kBorder, kBorder);
    layout->addWidget(label);
    layout->addWidget(lstTailles);
    layout->addLayout(buttons.row);

    connect(lstTailles, &QListWidget::itemSelectionChanged, this, &FormatDialog::updateOk);
    connect(lstTailles, &QListWidget::itemDoubleClicked, this, &QDialog::accept);
    updateOk();
}

QSize FormatDialog::selectedSize() const
{
    const int row = lstTailles->currentRow();
    // A current row can remain after its selection is cleared, so the item must also be selected.
    return lstTailles->currentItem() && lstTailles->currentItem()->isSelected() && row >= 0 &&
                   row < m_sizes.size()
               ? m_sizes.at(row)
               : QSize();
}

void FormatDialog::updateOk()
{
    btnOK->setEnabled(selectedSize().isValid());
}

void FormatDialog::setNextAnswer(QSize size)
{
    s_nextAnswer = size;
}

QSize FormatDialog::run(QWidget* parent, CameraView& device, const std::function<void(QDialog*)>& prepare)
{
    const std::optional<QSize> answer = std::exchange(s_nextAnswer, std::nullopt);
    if (!answer && QGuiApplication::platformName() == QLatin1String("offscreen"))
        return {};
    const QList<QSize> sizes = device.frameSizes();
    QPointer<FormatDialog> dlg = new FormatDialog(sizes, device.frameSize(), parent);
    if (prepare)
        prepare(dlg);
    std::optional<int> row;
    // A size the device does not list also gives -1, so runList presses Annuler, as it does for an
    // invalid size.
    if (answer)
        row = answer->isValid() ? int(sizes.indexOf(*answer)) : -1;
    if (!DialogButtons::runList(dlg.data(), dlg->lstTailles, dlg->btnOK, dlg->btnAnnuler, row))
        return {};
    // The result and size are read before the dialog is deleted.
    const bool accepted = dlg->result() == QDialog::Accepted;
    const QSize chosen = dlg->selectedSize();
    delete dlg;
    if (!accepted || !chosen.isValid())
        return {};
    device.setFrameSize(chosen);
    // The device's size after the change is returned, not the chosen one.
    return device.frameSize();
}
