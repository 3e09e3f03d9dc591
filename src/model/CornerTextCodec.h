#pragma once

#include "model/CornerText.h"

#include <QString>

// The two texts a corner is stored as in the settings file.
//
// Font string: face, size in points, colour, and, only when a style is set, the letters
// G (bold), I (italic), S (underline), B (strike-out) in that order: "Arial,12,255,GI".
// Style string: mode (1 outline, 2 shadow, 0 neither) and the effect colour: "2,0".

// An empty text leaves the corner without a font. Otherwise the corner gets a font (face "Arial"
// when it had none) and each comma-separated field, empty ones included, sets one part: an empty
// or non-integer size gives 8, an empty or non-integer colour gives yellow (65535).
void TextToFont(const QString& text, TCornerText& corner);
// Empty when the corner has no font.
QString FontToText(const TCornerText& corner);

// Both flags cleared and white unless the text says otherwise; a non-integer colour stays white.
void TextToStyle(const QString& text, TCornerText& corner);
QString StyleToText(const TCornerText& corner);
