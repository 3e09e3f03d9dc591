#pragma once

#include "imaging/CornerWorkingCopy.h"

#include <QDialog>
#include <QImage>
#include <array>
#include <functional>

class ColorButton;
class CornerEdit;
class FontDialog;
class CornerPreviewSource;
class QCheckBox;
class QFrame;
class QGroupBox;
class QLabel;
class QPushButton;

// The text-areas dialog: the four corner texts and their looks edited on a working copy, with a
// live preview of the last captured frame. Made once at start-up, hidden, and opened by
// execute(); OK hands corners() to the caller, Cancel drops the edits. Every opening reloads the
// working copy from the published settings.
class TfrmTexte : public QDialog
{
    Q_OBJECT
public:
    static constexpr int kMinWidth = 314;
    static constexpr int kMinHeight = 278;
    static constexpr QSize kEmptyPreview{320, 200};

    explicit TfrmTexte(const CornerPreviewSource& source, QWidget* parent = nullptr);

    // Shows the dialog modally; true when it was closed with OK. Where nobody can answer (the
    // offscreen platform) and no script is set, nothing is opened and false comes back.
    bool execute();
    // Seam for tests: the next execute() shows the dialog without waiting and runs script on it;
    // the script ends it with OK or Annuler (a dialog still open afterwards is cancelled).
    static void setNextScript(std::function<void(TfrmTexte&)> script);

    // The four corners as edited: the texts of the edit boxes in their working looks.
    CornerTexts corners() const;
    const CornerWorkingCopy& workingCopy() const { return m_work; }
    // The preview's picture at the frame's size, as last drawn.
    const QImage& preview() const { return m_picture; }
    // The preview's size on screen: the frame's size, smaller where the dialog would not fit the
    // screen.
    QSize previewDisplaySize() const;

    // Handlers.
    void FormCreate();
    void FormShow();
    void FormResize();
    void edHGEnter(int corner);
    void edHGChange();
    void cbTransClick();
    void jvColorColorChange();
    void btnFontClick();
    void cbDetoureClick();
    void cbOmbreClick();
    void jvOmbreColorChange();
    void DrawPreview();

    CornerEdit* edit(int corner) const { return m_edits.at(size_t(corner)); }

public slots:
    // OK: refused, with the reason shown, while a text holds characters the settings file cannot
    // keep.
    void accept() override;

protected:
    void showEvent(QShowEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void createControls();
    void arrange(int clientWidth, int clientHeight);
    QSize leastSize() const;
    QSize fittedPreview(const QSize& frame) const;
    QString captureBitmap() const;
    CornerWorkingCopy::Texts texts() const;
    void storeEffects();

    const CornerPreviewSource& m_pub;
    CornerWorkingCopy m_work;
    QImage m_picture;
    // Values being shown in the group box are not written back; texts being loaded do not redraw.
    bool m_showing = false;
    bool m_loading = false;
    bool m_opening = false; // from the show until the event loop runs again

    QWidget* Panel1;
    QLabel* m_cornersLabel;
    CornerEdit* edHG;
    CornerEdit* edHD;
    QWidget* Panel3;
    QFrame* panImg;
    QLabel* Image;
    QWidget* Panel2;
    CornerEdit* edBG;
    CornerEdit* edBD;
    QGroupBox* gbProp;
    QLabel* m_backgroundLabel;
    QCheckBox* cbTrans;
    QLabel* m_backgroundColorLabel;
    ColorButton* jvColor;
    QLabel* m_textLabel;
    QPushButton* btnFont;
    QCheckBox* cbDetoure;
    QCheckBox* cbOmbre;
    QLabel* m_shadowColorLabel;
    ColorButton* jvOmbre;
    QPushButton* btnOK;
    QPushButton* btnAnnuler;
    FontDialog* dlgFont;
    std::array<CornerEdit*, 4> m_edits{};
};
