// The window's texts keep their contrast whatever the colour scheme: on a
// dark theme whose tooltip colour stays pale (the About panel's background),
// and on one whose tooltip colour is dark, every caption reads against what
// is behind it; on the default scheme each is drawn in the very colour the
// window asks for.
#include <gtest/gtest.h>

#include <QApplication>
#include <QImage>
#include <QPalette>
#include <QWidget>

#include <cmath>
#include <map>
#include <string>
#include <vector>

#include "support/TrayFixture.h"

using namespace testsupport;

namespace {

double Luminance(QRgb c) {
    const auto channel = [](int v) {
        const double s = v / 255.0;
        return s <= 0.03928 ? s / 12.92 : std::pow((s + 0.055) / 1.055, 2.4);
    };
    return 0.2126 * channel(qRed(c)) + 0.7152 * channel(qGreen(c)) + 0.0722 * channel(qBlue(c));
}

double Contrast(QRgb a, QRgb b) {
    const double la = Luminance(a), lb = Luminance(b);
    return (std::max(la, lb) + 0.05) / (std::min(la, lb) + 0.05);
}

// A caption as drawn: its background is the colour most of the label shows,
// its text the pixel that stands out most from it.
struct Drawn {
    QRgb background = 0, text = 0;
    double contrast = 1;
};
Drawn Look(QWidget* w) {
    const QImage image = w->grab().toImage().convertToFormat(QImage::Format_RGB32);
    std::map<QRgb, int> counts;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x) ++counts[image.pixel(x, y) | 0xff000000u];
    Drawn d;
    int most = 0;
    for (const auto& [c, n] : counts)
        if (n > most) d.background = c, most = n;
    for (const auto& [c, n] : counts)
        if (Contrast(c, d.background) > d.contrast) d.contrast = Contrast(c, d.background), d.text = c;
    return d;
}

QPalette DarkPalette(bool paleTooltips) {
    QPalette p;
    const QColor face(53, 53, 53), light(230, 230, 230);
    p.setColor(QPalette::Window, face);
    p.setColor(QPalette::WindowText, light);
    p.setColor(QPalette::Button, face);
    p.setColor(QPalette::ButtonText, light);
    p.setColor(QPalette::Base, QColor(35, 35, 35));
    p.setColor(QPalette::Text, light);
    p.setColor(QPalette::Highlight, QColor(42, 130, 218));
    p.setColor(QPalette::HighlightedText, Qt::white);
    p.setColor(QPalette::BrightText, Qt::white);
    p.setColor(QPalette::ToolTipBase, paleTooltips ? QColor(255, 255, 220) : QColor(49, 54, 59));
    p.setColor(QPalette::ToolTipText, paleTooltips ? QColor(0, 0, 0) : light);
    return p;
}

struct Scheme {
    const char* name;
    bool dark;
    bool paleTooltips;
};
void PrintTo(const Scheme& s, std::ostream* os) { *os << s.name; }

class ThemeTest : public TrayFixture, public ::testing::WithParamInterface<Scheme> {
protected:
    void SetUp() override {
        saved_ = QApplication::palette();
        if (GetParam().dark) QApplication::setPalette(DarkPalette(GetParam().paleTooltips));
        TrayFixture::SetUp();
    }
    void TearDown() override {
        TrayFixture::TearDown();
        QApplication::setPalette(saved_);
    }
    QPalette saved_;
};

void ExpectReadable(const std::string& what, const Drawn& d) {
    EXPECT_GE(d.contrast, 3.0) << what << ": " << QColor(d.text).name().toStdString() << " on "
                               << QColor(d.background).name().toStdString();
}

TEST_P(ThemeTest, TheFirstStartsStatusReadsInTheWindowsBlue) {
    Start();
    Flush();
    const Drawn d = Look(W().Label1->widget());
    ExpectReadable("the first start's status", d);
    // The default scheme's face is light: the blue is drawn as it is.
    if (!GetParam().dark) {
        EXPECT_EQ(d.text & 0xffffffu, 0x0000ffu) << QColor(d.text).name().toStdString();
    }
}

TEST_P(ThemeTest, EveryCaptionOfTheAboutPanelReads) {
    StartUnlocked();
    GotoTray();
    ChooseFromTrayMenu("&About ");
    ASSERT_TRUE(W().fraAbout->Visible());
    Flush();
    std::vector<forms::Label*> labels{W().Label2, W().lblUrl};
    for (forms::Label* l : W().Label3) labels.push_back(l);
    for (forms::Label* l : labels) ExpectReadable(l->Name() + " \"" + l->Caption() + "\"", Look(l->widget()));
}

INSTANTIATE_TEST_SUITE_P(Schemes, ThemeTest,
                         ::testing::Values(Scheme{"default", false, false}, Scheme{"dark_pale_tooltips", true, true},
                                           Scheme{"dark", true, false}),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
