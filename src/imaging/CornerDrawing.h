#pragma once

#include "imaging/CornerCodes.h"
#include "model/CornerText.h"

#include <QFont>
#include <QImage>
#include <QSize>
#include <array>

class QPainter;

using CornerTexts = std::array<TCornerText, 4>;

// The corner's font as it is drawn: its point size turned into whole pixels at 96 dpi (the size
// the texts were designed at, whatever the picture's resolution), without kerning or smoothing so
// that a string is exactly as wide as its characters and the outline copies stay crisp.
QFont CornerDrawingFont(const QFont& font);

// Draws the expanded text s with the top-left of its character cell at (x, y) in the corner's
// font, colour, background box and outline or shadow (outline wins when both are set).
// Throws PixError when the corner has no font.
void DrawCornerText(QPainter& painter, const QString& s, int x, int y, const TCornerText& corner);

// Stamps the four corners, in the order HG, HD, BG, BD, onto the picture in place. A corner with an
// empty text draws nothing; each other corner reads the clock once (the present when no clock
// is given). Throws PixError at the first corner that has a text but no font: the corners before
// it stay drawn. The picture is converted to 32 bits first if QPainter cannot draw on its format.
void DrawCornerTexts(QImage& picture, const CornerTexts& corners, const CornerClock& clock = {});

// The same after loading a slot's bitmap: the file at bmpPath becomes the target; when there is no
// file, the target is painted with the button-face colour at emptySize (a target of another size
// is made anew; an empty emptySize keeps the target's). Throws PixError, with nothing drawn, when the file
// cannot be read.
void DrawCornerTexts(QImage& target, const QString& bmpPath, const CornerTexts& corners,
                     const QSize& emptySize, const CornerClock& clock = {});
