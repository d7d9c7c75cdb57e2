#include "journal/window/JournalForm.h"

#include <QAction>
#include <QApplication>
#include <QCursor>
#include <QBuffer>
#include <QCryptographicHash>
#include <QElapsedTimer>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QScreen>
#include <QLabel>
#include <QListView>
#include <QPushButton>
#include <QScrollBar>
#include <QTabBar>
#include <QLineEdit>
#include <QMenu>
#include <QTest>
#include <QTimer>
#include <QToolButton>
#include <QWindow>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <set>
#include <sstream>

#include <sys/stat.h>

#include "database/vehicles/VehicleSchema.h"
#include "journal/reports/IReporter.h"
#include "core/shell/WorkForm.h"
#include "journal/staticimport/MeasureStaticImportForm.h"
#include "database/Transaction.h"
#include "journal/record/Journal.h"
#include "journal/records/Photo.h"
#include "journal/window/CoreJournalHost.h"
#include "journal/window/JournalRowPainter.h"
#include "journal/window/JournalSearchForm.h"
#include "journal/window/PhotoViewForm.h"
#include "journal/window/tests/JournalWindowFixture.h"
#include "core/Clock.h"
#include "journal/window/PointerMoment.h"
#include "platform/QtText.h"
#include "journal/record/MeasuringNotice.h"

namespace {

class JournalFormTest : public TJournalWindowFixture {
 protected:
  TManualClock Noon{EncodeDate(2026, 12, 12) + EncodeTime(12, 0, 0, 0)};
  // A form on the current work shift, clocked at noon of the fixture's day.
  std::unique_ptr<TJournalForm> MakeForm() {
    auto form = std::make_unique<TJournalForm>(FHost, &FDb);
    form->Clock = &Noon;
    form->resize(800, 400);
    form->show();
    form->ApplyFilter();
    return form;
  }
  int Selected(TJournalForm& f) { return f.List().Selected() ? f.List().Selected()->Id : 0; }
  // The two ways the rows follow arriving vehicles.
  struct TFollowCase {
    const char* What;
    int AutoSelect;
    bool AtTheBottom;  // the rows show the newest record
  };
  static constexpr TFollowCase FollowCases[] = {{"rows that showed the newest", 0, true},
                                                {"the cursor follows new vehicles", 1, false}};
  // Sets AutoSelect as the case has it and scrolls the rows to the newest, or to the fourth at the top.
  void ShowRowsAs(const TFollowCase& c, QListView* grid) {
    IniFile->WriteInteger("journal", "AutoSelect", c.AutoSelect);
    if (c.AtTheBottom) grid->scrollToBottom();
    else grid->scrollTo(grid->model()->index(3, 0), QAbstractItemView::PositionAtTop);
    QApplication::processEvents();
  }
  void Key(TJournalForm& f, int key) {
    QKeyEvent press(QEvent::KeyPress, key, Qt::NoModifier);
    QApplication::sendEvent(f.DrawGrid, &press);
  }
  int Events(int eventId) {
    return FDb.ExecuteScalar("SELECT count(*) FROM slog WHERE event_id = " + std::to_string(eventId));
  }
  QImage Grab(TJournalForm& f) {
    QApplication::processEvents();
    return f.DrawGrid->viewport()->grab().toImage();
  }
  // The colour in the middle of the photo column of the record's row, as the window shows it.
  QColor PhotoColour(TJournalForm& f, int journalId) {
    const auto& shown = f.List().Shown();
    const auto row = std::find_if(shown.begin(), shown.end(), [journalId](const TJournalRecord* r) { return r->Id == journalId; });
    if (row == shown.end()) return {};
    const QRect rect = f.DrawGrid->visualRect(f.DrawGrid->model()->index(int(row - shown.begin()), 0));
    const QImage image = Grab(f);
    const qreal ratio = image.devicePixelRatio();
    return image.pixelColor(int(JournalPhotoColumnWidth / 2 * ratio), int((rect.top() + JournalRowHeight / 2) * ratio));
  }
  // A weighed vehicle saved as the measuring window saves one, its photo in one colour.
  int SaveVehicle(QColor colour, CppSQLite3DB* database = nullptr) {
    TDEJournal j;
    if (database) j.SetDatabase(database);
    FillWeighed(j, 2, EncodeDate(2026, 12, 12) + EncodeTime(11, 0, 0, 0), false);
    QImage picture(400, 300, QImage::Format_RGB32);
    picture.fill(colour);
    j.Photos.SetBitmap(0, &picture);
    TTransaction guard(*j.GetDatabase());
    j.InsertMeasured();
    guard.Commit();
    return j.Id;
  }
  // A control weighing in static of the record, with a photo in one colour, as the static page saves it.
  void AttachControlPhoto(int journalId, QColor colour) {
    TDEJournal control;
    FillWeighed(control, 2, EncodeDate(2026, 12, 12) + EncodeTime(11, 30, 0, 0), false);
    control.CurrentMeasurement = &control.ControlMeasurement;
    control.ControlMeasurement.Type = 0;
    control.ControlMeasurement.Axles = control.FirstMeasurement.Axles;
    control.ControlMeasurement.TotalWeight = 17000;
    QImage picture(400, 300, QImage::Format_RGB32);
    picture.fill(colour);
    control.Photos.SetBitmap(0, &picture);
    control.AttachStaticControl(journalId);
  }
};

constexpr int RecordDeletedEvent = 17;

// Pixels of exactly the colour inside the rectangle.
int CountPixels(const QImage& image, const QRect& rect, const QColor& color) {
  int n = 0;
  for (int y = rect.top(); y <= rect.bottom(); ++y)
    for (int x = rect.left(); x <= rect.right(); ++x) n += image.pixelColor(x, y) == color;
  return n;
}

TEST_F(JournalFormTest, RowsShowTheirBackgroundByTypeAndSelection) {
  AddRow({.Type = 2});
  AddRow({.Type = 4});
  AddRow({.Type = 4, .ViolationId = 3});
  AddRow({.Type = 3});
  AddRow({.Type = 1});
  auto form = MakeForm();
  form->resize(800, 600);  // every row in sight
  ASSERT_EQ(form->List().Shown().size(), 5u);
  form->DrawGrid->setCurrentIndex(form->DrawGrid->model()->index(0, 0));
  const QImage image = Grab(*form);
  // A point right of the weights, clear of any text: (700, y + 30).
  const QColor normSelected = ToQColor(BlendColors(0xFFFFFF, 0x00FFFF, 0.1));
  EXPECT_EQ(image.pixelColor(700, 30), normSelected);
  EXPECT_EQ(image.pixelColor(700, 60 + 30), ToQColor(0xFFEEEE));
  EXPECT_EQ(image.pixelColor(700, 3 * 60 + 30), QColor(Qt::white));
  EXPECT_EQ(image.pixelColor(700, 0), QColor(Qt::black));  // the selected row's top line
  EXPECT_EQ(image.pixelColor(700, 59), QColor(Qt::black));  // and its bottom line
  EXPECT_NE(image.pixelColor(700, 60), QColor(Qt::black));
  // The vehicle drawing of each row, (84, 4)-(234, 34), takes the row's axle colour and no other
  // row's: green for norm, red for overload, darker green or dark red for a documented record
  // without or with a violation, the score's colour for an unprocessed one.
  const TColor axleColors[] = {0x00FF00, 0x00AA00, 0x0000CC, 0x0000FF, ViolationScoreColor(50)};
  for (int row = 0; row < 5; ++row) {
    const QRect drawing(84, row * 60 + 4, 150, 30);
    for (int k = 0; k < 5; ++k) {
      const int n = CountPixels(image, drawing, ToQColor(axleColors[k]));
      if (k == row) EXPECT_GT(n, 20) << "row " << row;
      else EXPECT_EQ(n, 0) << "row " << row << " colour of row " << k;
    }
  }
}

// A repaint draws each row's photo from what the first paint decoded, at the size the row shows
// it: large stored photos (a 3.4 Mpx received photo, a 1080p photo of the post's camera) froze the
// window for a good part of a second at every repaint when each was decoded again.
TEST_F(JournalFormTest, ARepaintDecodesNoPhotoAgainAndDrawsEachAtItsRowSize) {
  const int large = AddPhoto(2144, 1600, Qt::red, 1);
  const int wide = AddPhoto(1920, 1080, Qt::blue, 1);
  const int second = AddPhoto(640, 480, Qt::green, 2);
  AddRow({.Photo1 = large});
  AddRow({.Photo1 = wide, .Photo2 = second});
  AddRow({});
  AddRow({.Photo1 = large});
  auto form = MakeForm();
  form->resize(800, 600);
  const long long before = TPhoto::DecodeCount();
  const QImage first = Grab(*form);
  EXPECT_EQ(TPhoto::DecodeCount() - before, 2) << "each photo once, the one shown twice too";
  for (int repaint = 0; repaint < 3; ++repaint) {
    form->DrawGrid->setCurrentIndex(form->DrawGrid->model()->index(repaint, 0));
    const QImage again = Grab(*form);
    EXPECT_EQ(TPhoto::DecodeCount() - before, 2) << "repaint " << repaint;
    EXPECT_EQ(again.pixelColor(40, 30), first.pixelColor(40, 30));
  }
  // Drawn as before: the 4:3 photo fills its 80x60 box, the 16:9 one stands 80x45 in its middle.
  auto near = [](QColor a, QColor b) {
    return std::abs(a.red() - b.red()) + std::abs(a.green() - b.green()) + std::abs(a.blue() - b.blue()) < 40;
  };
  EXPECT_TRUE(near(first.pixelColor(40, 30), Qt::red));
  EXPECT_TRUE(near(first.pixelColor(40, 3 * 60 + 30), Qt::red));
  EXPECT_TRUE(near(first.pixelColor(40, 60 + 30), Qt::blue));
  EXPECT_FALSE(near(first.pixelColor(40, 60 + 4), Qt::blue)) << "above the 16:9 photo";
  // The other camera: its photos once, then no more.
  form->PhotoViewCam2MI->trigger();
  Grab(*form);
  Grab(*form);
  EXPECT_EQ(TPhoto::DecodeCount() - before, 3);
  // Rows loaded again (an archive opened holds other photos under the same ids) are drawn from
  // their rows, not from what was decoded before.
  form->PhotoViewCam1MI->trigger();
  const int yellow = AddPhoto(400, 300, Qt::yellow, 1);
  FDb.Execute("UPDATE photo SET image = (SELECT image FROM photo WHERE id = " + std::to_string(yellow) +
              ") WHERE id = " + std::to_string(large));
  form->ThisSessionTlBtn->click();
  EXPECT_TRUE(near(Grab(*form).pixelColor(40, 30), Qt::yellow));
}

namespace {

bool Near(QColor a, QColor b) {
  return std::abs(a.red() - b.red()) + std::abs(a.green() - b.green()) + std::abs(a.blue() - b.blue()) < 40;
}

// The path by which a photo row goes, and the one by which a row comes to show its id again.
struct TReusedPhotoCase {
  const char* Name;
  std::function<void(TJournalForm&, int newest)> Delete;  // deletes the newest record with its photo
  std::function<int(TJournalForm&, int older)> Reuse;      // the record that shows the photo now
};

}  // namespace

// SQLite hands the largest row id out again once its row is gone (the photo table has no
// AUTOINCREMENT), so a photo saved after the newest record was deleted takes the deleted photo's
// id. The rows showed the deleted vehicle's picture, kept from before, on the next vehicle's row.
// Each row shows its own photo, whatever path deleted the old one and brought the id back.
TEST_F(JournalFormTest, ARowShowsItsOwnPhotoWhenItsIdWasHandedOutAgain) {
  const auto deleteKey = [this](TJournalForm& f, int newest) {
    f.List().RememberedId = newest;
    f.List().ClearSelection();
    f.ApplyFilter();
    Key(f, Qt::Key_Delete);
  };
  const auto saveVehicle = [this](TJournalForm& f, int) {
    const int id = SaveVehicle(Qt::green);
    f.MeasuringNotify(1, id);
    return id;
  };
  CppSQLite3DB other;  // another connection to the same file, as a second writer has
  const TReusedPhotoCase cases[] = {
      {"the Delete key, then a weighed vehicle", deleteKey, saveVehicle},
      {"deleting all shown, then a weighed vehicle",
       [](TJournalForm& f, int) { f.DeleteAllTlBtnClick(); }, saveVehicle},
      {"the Delete key, then a control weighing that brings an older record a photo", deleteKey,
       [this](TJournalForm& f, int older) {
         f.List().RememberedId = older;
         f.List().ClearSelection();
         f.ApplyFilter();
         f.RecordAddStaticMIClick();
         AttachControlPhoto(older, Qt::green);
         f.ChildClosed(older);
         return older;
       }},
      {"another connection deletes, then saves a vehicle",
       [&other, this](TJournalForm&, int newest) {
         other.OpenFile(FFile, false);
         other.Execute("ATTACH DATABASE ':memory:' AS mem; CREATE TABLE mem.tmp_selected (id INTEGER);");
         TDEJournal j;
         j.SetDatabase(&other);
         ASSERT_TRUE(j.Delete(newest));
       },
       [&other, this](TJournalForm& f, int) {
         const int id = SaveVehicle(Qt::green, &other);
         f.MeasuringNotify(1, id);
         return id;
       }},
      {"the photo row rewritten in place", nullptr,
       [this](TJournalForm& f, int older) {
         FDb.Execute("UPDATE photo SET image = (SELECT image FROM photo WHERE id = " +
                     std::to_string(AddPhoto(400, 300, Qt::green, 1)) + ") WHERE id = (SELECT photo1_id FROM journal "
                     "WHERE id = " + std::to_string(older) + ")");
         f.DrawGrid->viewport()->update();
         return older;
       }},
  };
  for (const TReusedPhotoCase& c : cases) {
    SCOPED_TRACE(c.Name);
    FDb.Execute("DELETE FROM journal; DELETE FROM photo; DELETE FROM measurement");
    const int olderPhoto = AddPhoto(400, 300, Qt::red, 1);
    const int older = AddRow({.Photo1 = olderPhoto});
    const int newestPhoto = AddPhoto(400, 300, Qt::blue, 1);
    const int newest = AddRow({.Photo1 = newestPhoto});
    auto form = MakeForm();
    form->resize(800, 600);
    ASSERT_TRUE(Near(PhotoColour(*form, newest), Qt::blue));
    ASSERT_TRUE(Near(PhotoColour(*form, older), Qt::red));
    if (c.Delete) c.Delete(*form, newest);
    const int shown = c.Reuse(*form, older);
    const int photoId = FDb.ExecuteScalar("SELECT photo1_id FROM journal WHERE id = " + std::to_string(shown));
    if (c.Delete) {
      ASSERT_TRUE(photoId == newestPhoto || photoId == olderPhoto) << "a deleted photo's id was handed out again";
    }
    EXPECT_TRUE(Near(PhotoColour(*form, shown), Qt::green)) << PhotoColour(*form, shown).name().toStdString();
    form.reset();
    other.CloseFile();
  }
}

// The journal's total is the weighed one; the schema and the reports show counted figures.
TEST_F(JournalFormTest, TheTotalWeightColumnSaysItIsTheWeighedMass) {
  auto form = MakeForm();
  const std::string tip = platform::FromQString(form->TotalWeightLabel->toolTip());
  EXPECT_NE(tip.find("как её измерили весы"), std::string::npos);
  EXPECT_NE(tip.find("погрешность не вычтена"), std::string::npos);
}

TEST(JournalPhotoDecoding, APhotoIsDecodedAtTheSizeItIsDrawn) {
  struct Case {
    int width, height;
    QSize box, expected;
  } cases[] = {{2144, 1600, {80, 60}, {80, 59}},
               {1920, 1080, {80, 60}, {80, 45}},
               {480, 640, {80, 60}, {45, 60}},
               {40, 30, {80, 60}, {40, 30}}};   // a smaller photo keeps its size
  for (const Case& c : cases) {
    QImage image(c.width, c.height, QImage::Format_RGB32);
    image.fill(Qt::gray);
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "JPEG");
    const QImage decoded = TPhoto::DecodeJpegFitted(bytes.constData(), std::size_t(bytes.size()), c.box);
    EXPECT_EQ(decoded.size(), c.expected) << c.width << "x" << c.height;
  }
}

TEST_F(JournalFormTest, ColumnTitlesStandOverTheColumnsTheRowsDraw) {
  Options.ShowTotalWeight = true;
  auto form = MakeForm();
  form->ApplySettings();
  QApplication::processEvents();
  const int rowLeft = form->DrawGrid->viewport()->mapTo(form.get(), QPoint(0, 0)).x();
  auto left = [&](QWidget* w) { return w->mapTo(form.get(), QPoint(0, 0)).x() - rowLeft; };
  EXPECT_EQ(left(form->TotalWeightLabel), JournalTotalWeightColumn);
  EXPECT_EQ(left(form->AxleTitleLabel), JournalAxleColumn);
  EXPECT_LE(form->FilterLbl->mapTo(form.get(), QPoint(form->FilterLbl->width(), 0)).x() - rowLeft, JournalDateColumn);
  Options.ShowTotalWeight = false;
}

// The journal page in a main window of 800 x 600 (400 x 329): the axle columns ran off the right
// edge with no way to them. Rows wider than the page scroll sideways, their column titles with
// them; rows that fit keep no scroll bar.
TEST_F(JournalFormTest, RowsWiderThanThePageScrollSidewaysWithTheirTitles) {
  AddRow({.Axles = 2});
  auto form = MakeForm();
  const auto resize = [&form](QSize size) {
    form->resize(size);
    QApplication::processEvents();
  };
  resize({568, 326});  // the page beside the scales' column on 1366 x 768
  QScrollBar* bar = form->DrawGrid->horizontalScrollBar();
  EXPECT_FALSE(bar->isVisible()) << "two axles fit";
  AddRow({.Axles = 9});
  form->LoadRecords();
  form->ApplyFilter();
  resize({400, 329});
  ASSERT_TRUE(bar->isVisible()) << "nine axles do not";
  bar->setValue(bar->maximum());
  QApplication::processEvents();
  if (const char* dir = std::getenv("RLK_SCREENSHOT_DIR")) {  // the page to look at
    QTest::qWait(300);
    form->grab().save(QString::fromUtf8(dir) + "/journal-scrolled.png");
  }
  const QWidget* rows = form->DrawGrid->viewport();
  const int rowLeft = rows->mapTo(form.get(), QPoint(0, 0)).x();
  const QRect last = form->DrawGrid->visualRect(form->DrawGrid->model()->index(1, 0));
  EXPECT_GE(last.right() + 1, JournalRowWidth(9) - bar->value()) << "the row is drawn as wide as its columns";
  EXPECT_LE(JournalRowWidth(9) - bar->value(), rows->width()) << "the ninth axle's column in sight";
  QLabel* nine = nullptr;
  for (QLabel* l : form->findChildren<QLabel*>())
    if (l->text() == "9") nine = l;
  ASSERT_TRUE(nine);
  const int nineLeft = nine->mapTo(form.get(), QPoint(0, 0)).x() - rowLeft;
  EXPECT_EQ(nineLeft, JournalAxleColumn + 8 * JournalAxleStep - bar->value()) << "the title over its column";
  EXPECT_LE(nineLeft + nine->width(), rows->width());
}

// New vehicles arrive while the operator points at a row to open it: the rows moved under the
// pointer (to the newest, or to the cursor that followed the new vehicle), and the double click
// opened another record than the one pointed at. While the pointer is over the rows, the row
// under it stays under it.
TEST_F(JournalFormTest, TheRowUnderThePointerStaysUnderItAsVehiclesArrive) {
  for (int i = 0; i < 12; ++i) AddRow({});
  auto form = MakeForm();
  form->resize(568, 326);
  QApplication::processEvents();
  QListView* grid = form->DrawGrid;
  const auto pointedId = [&](QPoint at) {
    const QModelIndex index = grid->indexAt(at);
    return index.isValid() ? form->List().Shown()[std::size_t(index.row())]->Id : 0;
  };
  for (const TFollowCase& c : FollowCases) {
    SCOPED_TRACE(c.What);
    ShowRowsAs(c, grid);
    const QPoint at(grid->viewport()->width() / 2, JournalRowHeight + JournalRowHeight / 2);
    const int pointed = pointedId(at);
    ASSERT_NE(pointed, 0);
    QCursor::setPos(grid->viewport()->mapToGlobal(at));
    QApplication::processEvents();  // the window system's move reaches the rows
    for (int vehicle = 0; vehicle < 2; ++vehicle) {
      form->MeasuringNotify(1, AddRow({}));
      QApplication::processEvents();
      EXPECT_EQ(pointedId(at), pointed) << "vehicle " << vehicle;
    }
    QCursor::setPos(form->mapToGlobal(QPoint(-100, -100)));  // the pointer away: the rows may move again
    grid->scrollToBottom();
    form->MeasuringNotify(1, AddRow({}));
    QApplication::processEvents();
    const int last = static_cast<int>(form->List().Shown().size()) - 1;
    EXPECT_TRUE(grid->viewport()->rect().intersects(grid->visualRect(grid->model()->index(last, 0))));
  }
}

// A pointer left at rest over the rows (the journal is the largest window) kept them on old
// records: trucks came with the newest neither in sight nor highlighted, and with AutoSelect 1 the
// new vehicle was selected out of sight. Only a pointer used over the rows a moment ago (by the
// time the window system stamped its event, not the time the program got round to it) or a held
// button keeps the row under it; once the pointer rests, the rows go where the vehicles would have
// taken them.
TEST_F(JournalFormTest, APointerAtRestNeverKeepsTheNewestVehicleOutOfSight) {
  for (int i = 0; i < 12; ++i) AddRow({});
  auto form = MakeForm();
  form->resize(568, 326);
  QApplication::processEvents();
  QListView* grid = form->DrawGrid;
  QWindow* window = form->windowHandle();
  ASSERT_TRUE(window);
  const auto newestInSight = [&] {  // the whole row, top to bottom
    const QRect row = grid->visualRect(grid->model()->index(static_cast<int>(form->List().Shown().size()) - 1, 0));
    return row.top() >= 0 && row.bottom() < grid->viewport()->height();
  };
  const auto pointedId = [&](QPoint at) {
    const QModelIndex index = grid->indexAt(at);
    return index.isValid() ? form->List().Shown()[std::size_t(index.row())]->Id : 0;
  };
  // The window system's events over the rows, stamped on its own clock, which runs beside the
  // program's tick far ahead of it; `lateMs`: the program handles the event that much after it was made.
  constexpr int Ahead = 1 << 30;
  const auto send = [&](QEvent::Type type, QPoint at, Qt::MouseButtons buttons, Qt::MouseButton button, int lateMs) {
    const QPoint global = grid->viewport()->mapToGlobal(at);
    // The pointer put beside the point (its own move is stamped on another clock), so that the
    // stamped event moves it: an event where the pointer already is moves nothing and is dropped.
    for (const QPoint beside : {QPoint(2, 0), QPoint(1, 0)}) QCursor::setPos(global - beside);  // moved, whatever it was
    QApplication::processEvents();
    qt_handleMouseEvent(window, window->mapFromGlobal(global), global, buttons, button, type, Qt::NoModifier,
                        static_cast<int>(Noon.TickMs()) + Ahead - lateMs);
  };
  const auto move = [&](QPoint at, int lateMs = 0) { send(QEvent::MouseMove, at, Qt::NoButton, Qt::NoButton, lateMs); };
  const auto rest = [&] { Noon.AdvanceMs(TJournalForm::PointerMomentMs + 1); };
  const QPoint at(grid->viewport()->width() / 2, JournalRowHeight + JournalRowHeight / 2);
  for (const TFollowCase& c : FollowCases) {
    SCOPED_TRACE(c.What);
    ShowRowsAs(c, grid);
    move(at);
    ASSERT_TRUE(form->OperatorAboutToAct()) << "a move a moment ago";
    rest();
    EXPECT_FALSE(form->OperatorAboutToAct());
    for (int vehicle = 0; vehicle < 3; ++vehicle) {
      const int id = AddRow({});
      form->MeasuringNotify(1, id);
      QApplication::processEvents();
      EXPECT_TRUE(newestInSight()) << "vehicle " << vehicle;
      if (c.AutoSelect == 1) {
        EXPECT_EQ(Selected(*form), id) << "vehicle " << vehicle;
      }
    }
    // Moved again over the rows as the case shows them (for the cursor, scrolled away from the
    // newest): the next vehicle leaves the row under the pointer, until the pointer rests.
    ShowRowsAs(c, grid);
    move(at + QPoint(3, 0));
    const int pointed = pointedId(at);
    form->MeasuringNotify(1, AddRow({}));
    QApplication::processEvents();
    EXPECT_EQ(pointedId(at), pointed) << "moved a moment ago";
    form->FollowAtRest();
    EXPECT_EQ(pointedId(at), pointed) << "not yet at rest";
    rest();
    form->FollowAtRest();
    EXPECT_TRUE(newestInSight()) << "at rest: where the vehicle would have taken the rows";
    if (c.AutoSelect == 1) {
      EXPECT_EQ(Selected(*form), form->List().Shown().back()->Id) << "the vehicle selected, in sight";
    }
  }
  // Rows the operator scrolled himself while they were kept, or filtered anew, stay as he left them.
  IniFile->WriteInteger("journal", "AutoSelect", 0);
  for (const bool filtered : {false, true}) {
    SCOPED_TRACE(filtered ? "filtered anew" : "scrolled");
    grid->scrollToBottom();
    QApplication::processEvents();
    move(at);
    form->MeasuringNotify(1, AddRow({}));
    QApplication::processEvents();
    QScrollBar* bar = grid->verticalScrollBar();
    const int kept = bar->value();
    ASSERT_GT(kept, 0);
    if (filtered) form->AllTypesTlBtnClick();  // the rows as the filter leaves them, where they were kept
    bar->setValue(filtered ? kept : 0);
    rest();
    form->FollowAtRest();
    EXPECT_EQ(bar->value(), filtered ? kept : 0);
  }
  // A move the program handled late (it was busy for 20 s) counts from when it was made.
  IniFile->WriteInteger("journal", "AutoSelect", 0);
  grid->scrollToBottom();
  QApplication::processEvents();
  move(at);
  Noon.AdvanceMs(20000);
  move(at + QPoint(5, 0), 20000);
  EXPECT_FALSE(form->OperatorAboutToAct()) << "the move is 20 s old, however late it was handled";
  form->MeasuringNotify(1, AddRow({}));
  QApplication::processEvents();
  EXPECT_TRUE(newestInSight());
  // One move stamped on a clock 10 s ahead of the window system's: it counts from when it was
  // handled, and the operator's moves after it are his own (they looked 10 s old, and the next
  // vehicle took the rows from under the pointer).
  grid->scrollToBottom();
  QApplication::processEvents();
  move(at, -10000);
  EXPECT_TRUE(form->OperatorAboutToAct()) << "handled a moment ago";
  rest();
  EXPECT_FALSE(form->OperatorAboutToAct()) << "the stamp from the future holds nothing";
  move(at + QPoint(5, 0));
  const int pointedAfter = pointedId(at);
  form->MeasuringNotify(1, AddRow({}));
  QApplication::processEvents();
  EXPECT_EQ(pointedId(at), pointedAfter) << "moved a moment ago";
  rest();
  form->FollowAtRest();
  EXPECT_TRUE(newestInSight());
  // A held button keeps the row however long the pointer rests; its release is a use of its own.
  move(at);
  rest();
  send(QEvent::MouseButtonPress, at, Qt::LeftButton, Qt::LeftButton, 0);
  const int held = pointedId(at);
  rest();
  EXPECT_TRUE(form->OperatorAboutToAct()) << "a button held";
  form->MeasuringNotify(1, AddRow({}));
  QApplication::processEvents();
  EXPECT_EQ(pointedId(at), held) << "a button held";
  send(QEvent::MouseButtonRelease, at, Qt::NoButton, Qt::LeftButton, 0);
  form->FollowAtRest();
  EXPECT_EQ(pointedId(at), held) << "released a moment ago";
  rest();
  form->FollowAtRest();
  EXPECT_TRUE(newestInSight());
}

// A moment is told by the events' own stamps mapped onto the program's tick by the smallest gap
// between a stamp and the tick it was handled at: an event handled late keeps its own time, the
// clocks may wrap, and a gap that grew (the window system's clock set anew) is followed within two
// spans, never making an old event look recent.
TEST(PointerMoment, AnEventCountsFromWhenItWasMade) {
  TPointerMoment m;
  EXPECT_FALSE(m.Within(0, 3000)) << "nothing yet";
  m.Note(0, 100);
  EXPECT_FALSE(m.Within(100, 3000)) << "an event without a stamp";
  // Both clocks about to wrap: the window system's at 2^32 - 1000 ms, the program's tick soon after.
  const std::uint64_t stamp0 = 0xFFFF'FC18ull;
  const std::uint32_t tick0 = 0xFFFF'F000u;
  m.Note(stamp0, tick0);  // handled at once
  EXPECT_TRUE(m.Within(tick0 + 3000, 3000));
  EXPECT_FALSE(m.Within(tick0 + 3001, 3000));
  m.Note(stamp0 + 2000, tick0 + 20000);  // made 2 s later (its stamp past 32 bits), handled 18 s late
  EXPECT_FALSE(m.Within(tick0 + 20000, 3000)) << "18 s old";
  EXPECT_TRUE(m.Within(tick0 + 5000, 3000));
  // The window system's clock set back by 10 s: its events handled at once look 10 s old, until a
  // whole span of the gap has passed with them.
  std::uint32_t tick = tick0 + 20000;
  std::uint64_t stamp = stamp0 + 20000 - 10000;
  const bool onTime[] = {false, true};
  for (const bool expected : onTime) {
    tick += 60000;
    stamp += 60000;
    m.Note(stamp, tick);
    EXPECT_EQ(m.Within(tick, 0), expected);
  }
}

// One event stamped on a clock ahead of the program's (10 s and more) made every later move look
// that much older for two spans, and a vehicle took the rows from under a pointing operator: a
// stamp from the future counts from when its event was handled and moves no later event; only a
// clock set forward for good (the next stamp as far ahead) is followed.
TEST(PointerMoment, AStampFromTheFutureHoldsNothing) {
  const std::uint32_t tick0 = 0xFFFF'F000u;   // the program's tick about to wrap
  const std::uint64_t clock = 0x1'2345'0000ull;   // the window system's, far from it
  const auto stampAt = [&](std::uint32_t tick, std::int64_t aheadMs) {
    return clock + static_cast<std::uint32_t>(tick - tick0) + static_cast<std::uint64_t>(aheadMs);
  };
  for (const std::int64_t ahead : {10000, 60000, 110000}) {
    SCOPED_TRACE(testing::Message() << ahead << " ms ahead");
    TPointerMoment m;
    std::uint32_t tick = tick0;
    for (int i = 0; i < 3; ++i, tick += 500) m.Note(stampAt(tick, 0), tick);  // handled at once
    m.Note(stampAt(tick, ahead), tick);
    EXPECT_TRUE(m.Within(tick + 3000, 3000)) << "the odd event counts from its handling";
    EXPECT_FALSE(m.Within(tick + 3001, 3000));
    EXPECT_FALSE(m.Within(tick - 1, 3000)) << "never before it was handled";
    // The moves after it, handled at once and late, keep their own moments for the next two spans.
    for (int span = 0; span < 3; ++span) {
      tick += 20000;
      m.Note(stampAt(tick, 0), tick);
      EXPECT_TRUE(m.Within(tick, 0)) << "a move handled at once, span " << span;
      m.Note(stampAt(tick, 0), tick + 2000);
      EXPECT_TRUE(m.Within(tick + 3000, 3000)) << "a move handled 2 s late, span " << span;
      EXPECT_FALSE(m.Within(tick + 3001, 3000));
    }
    // The clock set forward for good: from the second stamp on, its events are judged by it.
    tick += 1000;
    m.Note(stampAt(tick, ahead), tick);
    tick += 500;
    m.Note(stampAt(tick, ahead), tick);
    EXPECT_TRUE(m.Within(tick, 0));
    m.Note(stampAt(tick + 100, ahead), tick + 5100);
    EXPECT_FALSE(m.Within(tick + 5100, 3000)) << "handled 5 s late by the new clock";
    EXPECT_TRUE(m.Within(tick + 3100, 3000));
  }
}

// The journal page as large as the work area holds it on a 1366 x 768 screen: in the demo's
// weighing post beside the column of clock, video and scales (568 x 326), in the same window
// restarted at 800 x 600 (400 x 329) and maximised (934 x 355); on a 1600 x 1000 screen (568 x 375).
// The period filters of an operator who is not an administrator ("текущая смена", "за последний
// час") and the photo commands lay behind the tool bar's "»", which opened nothing: every command
// the operator may use is in sight, whole, on no other, and reached with Tab from the rows.
TEST_F(JournalFormTest, EveryCommandAnOperatorMayUseIsInSightAndReachedWithTab) {
  FHost.Rights[0] = FHost.Rights[1] = FHost.Rights[2] = false;
  AddRow({});
  auto form = MakeForm();
  form->ApplyUserRights();
  form->activateWindow();
  const struct {
    QSize Size;
    int Rows;  // the rows that show whole at least
  } pages[] = {{{568, 326}, 3}, {{400, 329}, 2}, {{934, 355}, 3}, {{568, 375}, 3}};
  for (const auto& [size, rows] : pages) {
    SCOPED_TRACE(testing::Message() << size.width() << "x" << size.height());
    form->resize(size);
    QApplication::processEvents();
    std::vector<QWidget*> commands;
    for (QToolButton* b : form->findChildren<QToolButton*>())
      if (b->isEnabled() && !b->objectName().isEmpty()) commands.push_back(b);
    commands.push_back(form->NewMeasurementBtn);
    EXPECT_GE(commands.size(), 12u);
    for (size_t i = 0; i < commands.size(); ++i) {
      QWidget* b = commands[i];
      const std::string name = b->objectName().toStdString();
      const QRect r(b->mapTo(form.get(), QPoint(0, 0)), b->size());
      EXPECT_TRUE(b->isVisible()) << name;
      EXPECT_TRUE(form->rect().contains(r)) << name << " at " << r.x() << "," << r.y() << " " << r.width() << "x" << r.height();
      EXPECT_GE(b->width(), b->sizeHint().width()) << name << " is cut";
      for (size_t j = 0; j < i; ++j)
        EXPECT_FALSE(r.intersects(QRect(commands[j]->mapTo(form.get(), QPoint(0, 0)), commands[j]->size())))
            << name << " on " << commands[j]->objectName().toStdString();
    }
    EXPECT_GE(form->DrawGrid->viewport()->height(), rows * JournalRowHeight) << "rows still show";
    // Tab from the rows goes round every command and back.
    form->DrawGrid->setFocus();
    std::set<QWidget*> reached;
    for (int i = 0; i < 60 && reached.size() < commands.size(); ++i) {
      QTest::keyClick(QApplication::focusWidget() ? QApplication::focusWidget() : form.get(), Qt::Key_Tab);
      reached.insert(QApplication::focusWidget());
    }
    for (QWidget* b : commands) EXPECT_TRUE(reached.count(b)) << b->objectName().toStdString() << " is not reached with Tab";
  }
  // A command reached so works from the keyboard: Space on "за последний час".
  form->LastTimeTlBtn->setFocus();
  QTest::keyClick(form->LastTimeTlBtn, Qt::Key_Space);
  EXPECT_EQ(form->List().FilterDescription, "за последний час");
}

// The axle weights stand 36 pixels apart; each text ends with a gap before the next column,
// in tonnes and in the wider kilonewton texts ("116.70"), so that "11.90" and "9.90" never
// read as one number.
TEST_F(JournalFormTest, AxleWeightsOfNeighbouringColumnsStayApart) {
  AddRow({.Axles = 5, .AxleWeights = "[7400,11900,9900,9800,11700]", .VehicleType = "T2R3"});
  for (const int units : {0, 1}) {
    Options.WeightUnits = units;
    auto form = MakeForm();
    const QImage image = Grab(*form);
    auto ink = [&](int x) {  // dark pixels of column x in the weights' text line
      int n = 0;
      for (int y = 2; y < 20; ++y) n += qGray(image.pixel(x, y)) < 160;
      return n;
    };
    for (int i = 0; i < 5; ++i) {
      const int left = JournalAxleColumn + JournalAxleStep * i;
      int written = 0;
      for (int x = left; x < left + JournalAxleStep - 2; ++x) written += ink(x);
      EXPECT_GT(written, 20) << "units " << units << " axle " << i + 1 << " shows its weight";
      for (int x = left + JournalAxleStep - 2; x < left + JournalAxleStep; ++x)
        EXPECT_EQ(ink(x), 0) << "units " << units << " axle " << i + 1 << " runs into the next column at x " << x;
    }
  }
  Options.WeightUnits = 0;
}

TEST_F(JournalFormTest, EmptyListDisablesTheGridAndTheCommands) {
  auto form = MakeForm();
  EXPECT_FALSE(form->DrawGrid->isEnabled());
  EXPECT_EQ(form->DrawGrid->model()->rowCount(), 1);
  EXPECT_EQ(platform::FromQString(form->FilterLbl->text()), "за текущую смену\n[нет записей]");
  for (QAction* a : {form->RecordEditMI, form->RecordPhotoMI, form->RecordDeleteMI, form->RecordAddStaticMI})
    EXPECT_FALSE(a->isEnabled()) << a->objectName().toStdString();
}

TEST_F(JournalFormTest, CommandStatesFollowTheRecordAndTheRights) {
  const int dynamicNorm = AddRow({.Type = 2});
  const int staticRow = AddRow({.Type = 2, .MeasurementType = 0});
  const int documented = AddRow({.Type = 4});
  auto form = MakeForm();
  struct Case {
    const char* name;
    int id;
    bool admin;
    bool canStatic;
    bool blockPrinted;
    bool addStatic, del, newMeasurement;
  } cases[] = {
      {"dynamic", dynamicNorm, true, true, true, true, true, true},
      {"static record", staticRow, true, true, true, false, true, true},
      {"documented, blocked", documented, true, true, true, false, true, true},
      {"documented, not blocked", documented, true, true, false, true, true, true},
      {"no static regime", dynamicNorm, true, false, true, false, true, false},
      {"no administration", dynamicNorm, false, true, true, true, false, true},
  };
  for (const Case& c : cases) {
    FHost.Rights[0] = c.admin;
    FHost.CanStatic = c.canStatic;
    IniFile->WriteBool("config", "BlockPrinted", c.blockPrinted);
    form->List().RememberedId = c.id;
    form->List().ClearSelection();
    form->ApplyFilter();
    ASSERT_EQ(Selected(*form), c.id) << c.name;
    EXPECT_EQ(form->RecordAddStaticMI->isEnabled(), c.addStatic) << c.name;
    EXPECT_EQ(form->RecordDeleteMI->isEnabled(), c.del) << c.name;
    EXPECT_EQ(form->NewMeasurementBtn->isEnabled(), c.newMeasurement) << c.name;
    EXPECT_TRUE(form->RecordEditMI->isEnabled() && form->RecordPhotoMI->isEnabled()) << c.name;
  }
}

TEST_F(JournalFormTest, DeleteKeyDeletesWithoutAskingAndSelectsTheNext) {
  AddRow({});
  const int b = AddRow({});
  const int c = AddRow({});
  const int d = AddRow({});
  auto form = MakeForm();
  form->List().RememberedId = b;
  form->List().ClearSelection();
  form->ApplyFilter();
  Key(*form, Qt::Key_Delete);
  EXPECT_TRUE(FPrompts.empty());
  EXPECT_EQ(Selected(*form), c);  // the following one, not the last
  EXPECT_EQ(Count("journal"), 3);
  EXPECT_EQ(Events(RecordDeletedEvent), 1);
  form->List().RememberedId = d;
  form->List().ClearSelection();
  form->ApplyFilter();
  Key(*form, Qt::Key_Delete);  // the last one: the new last is selected
  EXPECT_EQ(Selected(*form), c);
  EXPECT_EQ(Count("journal"), 2);
}

TEST_F(JournalFormTest, DeleteMenuAsksFirst) {
  AddRow({});
  auto form = MakeForm();
  FAnswer = false;
  form->RecordDeleteMIClick();
  ASSERT_EQ(FPrompts.size(), 1u);
  EXPECT_NE(FPrompts[0].find("Вы действительно хотите удалить запись?"), std::string::npos);
  EXPECT_EQ(Count("journal"), 1);
  FAnswer = true;
  form->RecordDeleteMIClick();
  EXPECT_EQ(Count("journal"), 0);
  EXPECT_EQ(platform::FromQString(form->FilterLbl->text()), "за текущую смену\n[нет записей]");
}

// A deletion that fails leaves no "deleted" entry in the event log: the entries and the
// deletion commit together or not at all, for one record and for all shown.
TEST_F(JournalFormTest, AFailedDeletionLeavesNoEventLogEntries) {
  AddRow({});
  AddRow({});
  auto form = MakeForm();
  FDb.Execute("CREATE TRIGGER refuse_delete BEFORE DELETE ON journal BEGIN SELECT RAISE(ABORT, 'refused'); END");
  const int before = Count("slog");
  FAnswer = true;
  EXPECT_ANY_THROW(form->RecordDeleteMIClick());
  EXPECT_EQ(Count("journal"), 2);
  EXPECT_EQ(Events(RecordDeletedEvent), 0);
  EXPECT_EQ(Count("slog"), before);
  EXPECT_ANY_THROW(form->DeleteAllTlBtnClick());
  EXPECT_EQ(Count("journal"), 2);
  EXPECT_EQ(Events(RecordDeletedEvent), 0);
  FDb.Execute("DROP TRIGGER refuse_delete");
  form->DeleteAllTlBtnClick();
  EXPECT_EQ(Count("journal"), 0);
  EXPECT_EQ(Events(RecordDeletedEvent), 2);
}

TEST_F(JournalFormTest, DeleteAllRemovesTheShownRecordsWithOneEventEach) {
  AddRow({.Type = 1});
  const int kept = AddRow({.Type = 2});
  AddRow({.Type = 3});
  auto form = MakeForm();
  form->TypeTlBtnClick(1);  // hide the norm record: it is not shown, so it stays
  form->DeleteAllTlBtnClick();
  ASSERT_EQ(FPrompts.size(), 1u);
  EXPECT_EQ(FPrompts[0], "Внимание!|Данная операция произведёт удаление всех\nвыбранных записей журнала.\n"
                         "Количество удаляемых записей : 2.\nВы подтверждаете удаление?");
  EXPECT_EQ(Events(RecordDeletedEvent), 2);
  EXPECT_EQ(FDb.ExecuteScalar("SELECT group_concat(id) FROM journal"), kept);
  EXPECT_TRUE(form->List().Shown().empty());
  FPrompts.clear();
  form->DeleteAllTlBtnClick();  // nothing shown: nothing asked
  EXPECT_TRUE(FPrompts.empty());
}

std::string Md5(const std::string& bytes) {
  return QCryptographicHash::hash(QByteArray::fromStdString(bytes), QCryptographicHash::Md5).toHex().toStdString();
}
std::string ReadAll(const std::filesystem::path& p) {
  std::ifstream in(p, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

TEST_F(JournalFormTest, SavedPhotosEqualTheStoredBlobsAndNeverOverwrite) {
  const int p1 = AddPhoto(40, 30, Qt::red, 1);
  const int p2 = AddPhoto(40, 30, Qt::blue, 2);
  const int p3 = AddPhoto(50, 30, Qt::green, 1);  // same second and camera as p1
  AddRow({.Photo1 = p1, .Photo2 = p2});
  AddRow({.Photo1 = p3});
  auto form = MakeForm();
  const std::filesystem::path folder = FFolder.Path() / "photos";
  std::filesystem::create_directory(folder);
  TJournalForm::TFolderChooser old = TJournalForm::ChooseFolder;
  TJournalForm::ChooseFolder = [&](QWidget*, const std::string& caption) {
    EXPECT_EQ(caption, "Выбор папки под фотографии");
    return std::optional<std::string>(folder.string());
  };
  form->SavePhotosToolButtonClick();
  TJournalForm::ChooseFolder = old;
  ASSERT_EQ(FPrompts.size(), 1u);
  EXPECT_EQ(FPrompts[0], "Экспорт фотографий|Сохранено файлов: 3");
  struct Case {
    const char* file;
    int id;
  } cases[] = {{"photo-2026-12-12-10-00-00-1.jpg", p1},
               {"photo-2026-12-12-10-00-00-2.jpg", p2},
               {"photo-2026-12-12-10-00-00-1-3.jpg", p3}};
  for (const Case& c : cases) {
    const std::string stored = RunTool("sqlite3 '" + FFile + "' \"SELECT hex(image) FROM photo WHERE id = " +
                                       std::to_string(c.id) + "\"");
    const std::string blob = QByteArray::fromHex(QByteArray::fromStdString(stored)).toStdString();
    EXPECT_EQ(Md5(ReadAll(folder / c.file)), Md5(blob)) << c.file;
  }
}

// A photo whose file cannot be written is named with its reason, leaves no partial or
// temporary file, and the others are still written.
TEST_F(JournalFormTest, APhotoThatCannotBeWrittenIsNamedWithItsReasonAndLeavesNothing) {
  const int p1 = AddPhoto(40, 30, Qt::red, 1);
  const int p2 = AddPhoto(40, 30, Qt::blue, 2);
  AddRow({.Photo1 = p1, .Photo2 = p2});
  auto form = MakeForm();
  const std::filesystem::path folder = FFolder.Path() / "photos";
  std::filesystem::create_directories(folder / "photo-2026-12-12-10-00-00-1.jpg");  // in the way of camera 1
  TJournalForm::TFolderChooser old = TJournalForm::ChooseFolder;
  TJournalForm::ChooseFolder = [&](QWidget*, const std::string&) { return std::optional<std::string>(folder.string()); };
  form->SavePhotosToolButtonClick();
  TJournalForm::ChooseFolder = old;
  ASSERT_EQ(FPrompts.size(), 1u);
  const std::string blocked = (folder / "photo-2026-12-12-10-00-00-1.jpg").string();
  EXPECT_EQ(FPrompts[0], "Экспорт фотографий|Сохранено файлов: 1\nНе удалось сохранить файлов: 1:\ncannot replace '" +
                             blocked + "': Is a directory");
  EXPECT_TRUE(std::filesystem::is_regular_file(folder / "photo-2026-12-12-10-00-00-2.jpg"));
  std::vector<std::string> left;
  for (const auto& entry : std::filesystem::directory_iterator(folder)) left.push_back(entry.path().filename().string());
  std::sort(left.begin(), left.end());
  EXPECT_EQ(left, (std::vector<std::string>{"photo-2026-12-12-10-00-00-1.jpg", "photo-2026-12-12-10-00-00-2.jpg"}))
      << "no temporary file is left";
  EXPECT_TRUE(std::filesystem::is_empty(folder / "photo-2026-12-12-10-00-00-1.jpg"));
}

// Exported photos are documents the operator hands on: made by the umask (0640 under 027, for the
// group they were saved for), not the user's alone as the journal's own files are.
TEST_F(JournalFormTest, ExportedPhotosFollowTheUmask) {
  AddRow({.Photo1 = AddPhoto(40, 30, Qt::red, 1)});
  auto form = MakeForm();
  const mode_t old = ::umask(027);
  const TJournalForm::TPhotoSaving saving = form->SavePhotos(FFolder.Path().string());
  ::umask(old);
  ASSERT_EQ(saving.Written, 1);
  const auto file = FFolder.Path() / "photo-2026-12-12-10-00-00-1.jpg";
  EXPECT_EQ(std::filesystem::status(file).permissions() & std::filesystem::perms::all, std::filesystem::perms(0640));
}

TEST_F(JournalFormTest, SavingRecordsWithoutPhotosWritesNothing) {
  AddRow({});
  auto form = MakeForm();
  const TJournalForm::TPhotoSaving saving = form->SavePhotos(FFolder.Path().string());
  EXPECT_EQ(saving.Written, 0);
  EXPECT_TRUE(saving.Failures.empty());
}

TEST_F(JournalFormTest, SavedVehicleIsFetchedAndAutoSelected) {
  const int first = AddRow({.Type = 2});
  const int second = AddRow({.Type = 2});
  auto form = MakeForm();
  form->List().RememberedId = first;
  form->List().ClearSelection();
  form->ApplyFilter();
  struct Case {
    int autoSelect;
    int type;
    bool moves;
  } cases[] = {{0, 3, false}, {1, 2, true}, {2, 2, false}, {2, 3, true}};
  for (const Case& c : cases) {
    IniFile->WriteInteger("journal", "AutoSelect", c.autoSelect);
    form->List().RememberedId = first;
    form->List().ClearSelection();
    form->ApplyFilter();
    const int id = AddRow({.Type = c.type});
    form->MeasuringNotify(1, id);
    EXPECT_EQ(form->List().Shown().back()->Id, id);
    EXPECT_EQ(Selected(*form), c.moves ? id : first) << c.autoSelect << " " << c.type;
  }
  (void)second;
  const size_t before = form->List().Shown().size();
  form->MeasuringNotify(1, 0);  // not saved: filtered again, no row
  EXPECT_EQ(form->List().Shown().size(), before);
}

// The journal page holds three rows on a 1366 x 768 screen (568 x 326): with the cursor left on a
// record (AutoSelect off), new vehicles were added below the rows in sight. Rows that showed the
// newest record go on showing the newest, the cursor where it was; rows that showed older records
// only show the cursor's, as before.
TEST_F(JournalFormTest, NewVehiclesShowWhereTheRowsShowedTheNewest) {
  IniFile->WriteInteger("journal", "AutoSelect", 0);
  QCursor::setPos(QGuiApplication::primaryScreen()->geometry().bottomRight());  // not over the rows
  for (int i = 0; i < 5; ++i) AddRow({});
  auto form = MakeForm();
  form->resize(568, 326);
  form->ApplyFilter();  // as the program's page is filtered at its size
  QApplication::processEvents();
  const int cursor = Selected(*form);
  ASSERT_EQ(cursor, form->List().Shown().back()->Id) << "the newest is selected at the start";
  auto inSight = [&](int row) {
    return form->DrawGrid->viewport()->rect().contains(form->DrawGrid->visualRect(form->DrawGrid->model()->index(row, 0)));
  };
  for (int vehicle = 0; vehicle < 4; ++vehicle) {
    form->MeasuringNotify(1, AddRow({}));
    QApplication::processEvents();
    const int last = static_cast<int>(form->List().Shown().size()) - 1;
    EXPECT_TRUE(inSight(last)) << "vehicle " << vehicle << " is below the rows in sight";
    EXPECT_EQ(Selected(*form), cursor) << "the cursor stays";
  }
  form->List().RememberedId = form->List().Shown().front()->Id;  // the cursor on the oldest
  form->List().ClearSelection();
  form->ApplyFilter();
  QApplication::processEvents();
  ASSERT_TRUE(inSight(0));
  form->MeasuringNotify(1, AddRow({}));
  QApplication::processEvents();
  EXPECT_TRUE(inSight(0)) << "the cursor's row";
  EXPECT_FALSE(inSight(static_cast<int>(form->List().Shown().size()) - 1));
}

TEST_F(JournalFormTest, StaticPagesAndTheirResults) {
  const int a = AddRow({});
  const int b = AddRow({});
  auto form = MakeForm();
  form->List().RememberedId = a;
  form->List().ClearSelection();
  form->ApplyFilter();
  form->RecordAddStaticMIClick();
  EXPECT_EQ(FHost.ControlWeighings, 1);
  EXPECT_TRUE(form->ControlWeighing);
  form->RecordAddStaticMIClick();  // refused while the page is open
  EXPECT_EQ(FHost.ControlWeighings, 1);
  TJournalForm::TVehicleChooser old = TJournalForm::ChooseVehicleType;
  TJournalForm::ChooseVehicleType = [](QWidget*) { return std::optional<TJournalForm::TVehicleChoice>({"1-1.T2", 2}); };
  form->NewMeasurementBtnClick();  // not refused
  TJournalForm::ChooseVehicleType = old;
  EXPECT_EQ(FHost.ControlWeighings, 2);
  form->ChildClosed(b);  // the page saved record b: it becomes the selected record
  EXPECT_FALSE(form->ControlWeighing);
  EXPECT_EQ(Selected(*form), b);
}

TEST_F(JournalFormTest, ChosenWorkShiftFiltersByIt) {
  AddRow({.SessionId = 1});
  const int other = AddRow({.SessionId = 5});
  auto form = MakeForm();
  EXPECT_EQ(form->List().Shown().size(), 1u);
  FHost.ChosenShift = 5;
  form->SessionTlBtnClick();
  form->ChildClosed(1);
  ASSERT_EQ(form->List().Shown().size(), 1u);
  EXPECT_EQ(form->List().Shown()[0]->Id, other);
  EXPECT_EQ(platform::FromQString(form->FilterLbl->text()), "за смену № 5\n[1 запись]");
  // The shift open now is named to the dictionary, which shows no end for it; none when none is.
  TDESession* const kept = FHost.OpenSession;
  TDESession open;
  open.Id = 7;
  open.IsOpen = true;
  for (TDESession* session : {&open, static_cast<TDESession*>(nullptr)}) {
    FHost.OpenSession = session;
    form->SessionTlBtnClick();
    EXPECT_EQ(FHost.ListedOpenShift, session ? 7 : 0);
    form->ChildClosed(1);
  }
  FHost.OpenSession = kept;
}

// The choice of a shift lists the open shift's time as it stands when it is shown, not as at its
// last event; shown twice at one moment, it counts that time once.
TEST_F(JournalFormTest, TheChoiceOfAShiftListsTheOpenShiftsTimeAsItStandsNow) {
  auto form = MakeForm();
  FSession->Close(1);
  TManualClock clock(EncodeDate(2026, 12, 12) + EncodeTime(9, 0, 0, 0));
  TDESession shift(&clock);
  ASSERT_TRUE(shift.Open(2));
  TDESession* const kept = FHost.OpenSession;
  FHost.OpenSession = &shift;
  const auto stored = [&] {
    TDBCursor c(&FDb);
    c.Prepare("SELECT time_total FROM session WHERE id = :id");
    c.BindInt("id", shift.Id);
    return c.Select() ? c.FieldText("time_total") : std::string("none");
  };
  for (const char* expected : {"01:30:00", "01:30:00"}) {
    clock.Set(EncodeDate(2026, 12, 12) + EncodeTime(10, 30, 0, 0));
    form->SessionTlBtnClick();
    EXPECT_EQ(FHost.ListedOpenShift, shift.Id);
    EXPECT_EQ(stored(), expected);
    form->ChildClosed(0);
  }
  FHost.OpenSession = kept;
}

TEST_F(JournalFormTest, WhileTheEditorIsOpenASavedVehicleOnlyMarksARefresh) {
  const int a = AddRow({});
  AddRow({});
  auto form = MakeForm();
  form->List().RememberedId = a;
  form->List().ClearSelection();
  form->ApplyFilter();
  form->RecordEditMIClick();
  ASSERT_TRUE(form->Waiting);
  EXPECT_EQ(FHost.EditorsOpened, 1);
  form->RecordEditMIClick();  // a second edit cannot start
  EXPECT_EQ(FHost.EditorsOpened, 1);
  for (int i = 0; i < 40; ++i) form->MeasuringNotify(1, AddRow({}));  // the loaded list grows and moves
  EXPECT_TRUE(form->RefreshPending);
  EXPECT_EQ(form->List().Shown().size(), 2u);
  EXPECT_EQ(Selected(*form), a);
  Grab(*form);  // painting the old rows meanwhile is safe
  form->Waiting = false;
  form->ChildClosed(0);
  EXPECT_EQ(form->List().Shown().size(), 42u);
  EXPECT_EQ(Selected(*form), a);
}

TEST_F(JournalFormTest, SearchDialogEnablesItsButtonOnlyForText) {
  TJournalSearchForm search;
  EXPECT_EQ(platform::FromQString(search.windowTitle()), "Поиск записей");
  // The title bar holds the whole caption beside a window manager's icon and three buttons.
  EXPECT_GE(search.width(), search.fontMetrics().horizontalAdvance(search.windowTitle()) + 3 * 24 + 24);
  EXPECT_FALSE(search.SearchBtn->isEnabled());
  search.AutomobileRegNumberEdit->setText("   ");
  EXPECT_FALSE(search.SearchBtn->isEnabled());
  QKeyEvent enter(QEvent::KeyPress, Qt::Key_Return, Qt::NoModifier);
  QApplication::sendEvent(&search, &enter);
  EXPECT_EQ(search.result(), QDialog::Rejected);
  search.AutomobileRegNumberEdit->setText(platform::ToQString("123вс"));
  EXPECT_TRUE(search.SearchBtn->isEnabled());
  EXPECT_EQ(search.GetDescription(), "по номеру: '123вс'");
}

TEST_F(JournalFormTest, PhotoViewOpensOnTheCameraThatHasAPhoto) {
  const int p2 = AddPhoto(320, 240, Qt::blue, 2);
  ShowPhotoView(EncodeDate(2026, 12, 12) + EncodeTime(10, 5, 0, 0), 0, p2);
  ASSERT_TRUE(PhotoViewForm);
  EXPECT_TRUE(PhotoViewForm->isVisible());
  EXPECT_EQ(PhotoViewForm->TabControl->currentIndex(), 1);
  EXPECT_EQ(platform::FromQString(PhotoViewForm->windowTitle()), "Фото 12.12.2026 10:05");
  EXPECT_EQ(PhotoViewForm->PhotoPaintBox->size(), QSize(320, 240));
  QKeyEvent space(QEvent::KeyPress, Qt::Key_Space, Qt::NoModifier);
  QApplication::sendEvent(PhotoViewForm, &space);
  EXPECT_EQ(PhotoViewForm->TabControl->currentIndex(), 0);
  ShowPhotoView(EncodeDate(2026, 12, 13), 0, 0);  // no photos: stays open as it was
  EXPECT_TRUE(PhotoViewForm->isVisible());
  EXPECT_EQ(platform::FromQString(PhotoViewForm->windowTitle()), "Фото 12.12.2026 10:05");
  QKeyEvent escape(QEvent::KeyPress, Qt::Key_Escape, Qt::NoModifier);
  QApplication::sendEvent(PhotoViewForm, &escape);
  EXPECT_FALSE(PhotoViewForm->isVisible());
}

// A camera's photo larger than the screen (the demo's are 1920 x 1080 on a 1366 x 768 screen)
// opened a window taller than the screen: the window keeps to the screen's free area, the photo
// scaled with its proportions kept; a small photo still shows at its own size; both centred.
TEST_F(JournalFormTest, ThePhotoViewKeepsToTheScreen) {
  const QRect available = QGuiApplication::primaryScreen()->availableGeometry();
  for (const QSize photo : {QSize(1920, 1080), QSize(1200, 1600), QSize(320, 240)}) {
    SCOPED_TRACE(testing::Message() << photo.width() << "x" << photo.height());
    ShowPhotoView(EncodeDate(2026, 12, 12), AddPhoto(photo.width(), photo.height(), Qt::green, 1), 0);
    ASSERT_TRUE(PhotoViewForm && PhotoViewForm->isVisible());
    QElapsedTimer framing;  // a window manager frames the window in its own time
    framing.start();
    while (framing.elapsed() < 1000) QApplication::processEvents(QEventLoop::AllEvents, 20);
    const QRect window = PhotoViewForm->frameGeometry();
    EXPECT_TRUE(available.contains(window)) << window.width() << "x" << window.height() << " at " << window.x() << ","
                                            << window.y() << " on " << available.width() << "x" << available.height();
    EXPECT_LE((window.center() - available.center()).manhattanLength(), 24) << "centred, a title bar aside";
    const QSize shown = PhotoViewForm->PhotoPaintBox->size();
    if (photo.width() <= available.width() / 2 && photo.height() <= available.height() / 2) {
      EXPECT_EQ(shown, photo) << "a photo the screen holds shows at its own size";
    } else {
      EXPECT_NEAR(double(shown.width()) / shown.height(), double(photo.width()) / photo.height(), 0.01);
    }
  }
  PhotoViewForm->hide();
}

namespace {

// The picture a stored photo decodes to.
QImage StoredPicture(int photoId) {
  TPhoto photo;
  photo.Load(0, photoId);
  return photo.GetBitmap(0) ? photo.GetBitmap(0)->convertToFormat(QImage::Format_RGB32) : QImage();
}

// The journal on a screen of the ratio: a row's photo and the photo view, each with a photo as
// large in the screen's pixels as it is drawn there, show the photo's own pixels one for one.
class JournalPhotosOnScreen : public JournalFormTest {
 protected:
  void CheckPhotosDrawnPixelForPixel(double ratio) {
    const int inRow = AddPhoto(Checkerboard((QSizeF(JournalPhotoColumnWidth, JournalRowHeight) * ratio).toSize()), 1);
    AddRow({.Plate = "В777ОР77", .Photo1 = inRow});
    auto form = MakeForm();
    const QImage row = Grab(*form).convertToFormat(QImage::Format_RGB32);
    ASSERT_EQ(row.size(), (QSizeF(form->DrawGrid->viewport()->size()) * ratio).toSize()) << "the screen's pixels";
    if (const char* dir = std::getenv("RLK_SCREENSHOT_DIR"))
      row.save(QString::fromUtf8(dir) + "/journal-rows-" + QString::number(ratio) + ".png");
    EXPECT_EQ(PixelsChanged(row, QPoint(0, 0), StoredPicture(inRow), 2), 0) << "the row's photo";
    const QSize pixels(480, 360);
    const int inView = AddPhoto(Checkerboard(pixels), 1);
    ShowPhotoView(EncodeDate(2026, 12, 12), inView, 0);
    ASSERT_TRUE(PhotoViewForm && PhotoViewForm->isVisible());
    EXPECT_EQ(PhotoViewForm->PhotoPaintBox->size(), (QSizeF(pixels) / ratio).toSize()) << "the photo's own size on the screen";
    const QImage view = PhotoViewForm->PhotoPaintBox->grab().toImage().convertToFormat(QImage::Format_RGB32);
    EXPECT_EQ(view.size(), pixels);
    EXPECT_EQ(PixelsChanged(view, QPoint(0, 0), StoredPicture(inView), 2), 0) << "the photo view";
    PhotoViewForm->hide();
  }
};

// On a screen scaled by 1.5, as a post whose desktop is set to 150 %.
class JournalPhotosAtScale : public JournalPhotosOnScreen {
 protected:
  void SetUp() override {
    FScaled = EnsureQtAppAtScale(1.5);
    JournalPhotosOnScreen::SetUp();
  }
  bool FScaled = false;
};

}  // namespace

TEST_F(JournalPhotosOnScreen, RowAndViewPhotosAreDrawnPixelForPixel) { CheckPhotosDrawnPixelForPixel(1); }

// On a screen scaled by 1.5 the rows were drawn with as many pixels as they have units and
// stretched half as large again, their photos decoded at 80 x 60 pixels and blurred there; the
// photo view took as many units as its photo has pixels and drew it half as large again. Both are
// drawn with the screen's own pixels: the row's photo decoded at the 120 x 90 pixels its column
// takes, the photo view at its photo's own size on the screen.
TEST_F(JournalPhotosAtScale, RowAndViewPhotosAreDrawnPixelForPixel) {
  if (!FScaled) GTEST_SKIP() << "needs a process of its own (run through ctest)";
  CheckPhotosDrawnPixelForPixel(1.5);
}

TEST_F(JournalFormTest, SavedVehicleNoticeOfTheMeasuringWindowCarriesItsRecord) {
  const int old = AddRow({.Type = 1});
  auto form = MakeForm();
  IniFile->WriteInteger("journal", "AutoSelect", 1);
  // the measuring window posts its notices to the journal window
  const auto notify = [&form](int code, int journalId) {
    QCoreApplication::postEvent(form.get(), new TMeasuringNotifyEvent(code, journalId));
  };
  const int saved = AddRow({.Type = 3, .Plate = "Е001КХ750"});
  notify(1, saved);
  QCoreApplication::sendPostedEvents();
  ASSERT_EQ(form->List().Shown().size(), 2u);
  EXPECT_EQ(form->List().Shown().back()->RegNumber, "Е001КХ750");
  EXPECT_EQ(Selected(*form), saved);
  // A control weighing saved into an existing record: the row is read again in place.
  FDb.Execute("UPDATE journal SET type = 4 WHERE id = " + std::to_string(old));
  notify(1, old);
  QCoreApplication::sendPostedEvents();
  ASSERT_EQ(form->List().Shown().size(), 2u);
  EXPECT_EQ(form->List().Shown().front()->Type, 4);
  EXPECT_EQ(Selected(*form), saved);
  notify(1, 0);  // nothing saved: no row
  QCoreApplication::sendPostedEvents();
  EXPECT_EQ(form->List().Shown().size(), 2u);
}

// The reporter's side of the reports menu: the items it adds and what each report was given.
class TMenuReporter : public IReporter {
 public:
  TMenuReporter(CppSQLite3DB& db, std::vector<std::string> items) : FDb(db), FItems(std::move(items)) {}
  struct TMade {
    int Index;
    int Mode;
    int Copies;
    std::string Selection;  // mem.tmp_selected when the report was made
    std::vector<std::pair<std::string, std::string>> Params;
  };
  std::vector<TMade> Made;
  int Clears = 0;

  void Clear() override {
    ++Clears;
    FParams.clear();
  }
  void AddParam(const std::string& name, const Report::TValue& value) override {
    FParams.emplace_back(name, value.ToText());
  }
  void SetParam(const std::string&, const Report::TValue&) override {}
  bool GetParam(const std::string&, Report::TValue&) override { return false; }
  void DeleteParam(const std::string&) override {}
  void Make(TReportData&, TReportResult&) override {}
  void MakeDocument(int, TReportData&, TReportResult&) override {}
  void MakeReport(int index, TReportData& data, TReportResult&) override {
    CppSQLite3Query q = FDb.ExecuteQuery("SELECT ifnull(group_concat(id), '') FROM (SELECT id FROM tmp_selected)");
    Made.push_back({index, data.Mode, data.Copies, q.TextColumn(0), FParams});
  }
  void FillReportsMenu(QMenu* menu, TReportMenuHandler onClick) override {
    for (size_t i = 0; i < FItems.size(); ++i) {
      const std::string url = "file://" + FItems[i] + ".frf";
      menu->addAction(platform::ToQString(FItems[i]), [onClick, url, i] { onClick(url, static_cast<int>(i)); });
    }
  }
  void GetTemplateCaption(const std::string&, std::string&) override {}

 private:
  CppSQLite3DB& FDb;
  std::vector<std::string> FItems;
  std::vector<std::pair<std::string, std::string>> FParams;
};

TEST_F(JournalFormTest, ReportsMenuMakesTheChosenReportOverTheShownRecords) {
  const int a = AddRow({.Type = 1});
  AddRow({.Type = 2});
  const int c = AddRow({.Type = 3});
  Options.TMVName = "Пост весового контроля № 7";
  TMenuReporter none(FDb, {});
  FHost.TestReporter = &none;
  auto form = MakeForm();
  EXPECT_FALSE(form->ReportTlBtn->isEnabled());  // no templates: no reports
  form->ReportTlBtn->click();
  EXPECT_TRUE(none.Made.empty());

  TMenuReporter reporter(FDb, {"Реестр", "Сводка"});
  FHost.TestReporter = &reporter;
  form->ApplySettings();
  ASSERT_TRUE(form->ReportTlBtn->isEnabled());
  ASSERT_EQ(form->ReportsPopupMenu->actions().size(), 2);
  EXPECT_EQ(platform::FromQString(form->ReportsPopupMenu->actions()[1]->text()), "Сводка");
  form->TypeTlBtnClick(1);  // the norm record is hidden, so it is not reported
  form->ReportTlBtn->click();  // the button itself makes the first report
  form->List().Filter.SearchOn = true;
  form->List().Filter.SearchText = "123";
  form->List().SearchDescription = " (поиск по номеру: '123')";
  form->ReportsPopupMenu->actions()[1]->trigger();
  ASSERT_EQ(reporter.Made.size(), 2u);
  EXPECT_EQ(reporter.Clears, 2);
  const std::string shown = std::to_string(a) + "," + std::to_string(c);
  struct Case {
    int index;
    std::string conditions;
  } cases[] = {{0, "за текущую смену"}, {1, " (поиск по номеру: '123') за текущую смену"}};
  for (size_t i = 0; i < 2; ++i) {
    const TMenuReporter::TMade& m = reporter.Made[i];
    EXPECT_EQ(m.Index, cases[i].index);
    EXPECT_EQ(m.Mode, 0);  // preview
    EXPECT_EQ(m.Copies, 1);
    EXPECT_EQ(m.Selection, shown);
    const std::vector<std::pair<std::string, std::string>> params = {
        {"УСЛОВИЯ_ОТБОРА", cases[i].conditions}, {"ТМВ", "Пост весового контроля № 7"}};
    EXPECT_EQ(m.Params, params) << i;
  }
  FHost.TestReporter = nullptr;
  Options.TMVName.clear();
}

// A plate searched through the window holds for the vehicles saved afterwards: the journal shows
// and reports only the new vehicle whose plate matches, not the other one weighed meanwhile.
TEST_F(JournalFormTest, VehiclesSavedDuringAPlateSearchJoinOnlyWhenTheirPlateMatches) {
  const int found = AddRow({.Type = 2, .Plate = "А123ВС77"});
  AddRow({.Type = 2, .Plate = "В456ОР99"});
  TMenuReporter reporter(FDb, {"Реестр"});
  FHost.TestReporter = &reporter;
  auto form = MakeForm();
  ASSERT_EQ(form->List().Shown().size(), 2u);
  bool asked = false;
  QTimer::singleShot(0, [&asked] {
    auto* search = qobject_cast<TJournalSearchForm*>(QApplication::activeModalWidget());
    ASSERT_TRUE(search);
    asked = true;
    search->AutomobileRegNumberEdit->setText(platform::ToQString("123вс"));
    search->SearchBtn->click();
  });
  form->SearchTlBtn->click();
  ASSERT_TRUE(asked);
  ASSERT_EQ(form->List().Shown().size(), 1u);
  // the measuring window posts its notices to the journal window as each vehicle is saved
  const int other = AddRow({.Type = 3, .Plate = "Е001КХ750"});
  const int matching = AddRow({.Type = 3, .Plate = "О123ВС50"});
  for (int id : {other, matching}) QCoreApplication::postEvent(form.get(), new TMeasuringNotifyEvent(1, id));
  QCoreApplication::sendPostedEvents();
  std::vector<int> shown;
  for (const TJournalRecord* r : form->List().Shown()) shown.push_back(r->Id);
  EXPECT_EQ(shown, (std::vector<int>{found, matching}));
  const std::string label = platform::FromQString(form->FilterLbl->text());
  EXPECT_NE(label.find("(поиск по номеру: '123вс')"), std::string::npos) << label;
  EXPECT_NE(label.find("[2 записи]"), std::string::npos) << label;
  form->ReportTlBtn->click();
  ASSERT_EQ(reporter.Made.size(), 1u);
  EXPECT_EQ(reporter.Made[0].Selection, std::to_string(found) + "," + std::to_string(matching));
  form->CloseSearchTlBtn->click();  // without the search every vehicle is back
  EXPECT_EQ(form->List().Shown().size(), 4u);
  FHost.TestReporter = nullptr;
}

TEST_F(JournalFormTest, NewPermitRecordIsInsertedAndOpenedInTheEditor) {
  AddRow({});
  {
    auto plain = MakeForm();  // permit issuing off: no button
    EXPECT_FALSE(plain->NewBtn->isVisibleTo(plain.get()));
    EXPECT_FALSE(plain->NewBtn->isEnabled());
  }
  IniFile->WriteBool("Precalc", "enabled", true);
  auto form = MakeForm();
  ASSERT_TRUE(form->NewBtn->isVisible());
  ASSERT_TRUE(form->NewBtn->isEnabled());
  TJournalForm::TVehicleChooser old = TJournalForm::ChooseVehicleType;
  int asked = 0;
  TJournalForm::ChooseVehicleType = [&](QWidget*) {
    ++asked;
    return asked == 1 ? std::optional<TJournalForm::TVehicleChoice>() : TJournalForm::TVehicleChoice{"S2H3", 5};
  };
  form->NewBtn->click();  // the operator cancels the vehicle type: nothing is written
  EXPECT_EQ(Count("journal"), 1);
  FHost.Condition = 4;
  form->NewBtn->click();
  TJournalForm::ChooseVehicleType = old;
  ASSERT_EQ(Count("journal"), 2);
  const int id = FDb.ExecuteScalar("SELECT max(id) FROM journal");
  // The row as the sqlite3 tool reads it: the assistant is unset, so NULL.
  EXPECT_EQ(Sql("SELECT vtype, type, time_stamp, session_id, axle_count, condition_id, ifnull(assistant_id, 'NULL'), "
                "measurement_id IS NULL FROM journal WHERE id = " + std::to_string(id)),
            "S2H3|1|2026-12-12 12:00:00|" + std::to_string(FSession->Id) + "|5|4|NULL|1");
  EXPECT_EQ(FHost.EditorsOpened, 1);
  EXPECT_TRUE(form->Waiting);
  EXPECT_TRUE(form->RefreshPending);
  EXPECT_EQ(form->Journal().Id, id);
  // The editor writes the permit in tonnes; its weights come back in kilograms, rounded.
  FDb.Execute("UPDATE journal SET permit_out = '{\"AxleWeight\":[7.0005,8.2494,9.1,9.1,9.1],\"TotalWeight\":42.5496}' "
              "WHERE id = " + std::to_string(id));
  form->Waiting = false;
  form->ChildClosed(1);
  ASSERT_EQ(Selected(*form), id);
  const TJournalRecord& r = *form->List().Selected();
  EXPECT_TRUE(r.PermitWeightsShown);  // nothing measured
  EXPECT_EQ(r.Weights[1].ShownKg, 7001);
  EXPECT_EQ(r.Weights[2].ShownKg, 8249);
  EXPECT_EQ(r.Weights[0].ShownKg, 42550);
  EXPECT_EQ(r.AxleCount, 5);
  EXPECT_EQ(form->List().Shown().size(), 2u);
}

}  // namespace

namespace {

// Run by hand under Xvfb to look at the window (--gtest_also_run_disabled_tests); writes
// journal-window.png into the working folder.
TEST_F(JournalFormTest, DISABLED_ScreenshotOfAFewHundredRecords) {
  const int photo = AddPhoto(320, 240, QColor(90, 120, 160), 1);
  const char* types[] = {"T2", "T11", "T2P11", "S2H3", "S2H11"};
  const char* plates[] = {"А123ВС77", "В456ОР99", "Е001КХ750", "М777ММ177", ""};
  FDb.Execute("BEGIN");
  for (int i = 0; i < 300; ++i) {
    char stamp[32];
    std::snprintf(stamp, sizeof stamp, "2026-12-12 %02d:%02d:%02d", 6 + i / 60, i % 60, (i * 7) % 60);
    const int axles = 2 + (i % 5 > 2 ? i % 5 + 1 : i % 5);
    std::string weights = "[";
    for (int a = 0; a < axles; ++a) weights += (a ? "," : "") + std::to_string(6000 + (i * 37 + a * 911) % 5000);
    weights += "]";
    AddRow({.Type = 1 + i % 4, .Stamp = stamp, .Axles = axles, .Plate = plates[i % 5],
            .MeasurementType = i % 7 == 0 ? 0 : 1, .AxleWeights = weights, .Photo1 = i % 3 ? photo : 0,
            .ViolationId = i % 8 == 3 ? 2 : 0, .VehicleType = types[i % 5]});
  }
  FDb.Execute("COMMIT");
  Options.ShowTotalWeight = true;
  auto form = MakeForm();
  form->ApplySettings();
  form->resize(1000, 700);
  QApplication::processEvents();
  form->grab().save("journal-window.png");
  Options.ShowTotalWeight = false;
}

TEST_F(JournalFormTest, TheRecordMenuOpensTheStaticImportPageForTheSelectedRecord) {
  IniFile->WriteBool("config", "ImportStatic", true);
  const int id = AddRow({.Axles = 3});
  TWorkForm work;
  TCoreJournalHost host;
  auto* form = new TJournalForm(host, &FDb);  // owned by the work area
  form->Clock = &Noon;
  work.ShowEmbeddedForm(form);
  form->ApplyFilter();
  form->DrawGrid->setCurrentIndex(form->DrawGrid->model()->index(0, 0));
  ASSERT_TRUE(form->RecordImportStaticMI->isEnabled());
  form->RecordImportStaticMI->trigger();
  auto* page = dynamic_cast<TMeasureStaticImportForm*>(work.TopForm());
  ASSERT_NE(page, nullptr);
  EXPECT_EQ(page->RecordId, id);
  EXPECT_EQ(page->AxleCount, 3);
  EXPECT_EQ(page->ParentForm, form);
  page->CancelBtnClick();
  QApplication::processEvents();
  EXPECT_EQ(work.TopForm(), form);
}

}  // namespace

