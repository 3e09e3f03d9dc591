#include "imaging/ColorValue.h"

#include <QGuiApplication>
#include <QPalette>

namespace {
struct SystemRole
{
    QPalette::ColorGroup group;
    QPalette::ColorRole role;
};

// The nearest palette role for each system colour index, 0 to 30.
constexpr SystemRole kSystemRoles[] = {
    {QPalette::Active, QPalette::Button},            // 0 scroll bar
    {QPalette::Active, QPalette::Dark},              // 1 desktop
    {QPalette::Active, QPalette::Highlight},         // 2 active caption
    {QPalette::Inactive, QPalette::Highlight},       // 3 inactive caption
    {QPalette::Active, QPalette::Window},            // 4 menu
    {QPalette::Active, QPalette::Base},              // 5 window
    {QPalette::Active, QPalette::Shadow},            // 6 window frame
    {QPalette::Active, QPalette::WindowText},        // 7 menu text
    {QPalette::Active, QPalette::Text},              // 8 window text
    {QPalette::Active, QPalette::HighlightedText},   // 9 caption text
    {QPalette::Active, QPalette::Window},            // 10 active border
    {QPalette::Inactive, QPalette::Window},          // 11 inactive border
    {QPalette::Active, QPalette::Mid},               // 12 application workspace
    {QPalette::Active, QPalette::Highlight},         // 13 highlight
    {QPalette::Active, QPalette::HighlightedText},   // 14 highlighted text
    {QPalette::Active, QPalette::Button},            // 15 button face
    {QPalette::Active, QPalette::Dark},              // 16 button shadow
    {QPalette::Disabled, QPalette::Text},            // 17 grey text
    {QPalette::Active, QPalette::ButtonText},        // 18 button text
    {QPalette::Inactive, QPalette::HighlightedText}, // 19 inactive caption text
    {QPalette::Active, QPalette::Light},             // 20 button highlight
    {QPalette::Active, QPalette::Shadow},            // 21 3D dark shadow
    {QPalette::Active, QPalette::Midlight},          // 22 3D light
    {QPalette::Active, QPalette::ToolTipText},       // 23 info text
    {QPalette::Active, QPalette::ToolTipBase},       // 24 info background
    {QPalette::Active, QPalette::Button},            // 25 (unused)
    {QPalette::Active, QPalette::Link},              // 26 hot light
    {QPalette::Active, QPalette::Highlight},         // 27 gradient active caption
    {QPalette::Inactive, QPalette::Highlight},       // 28 gradient inactive caption
    {QPalette::Active, QPalette::Highlight},         // 29 menu highlight
    {QPalette::Active, QPalette::Window},            // 30 menu bar
};

QPalette palette()
{
    // Without a GUI application (plain core tools) the classic grey stands in.
    return qGuiApp ? QGuiApplication::palette() : QPalette(QColor(240, 240, 240));
}
} // namespace

bool ColorValue::isTransparent(qint64 value)
{
    return quint32(value) == 0xFFFFFFFFu;
}

QColor ColorValue::systemColor(int index)
{
    if (index < 0 || index >= int(std::size(kSystemRoles)))
        return Qt::black;
    const SystemRole& r = kSystemRoles[index];
    return palette().color(r.group, r.role);
}

QColor ColorValue::buttonFace()
{
    return systemColor(15);
}

QColor ColorValue::toColor(qint64 value)
{
    const quint32 v = quint32(value);
    if ((v >> 24) == 0xFF)
        return systemColor(int(v & 0xFF));
    return QColor(int(v & 0xFF), int((v >> 8) & 0xFF), int((v >> 16) & 0xFF));
}
