// Widget containers offscreen: a drag through synthetic mouse events moves, resizes and
// snaps a container; geometry goes to and comes from [Desktops/default/<Key>]; the lock flag
// stops moving, resizing and closing; size limits follow the widget.
#include "core/shell/WidgetContainerForm.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QGuiApplication>
#include <QLabel>
#include <QMouseEvent>
#include <QScreen>
#include <QTemporaryDir>
#include <QToolButton>

#include "core/IniFile.h"
#include "core/shell/WidgetRegistry.h"
#include "core/shell/tests/ShellTestSupport.h"
#include "platform/QtText.h"

namespace {

class WidgetContainerTest : public ::testing::Test {
 protected:
  void SetUp() override {
    EnsureShellApp();
    FIni = std::make_unique<TIniFile>(FDir.filePath("rlk.ini").toStdString());
    FRegistry = std::make_unique<TWidgetRegistry>();
    FRegistry->SetIni(FIni.get());
    FRegistry->SetWidgetArea(0, 0, 400, 60);  // the main window
  }
  void TearDown() override { FRegistry.reset(); }

  TWidgetContainerForm* Place(const char* key, QRect bounds) {
    FIni->WriteInteger(std::string("Desktops/default/") + key, "Left", bounds.x());
    FIni->WriteInteger(std::string("Desktops/default/") + key, "Top", bounds.y());
    FIni->WriteInteger(std::string("Desktops/default/") + key, "Width", bounds.width());
    FIni->WriteInteger(std::string("Desktops/default/") + key, "Height", bounds.height());
    return FRegistry->RegisterWidget(new QLabel("widget"), key, "Весы");
  }
  // Press at a client point, move the cursor by (dx, dy) in steps, release.
  static void DragBy(QWidget* w, QPoint from, int dx, int dy) {
    const QPoint global = w->mapToGlobal(from);
    Send(w, QEvent::MouseMove, from, global, Qt::NoButton);
    Send(w, QEvent::MouseButtonPress, from, global, Qt::LeftButton);
    for (int step = 1; step <= 4; ++step) {
      const QPoint g = global + QPoint(dx * step / 4, dy * step / 4);
      Send(w, QEvent::MouseMove, w->mapFromGlobal(g), g, Qt::LeftButton);
    }
    const QPoint end = global + QPoint(dx, dy);
    Send(w, QEvent::MouseButtonRelease, w->mapFromGlobal(end), end, Qt::LeftButton);
  }
  static void Send(QWidget* w, QEvent::Type type, QPoint local, QPoint global, Qt::MouseButton button) {
    const Qt::MouseButtons held = (type == QEvent::MouseMove || type == QEvent::MouseButtonPress) ? button : Qt::NoButton;
    QMouseEvent e(type, QPointF(local), QPointF(global), type == QEvent::MouseMove ? Qt::NoButton : button, held,
                  Qt::NoModifier);
    QApplication::sendEvent(w, &e);
  }

  QTemporaryDir FDir;
  std::unique_ptr<TIniFile> FIni;
  std::unique_ptr<TWidgetRegistry> FRegistry;
};

TEST_F(WidgetContainerTest, TitleBarDragMovesAndSnapsToAnotherContainer) {
  auto* left = Place("JournalForm", {100, 100, 200, 150});
  auto* right = Place("MeasuringForm", {400, 100, 200, 150});
  // Move the right one so that its left edge comes 6 px short of the left one's right edge.
  DragBy(right, {50, 15}, 300 - 400 + 6, 40);
  EXPECT_EQ(right->geometry(), QRect(300, 140, 200, 150));
  EXPECT_FALSE(right->Dragging);
  // 8 px away nothing snaps.
  DragBy(right, {50, 15}, 100 + 8 - 100, 0);
  EXPECT_EQ(right->x(), 308);
  (void)left;
}

TEST_F(WidgetContainerTest, EdgeDragResizesAndSnaps) {
  auto* a = Place("JournalForm", {100, 100, 200, 150});
  Place("PhotoForm", {500, 300, 200, 150});
  DragBy(a, {198, 60}, 500 - 300 - 5, 0);  // right edge to 5 px left of the other's left edge
  EXPECT_EQ(a->geometry(), QRect(100, 100, 400, 150));
  DragBy(a, {100, 148}, 0, 47);  // bottom edge to 3 px short of the other's top
  EXPECT_EQ(a->geometry(), QRect(100, 100, 400, 200));
}

TEST_F(WidgetContainerTest, HiddenContainerDoesNotAttract) {
  auto* a = Place("JournalForm", {100, 100, 200, 150});
  auto* b = Place("PhotoForm", {500, 300, 200, 150});
  b->hide();
  DragBy(a, {198, 60}, 195, 0);
  EXPECT_EQ(a->width(), 395);
}

TEST_F(WidgetContainerTest, GeometryAndVisibilitySurviveARestart) {
  auto* a = Place("JournalForm", {100, 100, 200, 150});
  auto* b = Place("PhotoForm", {320, 120, 210, 160});
  DragBy(a, {50, 15}, 30, 20);
  b->CloseButton->click();
  EXPECT_TRUE(b->isHidden());
  FRegistry->FreeWidgets();
  EXPECT_EQ(FIni->ReadInteger("Desktops/default/JournalForm", "Left", 0), 130);
  EXPECT_EQ(FIni->ReadInteger("Desktops/default/JournalForm", "Top", 0), 120);
  EXPECT_EQ(FIni->ReadString("Desktops/default/PhotoForm", "Visible", ""), "0");
  EXPECT_EQ(FIni->ReadString("Desktops/default/JournalForm", "Visible", ""), "1");
  ASSERT_TRUE(FIni->UpdateFile());

  TIniFile reread(FIni->FileName());
  TWidgetRegistry next;
  next.SetIni(&reread);
  next.SetWidgetArea(0, 0, 400, 60);
  auto* a2 = next.RegisterWidget(new QLabel, "JournalForm", "Журнал");
  auto* b2 = next.RegisterWidget(new QLabel, "PhotoForm", "Фото");
  EXPECT_EQ(a2->geometry(), QRect(130, 120, 200, 150));
  EXPECT_TRUE(a2->isVisible());
  EXPECT_EQ(b2->geometry(), QRect(320, 120, 210, 160));
  EXPECT_TRUE(b2->isHidden());
}

TEST_F(WidgetContainerTest, StoredGeometryIsBroughtBackAndRaisedToTheMinimum) {
  const QRect desk = QGuiApplication::primaryScreen()->virtualGeometry();
  auto* off = Place("VideoForm", {desk.right() + 500, 50, 200, 150});
  EXPECT_EQ(off->x(), desk.left());
  auto* tiny = Place("PhotoForm", {10, 10, 5, 5});
  EXPECT_EQ(tiny->size(), tiny->minimumSize());
  auto* fresh = FRegistry->RegisterWidget(new QLabel, "DateTimeForm", "Дата и время");
  EXPECT_EQ(fresh->geometry(), QRect(376, 271, 349, 268));  // where a widget appears the first time
}

// The menu and the tool bar stay uncovered: a container stored over them comes below, and when
// the window manager's frame makes the strip taller, the containers move down with it.
TEST_F(WidgetContainerTest, ContainersStayBelowTheMainWindowsStrip) {
  auto* a = Place("JournalForm", {100, 30, 200, 150});
  EXPECT_EQ(a->geometry(), QRect(100, 60, 200, 150));
  auto* b = Place("PhotoForm", {320, 200, 210, 160});
  FRegistry->SetWidgetArea(0, 0, 400, 90);
  EXPECT_EQ(a->geometry(), QRect(100, 90, 200, 150));
  EXPECT_EQ(b->geometry(), QRect(320, 200, 210, 160)) << "one below the strip stays";
  EXPECT_EQ(FRegistry->Area().Top, 90);
  DragBy(b, {50, 15}, 0, -180);
  EXPECT_EQ(b->y(), 90) << "dragged no higher than the strip";
}

TEST_F(WidgetContainerTest, LockStopsMovingResizingAndClosing) {
  auto* a = Place("JournalForm", {100, 100, 200, 150});
  FRegistry->SetWidgetsLocked(true);
  EXPECT_TRUE(a->CloseButton->isHidden());
  DragBy(a, {50, 15}, 40, 40);
  DragBy(a, {198, 60}, 40, 0);
  EXPECT_EQ(a->geometry(), QRect(100, 100, 200, 150));
  EXPECT_FALSE(a->Dragging);
  EXPECT_EQ(a->DragZone, 0);
  EXPECT_EQ(a->cursor().shape(), Qt::ArrowCursor);
  a->CloseButton->click();
  EXPECT_TRUE(a->isVisible());
  FRegistry->SetWidgetsLocked(false);
  EXPECT_FALSE(a->CloseButton->isHidden());
  DragBy(a, {50, 15}, 40, 40);
  EXPECT_EQ(a->pos(), QPoint(140, 140));
}

TEST_F(WidgetContainerTest, SizeLimitsFollowTheWidget) {
  auto* label = new QLabel;
  label->setMinimumSize(400, 100);
  auto* c = FRegistry->RegisterWidget(label, "WorkForm", "Рабочее окно");
  EXPECT_EQ(c->minimumSize(), QSize(416, 134));
  EXPECT_EQ(c->maximumSize(), QSize(QWIDGETSIZE_MAX, QWIDGETSIZE_MAX));
  label->setMaximumSize(500, 300);
  label->setMinimumSize(420, 120);
  QApplication::sendPostedEvents();
  EXPECT_EQ(c->minimumSize(), QSize(436, 154));
  EXPECT_EQ(c->maximumSize(), QSize(516, 334));
  EXPECT_EQ(label->geometry(), QRect(8, 26, c->width() - 16, c->height() - 34));
}

// At 800 x 600 the titles read «Схем…о ТС» and «Фо…ом»: letters cut from the middle of words. A
// title bar too short for its caption writes it smaller, down to a least size, and then shows the
// first word, "…" and as many last words as fit, whole; captions that begin alike still read apart
// at every width; only where not even the first and the last word fit are letters cut.
TEST_F(WidgetContainerTest, ATitleTooLongForItsBarIsWrittenSmallerAndLosesWholeWordsFromItsMiddle) {
  auto* photo = FRegistry->RegisterWidget(new QLabel, "PhotoForm", "Фото последнего ТС");
  auto* violation = FRegistry->RegisterWidget(new QLabel, "ViolationPhotoForm", "Фото последнего ТС с перегрузом");
  auto* schema = FRegistry->RegisterWidget(new QLabel, "LastVehicleSchemaForm", "Схема последнего ТС");
  const QString gap = QString(" ") + QChar(0x2026) + " ";
  const auto Q = [](const char* text) { return platform::ToQString(text); };
  const qreal full = photo->font().pointSizeF();
  ASSERT_GT(full, TWidgetContainerForm::LeastTitlePointSize);
  QFont least = photo->font();
  least.setPointSizeF(TWidgetContainerForm::LeastTitlePointSize);
  const auto barFor = [](const QFont& font, const QString& text) { return 12 + QFontMetrics(font).horizontalAdvance(text) + 27; };
  // (window, width, what it shows, in the window's own font or the least one)
  const struct {
    TWidgetContainerForm* Window;
    int Width;
    QString Shown;
    bool Least;
  } cases[] = {
      {photo, barFor(photo->font(), Q("Фото последнего ТС")), Q("Фото последнего ТС"), false},
      {photo, barFor(least, Q("Фото последнего ТС")), Q("Фото последнего ТС"), true},
      {photo, barFor(least, Q("Фото последнего ТС")) - 1, Q("Фото") + gap + Q("ТС"), true},
      {violation, barFor(least, Q("Фото") + gap + Q("ТС с перегрузом")), Q("Фото") + gap + Q("ТС с перегрузом"), true},
      {violation, barFor(least, Q("Фото") + gap + Q("с перегрузом")), Q("Фото") + gap + Q("с перегрузом"), true},
      {violation, barFor(least, Q("Фото") + gap + Q("перегрузом")), Q("Фото") + gap + Q("перегрузом"), true},
      {schema, barFor(least, Q("Схема") + gap + Q("ТС")), Q("Схема") + gap + Q("ТС"), true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Shown.toStdString() + " at " + std::to_string(c.Width));
    c.Window->resize(c.Width, 80);
    EXPECT_EQ(c.Window->ShownTitle(), c.Shown);
    EXPECT_EQ(c.Window->TitleFont().pointSizeF(), c.Least ? TWidgetContainerForm::LeastTitlePointSize : full);
  }
  // Every width down to the shortest words: whole words that fit, never below the least size, the
  // two photos apart.
  for (int width = barFor(violation->font(), violation->windowTitle()); width >= barFor(least, Q("Фото") + gap + Q("перегрузом")); --width) {
    SCOPED_TRACE(width);
    photo->resize(width, 80);
    violation->resize(width, 80);
    for (const TWidgetContainerForm* w : {photo, violation}) {
      const QString shown = w->ShownTitle();
      EXPECT_LE(QFontMetrics(w->TitleFont()).horizontalAdvance(shown), width - 39) << shown.toStdString();
      EXPECT_GE(w->TitleFont().pointSizeF(), TWidgetContainerForm::LeastTitlePointSize);
      for (const QString& word : shown.split(' '))
        EXPECT_TRUE(word == QString(QChar(0x2026)) || w->windowTitle().split(' ').contains(word)) << shown.toStdString();
    }
    EXPECT_NE(photo->ShownTitle(), violation->ShownTitle());
  }
  violation->resize(barFor(least, Q("Фото") + gap + Q("перегрузом")) - 1, 80);
  EXPECT_LE(QFontMetrics(least).horizontalAdvance(violation->ShownTitle()), violation->width() - 39) << "letters cut, inside the bar";
}

// At 800 x 600 the bottom windows (85 to 108 units wide) still read «Схема…рузом», «Фот… ТС» and
// «Фот…зом»: where not even the first and the last word fit, letters were cut. Such a title shows
// its first words whole, ending in "…"; where the widgets are locked the close button is hidden and
// the title runs on over its place. At every width down to the first word's, every word shown is
// one of the caption's, whole, inside the bar.
TEST_F(WidgetContainerTest, ATitleTooNarrowForItsFirstAndLastWordsShowsItsFirstWordsWhole) {
  const QString ellipsis(QChar(0x2026));
  const auto Q = [](const char* text) { return platform::ToQString(text); };
  std::vector<TWidgetContainerForm*> windows;
  for (const char* caption : {"Схема последнего ТС", "Схема последнего ТС с перегрузом", "Фото последнего ТС",
                              "Фото последнего ТС с перегрузом"})
    windows.push_back(FRegistry->RegisterWidget(new QLabel, caption, caption));
  QFont least = windows[0]->font();
  least.setPointSizeF(TWidgetContainerForm::LeastTitlePointSize);
  const QFontMetrics fm(least);
  for (const bool locked : {false, true}) {
    FRegistry->SetWidgetsLocked(locked);
    for (TWidgetContainerForm* w : windows) {
      const QStringList words = w->windowTitle().split(' ');
      const int firstWord = fm.horizontalAdvance(words.front() + ellipsis);
      for (int width = fm.horizontalAdvance(w->windowTitle()) + 40; width >= firstWord + 39; --width) {
        w->resize(width, 80);
        const QString shown = w->ShownTitle();
        SCOPED_TRACE(shown.toStdString() + " at " + std::to_string(width) + (locked ? ", locked" : ""));
        EXPECT_EQ(w->TitleRoom(), width - (locked ? 24 : 39)) << "beside the close button, or to the frame without it";
        EXPECT_LE(QFontMetrics(w->TitleFont()).horizontalAdvance(shown), w->TitleRoom());
        QStringList parts = shown.split(' ');
        ASSERT_FALSE(parts.isEmpty());
        if (parts.size() == 1 && parts.front() == ellipsis + words.back()) {
          // the word that tells it from a caption beginning alike, where nothing more fits
          EXPECT_TRUE(w->DistinguishedByItsLastWord()) << "its last word alone, with nothing to tell apart";
          EXPECT_GT(fm.horizontalAdvance(words.front() + " " + ellipsis + " " + words.back()), w->TitleRoom());
          continue;
        }
        EXPECT_EQ(parts.front().chopped(parts.front().endsWith(ellipsis) ? 1 : 0), words.front()) << "its first word";
        if (parts.back().size() > 1 && parts.back().endsWith(ellipsis)) parts.back().chop(1);
        for (const QString& part : parts) EXPECT_TRUE(part == ellipsis || words.contains(part)) << "a cut word";
      }
    }
  }
  // The widths an 800 x 600 screen gives them.
  const struct {
    size_t Window;
    int Width;
    bool Locked;
    QString Shown;
  } cases[] = {
      {2, 85, false, Q("Фото") + ellipsis},
      {3, 85, false, Q("Фото") + ellipsis},
      {1, 108, false, Q("Схема") + ellipsis},
      {0, 108, false, Q("Схема … ТС")},
      {2, 85, true, Q("Фото … ТС")},
      {3, 85, true, Q("Фото") + ellipsis},
      // where its first and last words do not fit but its last does, that tells it apart; the
      // overload photo's last word is the overload schema's, made before it: both read
      // «…перегрузом», so the photo keeps its first word
      {1, 115, false, ellipsis + Q("перегрузом")},
      {3, 115, false, Q("Фото") + ellipsis},
      {3, 95, true, Q("Фото") + ellipsis},
      {2, 90, false, Q("Фото") + ellipsis},
  };
  for (const auto& c : cases) {
    FRegistry->SetWidgetsLocked(c.Locked);
    windows[c.Window]->resize(c.Width, 80);
    EXPECT_EQ(windows[c.Window]->ShownTitle(), c.Shown) << c.Width << (c.Locked ? ", locked" : "");
  }
  // The two overload windows read apart at every width, locked or not, side by side alike wide.
  for (const bool locked : {false, true}) {
    FRegistry->SetWidgetsLocked(locked);
    for (int width = fm.horizontalAdvance(windows[3]->windowTitle()) + 40; width >= 60; --width) {
      windows[1]->resize(width, 80);
      windows[3]->resize(width, 80);
      EXPECT_NE(windows[1]->ShownTitle(), windows[3]->ShownTitle())
          << width << (locked ? ", locked" : "") << ": «" << windows[3]->ShownTitle().toStdString() << "» twice";
    }
  }
}

TEST_F(WidgetContainerTest, SnapPointsInListOrder) {
  Place("JournalForm", {100, 100, 200, 150});
  const std::vector<TSnapPoint> points = FRegistry->SnapPoints();
  ASSERT_EQ(points.size(), 6u);  // main window, task bar, then the container's two corners
  EXPECT_EQ(points[0].X, 0);
  EXPECT_EQ(points[1].X, 400);
  EXPECT_EQ(points[1].Y, 60);
  EXPECT_EQ(points[4].X, 100);
  EXPECT_EQ(points[5].X, 300);
  EXPECT_EQ(points[5].Y, 250);
  EXPECT_TRUE(points[4].Enabled);
}

TEST_F(WidgetContainerTest, SeparateContainersAreWindowsOfTheirOwnThatLeaveWithTheirOwner) {
  auto* main = new QWidget;
  FRegistry->SetWindowOwner(main);
  auto* c = Place("JournalForm", {100, 100, 200, 150});
  EXPECT_TRUE(c->isWindow());
  EXPECT_EQ(c->parentWidget(), main);
  EXPECT_EQ(c->geometry(), QRect(100, 100, 200, 150));
  delete main;
  EXPECT_TRUE(FRegistry->Containers().empty());
  EXPECT_EQ(FRegistry->SnapPoints().size(), 4u);
}

TEST_F(WidgetContainerTest, EmbeddedModeKeepsContainersInsideTheParent) {
  QWidget main;
  main.resize(800, 600);
  TWidgetRegistry embedded;
  embedded.SetIni(FIni.get());
  embedded.SetWidgetParent(&main);
  embedded.SetWidgetBounds(0, 30, 800, 600);
  FIni->WriteInteger("Desktops/default/WorkForm", "Top", 5);
  auto* c = embedded.RegisterWidget(new QLabel, "WorkForm", "Рабочее окно");
  EXPECT_EQ(c->parentWidget(), &main);
  EXPECT_EQ(c->y(), 30);
  EXPECT_EQ(embedded.SnapPoints().size(), 2u);  // no main-window or task-bar points
}

}  // namespace

// A window's tool button hid a window nobody saw when another lay over it whole. Whether a
// container lies under another (deeper than a frame) follows the order they came to the front in:
// as windows of their own (the order Qt does not tell) and as children of the main window.
TEST_F(WidgetContainerTest, AContainerIsCoveredWhileOneThatCameToTheFrontLaterLiesOverIt) {
  QWidget parent;
  parent.resize(1000, 800);
  for (const bool children : {false, true}) {
    SCOPED_TRACE(children ? "children of the main window" : "windows of their own");
    if (children) FRegistry->SetWidgetParent(&parent);
    auto* under = Place("JournalForm", {100, 100, 300, 200});
    auto* over = Place("PhotoForm", {300, 150, 200, 100});
    auto* beside = Place("MeasuringForm", {100, 300 - WidgetSnap::FrameWidth, 300, 100});   // frames meet
    for (TWidgetContainerForm* c : {under, over, beside}) c->show();
    if (children) parent.show();
    under->raise();
    over->raise();
    beside->raise();
    EXPECT_TRUE(FRegistry->IsCovered(under));
    EXPECT_FALSE(FRegistry->IsCovered(over));
    EXPECT_FALSE(FRegistry->IsCovered(beside));
    under->raise();
    EXPECT_FALSE(FRegistry->IsCovered(under)) << "brought to the front";
    EXPECT_TRUE(FRegistry->IsCovered(over));
    // one lying wholly inside it stays in front of it when it comes to the front
    auto* inside = Place("DateTimeForm", {120, 120, 50, 50});
    inside->show();
    inside->raise();
    EXPECT_FALSE(FRegistry->IsCovered(under)) << "a window inside it does not cover it";
    FRegistry->BringToFront(under);
    EXPECT_FALSE(FRegistry->IsCovered(inside));
    EXPECT_FALSE(FRegistry->IsCovered(under));
    inside->hide();
    under->hide();
    EXPECT_FALSE(FRegistry->IsCovered(over)) << "under a hidden one";
    EXPECT_FALSE(FRegistry->IsCovered(under)) << "hidden";
    // a mouse-down on its title bar brings a container to the front
    QMouseEvent down(QEvent::MouseButtonPress, QPointF(20, 16), over->mapToGlobal(QPointF(20, 16)), Qt::LeftButton,
                     Qt::LeftButton, Qt::NoModifier);
    under->show();
    under->raise();
    ASSERT_TRUE(FRegistry->IsCovered(over));
    QApplication::sendEvent(over, &down);
    QMouseEvent up(QEvent::MouseButtonRelease, QPointF(20, 16), over->mapToGlobal(QPointF(20, 16)), Qt::LeftButton,
                   Qt::NoButton, Qt::NoModifier);
    QApplication::sendEvent(over, &up);
    EXPECT_FALSE(FRegistry->IsCovered(over));
    EXPECT_TRUE(FRegistry->IsCovered(under));
    FRegistry->FreeWidgets();
  }
}
