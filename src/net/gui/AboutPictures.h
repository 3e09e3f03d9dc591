#pragma once

#include <QPixmap>
#include <QString>

// The About box's pictures, drawn in code for this program and named as its resources:
// "Logo", and the donation buttons "PAYPAL_FR" (French) and "PAYPAL_EN" (English).
namespace AboutPictures {
QPixmap picture(const QString& name);
// The donation button's name for a language code: French for "FR", English for any other.
QString donationButtonName(const QString& languageCode);
} // namespace AboutPictures
