// The About window.
#include "rlk/login/AboutForm.h"

#include <QCoreApplication>
#include <QLabel>
#include <QPainter>
#include <QPixmap>

#include "core/Options.h"
#include "core/SystemTools.h"
#include "core/shell/WindowPlace.h"
#include "platform/QtText.h"

// A QPointer, so it reads null once the window it points to has been deleted instead of dangling.
QPointer<TAboutForm> AboutForm;

namespace {

// Shown in ContactLbl, which has no word wrap, so the embedded newlines alone decide where its
// lines break.
constexpr const char* ContactText =
    "По вопросам работы комплекса обращайтесь к администратору\n"
    "поста весового контроля. Порядок работы оператора описан\n"
    "в руководстве пользователя (меню \"Помощь\", \"Справка\").";
// HTML-escaped before being wrapped in the anchor of LinkLbl, so any markup characters in it show
// as text.
constexpr const char* LinkText = "Руководство пользователя";

}  // namespace

// Absolute geometry inside a fixed 554 by 317 window: the right column starts at 132 with width
// 406 and the bottom rows at 16 with width 522, so both end at 538 and leave the same 16 pixel
// margin on the right as on the left.
TAboutForm::TAboutForm(QWidget* parent) : QDialog(parent) {
  setObjectName("AboutForm");
  setWindowTitle(platform::ToQString("Информация о программе"));
  setFixedSize(554, 317);
  setStyleSheet("TAboutForm { background: white; }");
  LogoImage = new QLabel(this);
  LogoImage->setObjectName("LogoImage");
  LogoImage->setGeometry(16, 16, 96, 96);
  // Drawn at 96 pixels, the same as the label's rectangle, so the pixmap is shown unscaled.
  LogoImage->setPixmap(Logo(96));
  Label1 = new QLabel(platform::ToQString("Комплекс РЛК"), this);
  Label1->setObjectName("Label1");
  Label1->setStyleSheet("QLabel { font-weight: bold; font-size: 16pt; }");
  Label1->setGeometry(132, 16, 406, 32);
  InfoLbl = new QLabel(this);
  InfoLbl->setObjectName("InfoLbl");
  InfoLbl->setStyleSheet("QLabel { font-weight: bold; }");
  InfoLbl->setAlignment(Qt::AlignLeft | Qt::AlignTop);
  InfoLbl->setWordWrap(true);
  InfoLbl->setGeometry(132, 56, 406, 120);
  // The running program's own path, converted to the 1251 string form that InfoText takes and
  // back. Word wrap lets a long path continue on further lines within the 406 pixel width.
  InfoLbl->setText(platform::ToQString(InfoText(platform::FromQString(QCoreApplication::applicationFilePath()))));
  ContactLbl = new QLabel(platform::ToQString(ContactText), this);
  ContactLbl->setObjectName("ContactLbl");
  ContactLbl->setAlignment(Qt::AlignLeft | Qt::AlignTop);
  ContactLbl->setGeometry(16, 196, 522, 64);
  LinkLbl = new QLabel(this);
  LinkLbl->setObjectName("LinkLbl");
  LinkLbl->setTextFormat(Qt::RichText);
  // The href is only a name, not a URL; with setOpenExternalLinks(false) Qt does not try to open
  // it, and the label only emits linkActivated with that name.
  LinkLbl->setText("<a href=\"manual\">" + platform::ToQString(LinkText).toHtmlEscaped() + "</a>");
  LinkLbl->setTextInteractionFlags(Qt::LinksAccessibleByMouse | Qt::LinksAccessibleByKeyboard);
  LinkLbl->setOpenExternalLinks(false);
  LinkLbl->setCursor(Qt::PointingHandCursor);
  LinkLbl->setGeometry(16, 268, 522, 24);
  // Runs after setFixedSize, so the placement sees the window's final size.
  CentreOver(*this, parent);
  // Esc closes the window: QDialog rejects on Esc.
}

// A null ConfigIni and a missing key give the same default. For example, InfoText("/post/rlk")
// with no caption set yields the version line, an empty line, "конфигурация :  общефедеральная"
// and "путь к программе :  /post/rlk".
std::string TAboutForm::InfoText(const std::string& programFile) {
  const std::string configuration =
      ConfigIni ? ConfigIni->ReadString("config", "caption", "общефедеральная") : "общефедеральная";
  return "версия :  " + GetFileVersion(programFile) + "\n\nконфигурация :  " + configuration +
         "\nпуть к программе :  " + programFile;
}

// Drawn on a 24 by 24 unit grid scaled by u, so every size gives the same picture; at size 96, u
// is 4 and the corner radius is 12 pixels.
QPixmap TAboutForm::Logo(int size) {
  QPixmap logo(size, size);
  logo.fill(Qt::white);
  QPainter p(&logo);
  p.setRenderHint(QPainter::Antialiasing);
  const double u = size / 24.0;
  p.setPen(Qt::NoPen);
  p.setBrush(QColor(0x1f, 0x3a, 0x6b));
  p.drawRoundedRect(QRectF(0, 0, size, size), 3 * u, 3 * u);
  // The platform, the wheel on it and the load pressing down.
  p.setBrush(QColor(0xe8, 0xee, 0xf6));
  // The platform spans x from 3 to 21 units and y from 16 to 18.5 units.
  p.drawRect(QRectF(3 * u, 16 * u, 18 * u, 2.5 * u));
  p.setBrush(QColor(0x22, 0x22, 0x22));
  p.setPen(QPen(QColor(0xe8, 0xee, 0xf6), 0.8 * u));
  // The wheel's centre sits 3.5 units above the platform's top edge at y 16, the same as its
  // radius, so it rests on the platform.
  p.drawEllipse(QPointF(12 * u, 12.5 * u), 3.5 * u, 3.5 * u);
  // The shaft runs from y 3 to y 7 at x 12, and the two strokes meet just below it at (12, 7.5),
  // forming a head that points down at the wheel.
  p.setPen(QPen(QColor(0xf2, 0xb1, 0x34), 1.6 * u, Qt::SolidLine, Qt::RoundCap));
  p.drawLine(QPointF(12 * u, 3 * u), QPointF(12 * u, 7 * u));
  p.drawLine(QPointF(10 * u, 5.5 * u), QPointF(12 * u, 7.5 * u));
  p.drawLine(QPointF(14 * u, 5.5 * u), QPointF(12 * u, 7.5 * u));
  p.setPen(QPen(QColor(0xe8, 0xee, 0xf6), 0.8 * u));
  // Five ticks under the platform at x = 5, 8.5, 12, 15.5 and 19 units (5 + 3.5 × 4 for the last),
  // each from y 19.5 to 21.
  for (int i = 0; i < 5; ++i) p.drawLine(QPointF((5 + 3.5 * i) * u, 19.5 * u), QPointF((5 + 3.5 * i) * u, 21 * u));
  return logo;
}
