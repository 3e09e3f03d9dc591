#pragma once

#include <QString>
#include <functional>
#include <optional>

class QFileDialog;
class QWidget;

// The snapshot's save dialog. Where nobody can answer (the offscreen platform) it is not opened
// and counts as cancelled; tests set the next name it returns.
namespace SaveDialog {
// Filter in the "name|patterns|name|patterns" form. Asks before replacing a file; the
// folder must exist. Returns the chosen path, or an empty text when cancelled.
QString getSaveFileName(QWidget* parent, const QString& filter, const QString& defaultSuffix);
// The snapshot's filter in the interface's language: JPEG, bitmaps, both.
QString snapshotFilter();
// Qt's form of a "name|patterns|..." filter.
QString qtFilter(const QString& filter);

// Seam for tests: the next dialog returns this at once (an empty text is a cancel).
void setNextName(const std::optional<QString>& name);
// Seam for tests: the next dialog is made as usual (Qt's own, not the platform's), shown without
// waiting, and script's answer is what it returns.
void setNextScript(std::function<QString(QFileDialog&)> script);
} // namespace SaveDialog
