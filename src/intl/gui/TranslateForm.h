#pragma once

#include "intl/LanguageChoice.h"

#include <QList>

class QMenuBar;
class QWidget;

// Applies the active language table to a window found by its object name ("frmOptions"): the
// caption from the window's line, then each component of FormComponents() from its line
// "frmOptions.cbLimit", by the first kind that matches (see ComponentKind). Fields land as follows:
// label, buttons, check and radio boxes, tool buttons, menu items: text, tool tip;
// group box: title, tool tip; edit: text (only when field 1 is not empty), tool tip;
// memo, tree view, other controls: tool tip; tab page: tab text;
// action: text, "HelpKeyword" property, tool tip and status tip, shortcut (empty: none);
// list with n columns: n column titles (also kept as the "columnTitles" property), then tool tip;
// ColorButton: "customColorCaption", tool tip, "defaultColorCaption", "dragBarHint";
// FilenameEdit: "dialogTitle", tool tip, "filter" (entries separated by "|").
// A missing line or an empty value leaves the component as it is; separators are skipped.
void TranslateForm(QWidget* form);

// Each menu of the bar takes as title the "HelpKeyword" of its first entry, when that is set.
void TranslateMenuBar(QMenuBar* menuBar);

// With `reload`: empties the table, chooses the language and loads it (a PixError goes on up to
// the caller, the table then stays empty and messages show their keys), and puts Qt's own texts
// in that language. Then translates the
// windows in the order given (skipping null ones) and sets the menu bar titles. Shows the busy
// cursor meanwhile. Call it with no windows while they are not all made yet.
void ApplyLanguage(bool reload, const LanguageChoice& choice, const QList<QWidget*>& windows,
                   QMenuBar* menuBar = nullptr);
