#pragma once

#include <QString>

// Percent-encoding of a link parameter. Each character becomes its Windows-1252 byte (its UTF-8
// bytes when Windows-1252 cannot hold it); every byte that is not an ASCII letter, an ASCII digit
// or one of ! $ ' ( ) * , - . is written as "%" and two upper-case hexadecimal digits.
QString UrlEncode(const QString& text);
