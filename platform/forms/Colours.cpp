// Windows colour values: the system colours and their Qt colours.
#include <QGuiApplication>
#include <QPalette>
#include <QWidget>

#include <map>

#include "platform/forms/FormsPrivate.h"

namespace forms {

// The result is packed as 0x00BBGGRR. A GUI application's palette answers first, so the colours
// follow the desktop; the fixed table answers for the rest.
std::uint32_t GetSysColor(int index) {
    // Red goes in the low byte, so fromRgb(0, 0, 128) gives 0x800000, not 0x000080.
    auto fromRgb = [](int r, int g, int b) {
        return static_cast<std::uint32_t>(r) | (static_cast<std::uint32_t>(g) << 8) |
               (static_cast<std::uint32_t>(b) << 16);
    };
    // The cast yields null both with no application object and with a console-only one, so the
    // palette is read only when a GUI application exists.
    if (qobject_cast<QGuiApplication*>(QCoreApplication::instance())) {
        const QPalette pal = QGuiApplication::palette();
        QPalette::ColorRole role = QPalette::NoRole;
        switch (index) {
        // The desktop's accent, which Qt's palette carries, titles the
        // active window.
        case COLOR_ACTIVECAPTION: role = QPalette::Highlight; break;
        case COLOR_CAPTIONTEXT: role = QPalette::HighlightedText; break;
        case COLOR_WINDOW: role = QPalette::Base; break;
        case COLOR_WINDOWTEXT: role = QPalette::Text; break;
        case COLOR_BTNFACE: role = QPalette::Button; break;
        case COLOR_BTNTEXT: role = QPalette::ButtonText; break;
        case COLOR_INFOBK: role = QPalette::ToolTipBase; break;
        case 23 /* COLOR_INFOTEXT */: role = QPalette::ToolTipText; break;
        case 13 /* COLOR_HIGHLIGHT */: role = QPalette::Highlight; break;
        case 14 /* COLOR_HIGHLIGHTTEXT */: role = QPalette::HighlightedText; break;
        // An index without a palette role keeps NoRole and falls through to the table below.
        default: break;
        }
        if (role != QPalette::NoRole) {
            // The Active group is named outright, so the answer doesn't change when the window
            // loses focus.
            const QColor c = pal.color(QPalette::Active, role);
            return fromRgb(c.red(), c.green(), c.blue());
        }
    }
    // The classic Windows scheme.
    static const std::map<int, std::uint32_t> classic = {
        {0, fromRgb(192, 192, 192)},  {1, fromRgb(0, 128, 128)},    {2, fromRgb(0, 0, 128)},
        {3, fromRgb(128, 128, 128)},  {4, fromRgb(192, 192, 192)},  {5, fromRgb(255, 255, 255)},
        {6, fromRgb(0, 0, 0)},        {7, fromRgb(0, 0, 0)},        {8, fromRgb(0, 0, 0)},
        {9, fromRgb(255, 255, 255)},  {10, fromRgb(192, 192, 192)}, {11, fromRgb(192, 192, 192)},
        {12, fromRgb(128, 128, 128)}, {13, fromRgb(0, 0, 128)},     {14, fromRgb(255, 255, 255)},
        {15, fromRgb(192, 192, 192)}, {16, fromRgb(128, 128, 128)}, {17, fromRgb(128, 128, 128)},
        {18, fromRgb(0, 0, 0)},       {19, fromRgb(192, 192, 192)}, {20, fromRgb(255, 255, 255)},
        {21, fromRgb(0, 0, 0)},       {22, fromRgb(223, 223, 223)}, {23, fromRgb(0, 0, 0)},
        {24, fromRgb(255, 255, 225)},
    };
    auto it = classic.find(index);
    // An index outside the table gives 0, which is black.
    return it == classic.end() ? 0u : it->second;
}

// With the high bit set, the low byte is a system colour index: 0x8000000F asks GetSysColor for
// 15. Otherwise the value is the colour itself, its top byte masked off.
std::uint32_t ResolveColour(OleColor colour) {
    if (colour & 0x80000000u) return GetSysColor(static_cast<int>(colour & 0xFFu));
    return colour & 0x00FFFFFFu;
}

// Red is taken from the low byte, so 0x0000FF becomes pure red.
QColor ToQColor(OleColor colour) {
    const std::uint32_t c = ResolveColour(colour);
    return QColor(c & 0xFF, (c >> 8) & 0xFF, (c >> 16) & 0xFF);
}

// The colour is resolved here and stored as plain RGB, so a system colour doesn't follow a later
// palette change until this is called again. Auto-fill makes Qt paint the Window role behind the
// widget's own drawing.
void FillBackground(QWidget* w, OleColor colour) {
    QPalette pal = w->palette();
    pal.setColor(QPalette::Window, ToQColor(colour));
    w->setPalette(pal);
    w->setAutoFillBackground(true);
    w->update();
}

}  // namespace forms
