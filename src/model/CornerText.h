#pragma once

#include <QFont>
#include <QString>
#include <optional>

// The settings of one corner text, in the order HG, HD, BG, BD.
struct TCornerText
{
    QString Text;
    std::optional<QFont> Font;     // absent: the corner draws nothing
    qint64 FontColor = 0x0000FFFF; // $00BBGGRR, as stored
    qint64 BackColor = -1;         // $00BBGGRR, system colour, or -1 for transparent
    bool Outline = false;
    bool Shadow = false;
    qint64 EffectColor = 0xFFFFFF;

    bool operator==(const TCornerText&) const = default;
};

enum CornerIndex { HG = 0, HD = 1, BG = 2, BD = 3 };
inline const char* const kCornerCodes[4] = {"HG", "HD", "BG", "BD"};
