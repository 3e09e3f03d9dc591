/*
 * Builds the video-source picker: a label, a single-selection list and the OK/Annuler row from
 * DialogButtons. choose() creates the dialog, fills it with setDrivers, lets prepare adjust it,
 * then hands it with any queued test answer to DialogButtons::runList; the selected row or -1
 * comes back. Each show runs FormShow, which sizes the list to 2 to 10 rows and its text's width,
 * centres the dialog on its owner's window and enables OK only while a row is selected.
 */
#include "imaging/gui/TfrmSource.h"

#include "imaging/gui/DialogButtons.h"

#include <QGuiApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QListWidget>
#include <QPointer>
#include <QPushButton>
#include <QVBoxLayout>
#include <algorithm>
#include <optional>

namespace {
// Set by setNextAnswer and emptied by the next choose(), so one answer serves one call only.
std::optional<int> s_nextAnswer;
constexpr int kBorder = 5;
constexpr int kMinListWidth = 260;
constexpr int kMaxListWidth = 640;
} // namespace

TfrmSource::TfrmSource(QWidget* parent) : QDialog(parent)
{
    setObjectName(QStringLiteral("frmSource"));
    setWindowTitle(QStringLiteral("Sources vidéo"));

    m_sourcesLabel = new QLabel(QStringLiteral("Sources vidéos disponibles :"), this);
    m_sourcesLabel->setObjectName(QStringLiteral("Label1"));
    Liste = new QListWidget(this);
    Liste->setObjectName(QStringLiteral("Liste"));
    Liste->setSelectionMode(QAbstractItemView::SingleSelection);
    Liste->setUniformItemSizes(true);
    m_sourcesLabel->setBuddy(Liste);
    const DialogButtons buttons = DialogButtons::make(this);
    btnOK = buttons.btnOK;
    btnAnnuler = buttons.btnAnnuler;
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(kBorder, kBorder, kBorder, kBorder);
    layout->setSizeConstraint(QLayout::SetFixedSize);
    layout->addWidget(m_sourcesLabel);
    layout->addWidget(Liste);
    layout->addLayout(buttons.row);

    connect(Liste, &QListWidget::itemSelectionChanged, this, &TfrmSource::ListeClick);
    connect(Liste, &QListWidget::itemDoubleClicked, this, &TfrmSource::ListeDblClick);
}

void TfrmSource::setDrivers(const QStringList& descriptions, int index)
{
    Liste->clear();
    Liste->addItems(descriptions);
    // An out-of-range index, such as 5 for 3 entries, leaves no row selected, so OK starts
    // disabled.
    if (index >= 0 && index < Liste->count())
        Liste->setCurrentRow(index);
    else
        Liste->setCurrentRow(-1);
}

int TfrmSource::selectedIndex() const
{
    const QList<QListWidgetItem*> selected = Liste->selectedItems();
    return selected.isEmpty() ? -1 : Liste->row(selected.first());
}

int TfrmSource::listRows(int entries)
{
    // For example 0 entries gives 2 rows and 25 entries gives 10.
    return std::clamp(entries, 2, 10);
}

int TfrmSource::itemHeight()
{
    if (Liste->count() > 0)
        return Liste->sizeHintForRow(0);
    // An empty list still needs the height of one row: measure a probe.
    Liste->addItem(QStringLiteral("Xg"));
    const int h = Liste->sizeHintForRow(0);
    // takeItem only detaches the probe; deleting it empties the list again before its count is
    // used.
    delete Liste->takeItem(0);
    return h;
}

void TfrmSource::showEvent(QShowEvent* event)
{
    FormShow();
    QDialog::showEvent(event);
}

void TfrmSource::FormShow()
{
    btnOK->setEnabled(selectedIndex() >= 0);
    // The frame plays the part of the list box's 3-D edge, on both sides.
    Liste->setFixedHeight(listRows(Liste->count()) * itemHeight() + 2 * Liste->frameWidth());
    const int textWidth = Liste->count() > 0 ? Liste->sizeHintForColumn(0) : 0;
    // The 24 pixels are spare room beyond the text and frame; the result stays within 260 to 640.
    Liste->setFixedWidth(std::clamp(textWidth + 2 * Liste->frameWidth() + 24, kMinListWidth, kMaxListWidth));
    // The layout must settle before size() is read for the centring below.
    layout()->activate();
    adjustSize();
    // Client area on client area: our frame is not known before the first show.
    if (QWidget* owner = parentWidget()) {
        QRect area(QPoint(0, 0), size());
        area.moveCenter(owner->window()->geometry().center());
        setGeometry(area);
    }
    if (Liste->currentItem())
        Liste->scrollToItem(Liste->currentItem());
}

void TfrmSource::ListeClick()
{
    btnOK->setEnabled(selectedIndex() >= 0);
}

void TfrmSource::ListeDblClick()
{
    if (selectedIndex() >= 0)
        accept();
}

void TfrmSource::setNextAnswer(int row)
{
    s_nextAnswer = row;
}

int TfrmSource::choose(QWidget* parent, const QStringList& descriptions, int index,
                       const std::function<void(QDialog*)>& prepare)
{
    // Taking the answer out first means no return path leaves it queued for a later call.
    const std::optional<int> answer = std::exchange(s_nextAnswer, std::nullopt);
    if (!answer && QGuiApplication::platformName() == QLatin1String("offscreen"))
        return -1;

    // QPointer turns null if the owner deletes the dialog while runList is running.
    QPointer<TfrmSource> dlg = new TfrmSource(parent);
    dlg->setDrivers(descriptions, index);
    if (prepare)
        prepare(dlg);
    if (!DialogButtons::runList(dlg.data(), dlg->Liste, dlg->btnOK, dlg->btnAnnuler, answer))
        return -1; // the owner went away meanwhile
    // The result is read before the dialog is deleted.
    const int chosen = dlg->result() == QDialog::Accepted ? dlg->selectedIndex() : -1;
    delete dlg;
    return chosen;
}
