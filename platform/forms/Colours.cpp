// Windows colour values: the system colours and their Qt colours.
#include <QGuiApplication>
#include <QPalette>
#include <QWidget>

#include <algorithm>
#include <cmath>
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

namespace {

double Luminance(const QColor& c) {
    const auto channel = [](int v) {
        const double s = v / 255.0;
        return s <= 0.03928 ? s / 12.92 : std::pow((s + 0.055) / 1.055, 2.4);
    };
    return 0.2126 * channel(c.red()) + 0.7152 * channel(c.green()) + 0.0722 * channel(c.blue());
}

}  // namespace

double Contrast(const QColor& a, const QColor& b) {
    const double la = Luminance(a), lb = Luminance(b);
    return (std::max(la, lb) + 0.05) / (std::min(la, lb) + 0.05);
}

QColor ReadableText(OleColor fore, const QColor& background) {
    const QColor asked = ToQColor(fore);
    if (Contrast(asked, background) >= kLeastTextContrast) return asked;
    if (fore & 0x80000000u) {
        // A colour of the scheme that does not go with this background (a
        // dark theme's light button text on a tooltip colour that stayed
        // pale): the theme's text colour that reads best there.
        QColor best = asked;
        if (qobject_cast<QGuiApplication*>(QCoreApplication::instance())) {
            const QPalette pal = QGuiApplication::palette();
            for (QPalette::ColorRole role : {QPalette::WindowText, QPalette::ButtonText, QPalette::ToolTipText,
                                             QPalette::Text, QPalette::HighlightedText, QPalette::BrightText}) {
                const QColor c = pal.color(QPalette::Active, role);
                if (Contrast(c, background) > Contrast(best, background)) best = c;
            }
        }
        if (Contrast(best, background) >= kLeastTextContrast) return best;
    }
    // A fixed colour (the status's blue on a dark face): its hue, lighter
    // on a dark background and darker on a light one, until it reads.
    const bool lighten = Luminance(background) < 0.18;
    QColor c = asked.toHsl();
    for (int step = 0; step < 20 && Contrast(c, background) < kLeastTextContrast; ++step) {
        const int l = c.lightness();
        c.setHsl(c.hslHue(), c.hslSaturation(), lighten ? std::min(255, l + 13) : std::max(0, l - 13));
    }
    return c.toRgb();
}

QColor BackgroundBehind(const QWidget* w) {
    for (const QWidget* at = w; at; at = at->parentWidget())
        if (at->autoFillBackground()) return at->palette().color(QPalette::Window);
    if (qobject_cast<QGuiApplication*>(QCoreApplication::instance()))
        return QGuiApplication::palette().color(QPalette::Window);
    return QColor(192, 192, 192);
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
