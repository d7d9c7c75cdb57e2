// Texts of the main program that reach the operator outside its windows: the version with the
// post's caption, and the application name that the X window class of every window is made of.
#include <QApplication>
#include <QCoreApplication>
#include <QPalette>

#include <algorithm>
#include <cmath>

#include <gtest/gtest.h>

#include "rlk/main/MainForm.h"
#include "rlk/main/tests/MainTestSupport.h"

TEST(MainTexts, VersionCarriesTheCaptionOnlyWhenThereIsOne) {
  const struct {
    const char* caption;
    const char* text;
  } cases[] = {{"", "4.3.0.0"}, {"Пост 7", "4.3.0.0  'Пост 7'"}, {" ", "4.3.0.0  ' '"}};
  for (const auto& c : cases) EXPECT_EQ(MakeVersionText("4.3.0.0", c.caption), c.text) << c.caption;
}

// Qt builds WM_CLASS from the application name: it must hold the title's letters, not the
// 1251 bytes read as UTF-8.
TEST(MainTexts, ApplicationNameIsTheTitleAsText) {
  EnsureMainApp();
  EXPECT_EQ(QCoreApplication::applicationName(), QString::fromUtf16(u"Комплекс РЛК"));
}

namespace {

double Luminance(const QColor& c) {
  auto channel = [](double v) { return v <= 0.03928 ? v / 12.92 : std::pow((v + 0.055) / 1.055, 2.4); };
  return 0.2126 * channel(c.redF()) + 0.7152 * channel(c.greenF()) + 0.0722 * channel(c.blueF());
}

double Contrast(const QColor& a, const QColor& b) {
  const double la = Luminance(a), lb = Luminance(b);
  return (std::max(la, lb) + 0.05) / (std::min(la, lb) + 0.05);
}

}  // namespace

// Disabled items ("отчёт", "закрыть поиск", menu items) must stay readable: at least the 4.5:1
// contrast asked of body text, on every background they are drawn on.
TEST(MainTexts, DisabledTextsReadOnTheirBackgrounds) {
  EnsureMainApp();
  const QPalette palette = QApplication::palette();
  for (const QPalette::ColorRole text : {QPalette::WindowText, QPalette::Text, QPalette::ButtonText})
    for (const QPalette::ColorRole back : {QPalette::Window, QPalette::Button, QPalette::Base}) {
      const QColor fore = palette.color(QPalette::Disabled, text);
      const QColor ground = palette.color(QPalette::Disabled, back);
      EXPECT_GE(Contrast(fore, ground), 4.5) << text << " on " << back << ": " << fore.name().toStdString()
                                             << " on " << ground.name().toStdString();
      EXPECT_NE(fore, palette.color(QPalette::Active, text)) << "a disabled item still looks disabled";
    }
}
