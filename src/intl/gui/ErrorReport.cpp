/*
 * Shows any exception's text, in the active language, as an error box over the active window.
 */
#include "intl/gui/ErrorReport.h"

#include "intl/ErrorTexts.h"
#include "platform/gui/MessageBoxes.h"

#include <QApplication>

void reportError(const std::exception& e)
{
    MessageBoxes::error(QApplication::activeWindow(), ErrorText(e));
}
