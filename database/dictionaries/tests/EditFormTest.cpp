// The record editor on a real database: row listing and help, the key and mouse tables,
// typed entries, save gating, saves that commit, refuse or throw, cancel, links, drawing.
#include "database/dictionaries/EditForm.h"

#include <QApplication>
#include <QCalendarWidget>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QPlainTextEdit>
#include <QScrollArea>
#include <QSplitter>
#include <QTableView>
#include <QTest>
#include <QToolButton>

#include <functional>
#include <tuple>

#include "core/shell/CalendarForm.h"
#include "core/shell/QtDates.h"
#include "core/shell/WorkForm.h"
#include "database/dictionaries/DictForm.h"
#include "database/dictionaries/DictionaryPages.h"
#include "database/dictionaries/tests/DictionaryTestSupport.h"
#include "database/dictionaries/tests/SampleEntities.h"
#include "platform/QtText.h"

namespace {

// Runs the record editor inside the shared fixture; Open puts a probe page under the editor so
// every close code the editor reports is collected in order.
class EditFormTest : public TDictionaryFixture {
 protected:
  // Shows the editor on the entity as a child of a probe page, so its result is seen.
  TEditForm* Open(TDatabaseEntity& entity) {
    FOpener = new TOpener;
    FWork->ShowEmbeddedForm(FOpener);
    FOpener->Waiting = true;
    TEditForm* form = ShowEditForm(*FOpener, entity);
    return form;
  }
  // Matches rows by pointer, so -1 means the row is not listed at all, for example a member of a
  // collapsed group or a hidden row.
  int IndexOf(TEditForm* form, const TEditParam* row) {
    for (size_t i = 0; i < form->Rows.size(); ++i)
      if (form->Rows[i] == row) return static_cast<int>(i);
    return -1;
  }
  void Select(TEditForm* form, const TEditParam* row) {
    form->Grid->setFocus();
    const int index = IndexOf(form, row);
    // When the row is already current, setCurrentIndex changes nothing and no selection change
    // follows, so SelectRow is called directly to open the row's editor again.
    if (form->Grid->currentIndex().row() == index) form->SelectRow(index);  // reopens the memo
    else form->Grid->setCurrentIndex(form->Grid->model()->index(index, 0));
  }
  // Returns a copy, so a vector taken before a later close keeps its contents.
  std::vector<int> Results() const { return FOpener->Results; }

  class TOpener : public TEmbeddedForm {
   public:
    // Each closing child appends its code; the cases here expect 0 after a cancel and 1 after a
    // save.
    void ChildClosed(int result) override { Results.push_back(result); }
    std::vector<int> Results;
  };
  TOpener* FOpener = nullptr;
  // A fresh sample per test, not loaded from the database, so the editor opens in adding mode.
  TSampleCargo FCargo;
};

TEST_F(EditFormTest, ListsVisibleRowsWithTheCommandsLastAndTitlesTheMode) {
  // With Axles hidden, the list skips it and ends with the two command rows.
  FCargo.Axles.Visible = false;
  TEditForm* form = Open(FCargo);
  EXPECT_EQ(platform::FromQString(form->CaptionLbl->text()), "Груз (добавление)");
  EXPECT_EQ(form->Rows, (std::vector<TEditParam*>{&FCargo.Name, &FCargo.Kind, &FCargo.Weight, &FCargo.Sizes,
                                                  &FCargo.Checked, &FCargo.Since, &FCargo.Note, &FCargo.Secret,
                                                  &form->SaveCmd, &form->CancelCmd}));
  EXPECT_EQ(platform::FromQString(form->HintLbl->text()), "[Esc] - отмена; [вверх], [вниз] - выбор параметра;");
  EXPECT_EQ(form->CurrentRow, &FCargo.Name);
  EXPECT_EQ(form->ActiveEditor, form->TextEdit);

  // A row loaded from the database opens in editing mode and shows its stored name in the memo;
  // this editor is shown straight on the work form, since its close code is not checked.
  FDb.Execute("INSERT INTO cargo (name, hidden) VALUES ('Песок', 0)");
  TSampleCargo stored;
  ASSERT_TRUE(stored.Load(static_cast<int>(FDb.InsertedRowId())));
  TEditForm* second = ShowEditForm(*FWork, stored);
  EXPECT_EQ(platform::FromQString(second->CaptionLbl->text()), "Груз (редактирование)");
  EXPECT_EQ(platform::FromQString(second->TextEdit->toPlainText()), "Песок");
}

TEST_F(EditFormTest, HelpLineFollowsTheRowKind) {
  TEditForm* form = Open(FCargo);
  struct Case {
    const TEditParam* row;
    const char* help;
  } cases[] = {
      {&FCargo.Name, "строка (не более 60 символов)"},
      {&FCargo.Kind, "[влево], [вправо] - выбор из списка"},
      {&FCargo.Weight, "число (0..99999)"},
      {&FCargo.Sizes, "[влево] - свернуть узел, [вправо] - развернуть узел"},
      {&FCargo.Checked, "[влево], [вправо], [пробел] - установка / снятие 'галочки'"},
      {&FCargo.Since, "дата в формате ДД.ММ.ГГГГ"},
      {&FCargo.Axles, "число (1..3)"},
      {&FCargo.Note, ""},
      {&form->SaveCmd, "[Enter] - выполнение команды"},
  };
  // Selecting each row in turn must replace the help line with the one for that row's kind.
  for (const Case& c : cases) {
    Select(form, c.row);
    EXPECT_EQ(platform::FromQString(form->ParamHintLbl->text()), c.help) << c.row->Caption;
  }
  // The hint is rebuilt only on selection, so another row is selected first, then Name again, to
  // see the unbounded text named plainly.
  FCargo.Name.MaxLength = 0;   // a text of any length names no bound
  Select(form, &FCargo.Checked);
  Select(form, &FCargo.Name);
  EXPECT_EQ(platform::FromQString(form->ParamHintLbl->text()), "строка");
  // RowHelp is static and is checked on a link row: by default the right key picks from a
  // dictionary, and with LinkMode 1 it opens the record for editing.
  TSampleHolder holder;
  EXPECT_EQ(TEditForm::RowHelp(holder.Cargo), "[вправо] - выбор из справочника");
  holder.Cargo.LinkMode = 1;
  EXPECT_EQ(TEditForm::RowHelp(holder.Cargo), "[вправо] - редактирование");
}

// A work area as short and narrow as at 1366 x 768: the picture gives way until eight rows show,
// and a caption longer than half the grid goes on over more lines of its row, whole, rather than
// narrowing the values; with room enough, both keep their designed sizes.
TEST_F(EditFormTest, AShortPageKeepsItsRowsInSightAndALongCaptionLeavesTheValuesTheirRoom) {
  const std::string caption = "характер груза по правилам перевозки крупногабаритных и тяжеловесных грузов";
  FCargo.Kind.Caption = caption;
  // A picture of 240 on a 560 x 380 work area leaves less room than the picture plus eight rows of
  // 20.
  FCargo.EditConfig.PictureHeight = 240;
  FWork->resize(560, 380);
  TEditForm* form = Open(FCargo);
  QApplication::processEvents();
  const int grid = form->Grid->viewport()->width();
  EXPECT_GE(form->Grid->viewport()->height(), 8 * 20) << "rows in sight";
  EXPECT_EQ(form->PaintBox->height(), 240) << "the picture whole, in a window that scrolls";
  EXPECT_LT(form->PictureScroll->viewport()->height(), 240);
  EXPECT_GE(form->Grid->horizontalHeader()->sectionSize(1), grid / 2) << "the values' column";
  // The name column and the values column together fill the viewport exactly, so a narrowed name
  // column gives its width to the values.
  EXPECT_EQ(form->NameColumnWidth + form->Grid->horizontalHeader()->sectionSize(1), grid);
  Select(form, &FCargo.Kind);
  const int kind = IndexOf(form, &FCargo.Kind);
  // Measures the caption wrapped at the name column width less 26, with the grid font, as the
  // height its row must hold.
  const QRect lines = QFontMetrics(form->Grid->font())
                          .boundingRect(QRect(0, 0, form->NameColumnWidth - 26, 100000), Qt::TextWordWrap,
                                        platform::ToQString(caption));
  // At least three lines are needed, or the row-height check below would pass on a plain one-line
  // row.
  EXPECT_GT(lines.height(), 2 * QFontMetrics(form->Grid->font()).height()) << "three lines or more";
  // The row holds every line of the caption plus 4 units.
  EXPECT_GE(form->Grid->rowHeight(kind), lines.height() + 4) << "the caption's lines whole in its row";
  EXPECT_TRUE(form->CellToolTip(form->Grid->model()->index(kind, 0)).isEmpty()) << "not cut";
  EXPECT_EQ(platform::FromQString(form->ParamHintLbl->text()), "[влево], [вправо] - выбор из списка")
      << "a caption whole in its cell is not told again";
  EXPECT_GE(form->ParamHintLbl->height(), form->ParamHintLbl->heightForWidth(form->ParamHintLbl->width()))
      << "the hint's lines whole";
  QApplication::processEvents();
  Select(form, &FCargo.Weight);
  EXPECT_EQ(platform::FromQString(form->ParamHintLbl->text()), "число (0..99999)") << "a caption shown whole";

  // With a large page the picture gets its full 240 and the name column returns to CaptionsWidth.
  FWork->resize(1600, 900);
  QApplication::processEvents();
  EXPECT_EQ(form->PictureScroll->viewport()->height(), 240);
  EXPECT_EQ(form->NameColumnWidth, form->CaptionsWidth);
}

// A page too short for the picture shows its lower part down to the last line the picture says
// it drew (a strip showed the blank below the last line, the line's start cut above); a split the
// operator moved stays for the next editor of the kind, not for editors of other kinds.
TEST_F(EditFormTest, AShortPagesPictureEndsAtItsLastLineAndTheOperatorsSplitStays) {
  // The split is kept per editor title, so a title of its own keeps other tests' splits out of
  // this one.
  FCargo.EditConfig.Title = "Груз (разделитель)";  // a kind of its own: the split it keeps is this test's
  FCargo.EditConfig.PictureHeight = 240;
  // PictureShownBottom 150 says the last drawn line is at y 149, so a short window shows the strip
  // ending there.
  FCargo.EditConfig.PictureShownBottom = 150;
  FWork->resize(560, 380);
  TEditForm* form = Open(FCargo);
  QApplication::processEvents();
  const auto inSight = [](TEditForm* f) { return f->PaintBox->visibleRegion().boundingRect(); };
  // The window must be under 150 high, or the whole drawn part fits and no cut can be seen.
  const int window = form->PictureScroll->height();
  ASSERT_LT(window, 150);
  EXPECT_EQ(inSight(form).bottom(), 149) << "down to the picture's last line";
  EXPECT_EQ(inSight(form).top(), 150 - window);
  // The operator drags the split down by 30.
  QSplitterHandle* handle = form->PictureSplitter->handle(1);
  const QPoint grip(handle->width() / 2, handle->height() / 2);
  // Press, move 30 down, release, each at the grip point mapped to global coordinates, as a drag
  // on the splitter handle.
  for (const auto& [type, at, button, buttons] :
       {std::tuple{QEvent::MouseButtonPress, grip, Qt::LeftButton, Qt::MouseButtons(Qt::LeftButton)},
        std::tuple{QEvent::MouseMove, grip + QPoint(0, 30), Qt::NoButton, Qt::MouseButtons(Qt::LeftButton)},
        std::tuple{QEvent::MouseButtonRelease, grip + QPoint(0, 30), Qt::LeftButton, Qt::MouseButtons()}}) {
    QMouseEvent event(type, QPointF(at), QPointF(handle->mapToGlobal(at)), button, buttons, Qt::NoModifier);
    QApplication::sendEvent(handle, &event);
  }
  QApplication::processEvents();
  const int moved = form->PictureScroll->height();
  // The picture window grows by exactly the 30 units dragged.
  EXPECT_EQ(moved, window + 30);
  form->CancelBtnClick();
  QApplication::processEvents();
  TSampleCargo next;
  // The same title makes this editor the same kind, so it opens with the split the operator left.
  next.EditConfig.Title = FCargo.EditConfig.Title;
  next.EditConfig.PictureHeight = 240;
  TEditForm* second = Open(next);
  QApplication::processEvents();
  EXPECT_EQ(second->PictureScroll->height(), moved) << "the split the operator left";
  // Without PictureShownBottom the window ends at the picture's own bottom, 240 - 1.
  EXPECT_EQ(inSight(second).bottom(), 239) << "a picture that says nothing of its last line: down to its bottom";
  second->CancelBtnClick();
  QApplication::processEvents();
  TSampleCargo other;
  other.EditConfig.PictureHeight = 240;
  // The default title is another kind, which still has the split computed from the page.
  EXPECT_EQ(Open(other)->PictureScroll->height(), window) << "another kind keeps its own split";
}

// At 800 x 600 the editor kept eight rows in sight and gave its picture the rest, a strip of 40
// units that showed neither the calculation table nor the photo. Over page heights from a
// small screen's up: the rows give way, down to four, until the picture's window is one to make
// out; the picture takes more only once eight rows show; and it is whole where eight rows still
// show below it. The picture never shrinks as the page grows.
TEST_F(EditFormTest, ThePictureAndTheRowsShareAPageOfAnyHeight) {
  FCargo.EditConfig.Title = "Груз (доля страницы)";  // no split the operator left for this kind
  FCargo.EditConfig.PictureHeight = 240;
  FWork->resize(560, 700);
  TEditForm* form = Open(FCargo);
  QApplication::processEvents();
  int last = 0;
  // Page heights from 260 to 720 in steps of 10; each step checks the share between picture and
  // rows, and that the picture never got smaller.
  for (int height = 260; height <= 720; height += 10) {
    FWork->resize(560, height);
    QApplication::processEvents();
    const int picture = form->PictureScroll->height();
    // Rows in sight, counting 20 units for a row; a viewport of 170 gives 8.
    const int rows = form->Grid->viewport()->height() / 20;
    // The room shared by picture and rows is the splitter height less its handle and the two hint
    // labels.
    const int room = form->PictureSplitter->height() - form->PictureSplitter->handleWidth() -
                     form->HintLbl->height() - form->ParamHintLbl->height();
    SCOPED_TRACE(testing::Message() << "page " << height << ": room " << room << ", picture " << picture << ", rows " << rows);
    // At least four rows, or as many as fit after 40 units; for room 100 that is min(4, 3) = 3.
    EXPECT_GE(rows, std::min(4, (room - 40) / 20)) << "rows to work with";
    // At least 100 for the picture, or room less 80 when smaller; for room 150 that is 70.
    EXPECT_GE(picture, std::min(100, room - 80)) << "a picture one can make out";
    // A picture between 100 and its full 240 has taken more than the minimum, which the rows allow
    // only once eight show.
    if (picture > 100 && picture < 240) {
      EXPECT_GE(rows, 8) << "eight rows before the picture takes more";
    }
    // For room 400 or more, 240 plus eight rows of 20, the picture must be whole.
    if (room >= 240 + 8 * 20) {
      EXPECT_EQ(picture, 240) << "the picture whole";
    }
    EXPECT_GE(picture, last) << "shrank as the page grew";
    last = picture;
  }
  // A picture of 70, lower than the share a page of 183 gives, keeps its full height.
  EXPECT_EQ(TEditForm::SharedPictureHeight(183, 70), 70) << "a low picture stays whole on a small page";
}

// The cases run in order on one editor and each starts from the state the previous one left, so
// the first right on a null list gives 1 and the next right gives 2.
TEST_F(EditFormTest, GridKeyTable) {
  TEditForm* form = Open(FCargo);
  using Check = std::function<bool()>;
  struct Case {
    const char* name;
    TEditParam* row;
    Qt::Key key;
    Check expect;
  } cases[] = {
      {"list right from null: first", &FCargo.Kind, Qt::Key_Right, [&] { return FCargo.Kind.Value == 1; }},
      {"list right", &FCargo.Kind, Qt::Key_Right, [&] { return FCargo.Kind.Value == 2; }},
      {"list left", &FCargo.Kind, Qt::Key_Left, [&] { return FCargo.Kind.Value == 1; }},
      {"list left on the first stays", &FCargo.Kind, Qt::Key_Left, [&] { return FCargo.Kind.Value == 1; }},
      {"list delete empties", &FCargo.Kind, Qt::Key_Delete, [&] { return FCargo.Kind.IsNull; }},
      {"list left from null: last", &FCargo.Kind, Qt::Key_Left, [&] { return FCargo.Kind.Value == 3; }},
      {"spin up", &FCargo.Axles, Qt::Key_Right, [&] { return FCargo.Axles.Value == 1 && !FCargo.Axles.IsNull; }},
      {"spin down below the range stays", &FCargo.Axles, Qt::Key_Left, [&] { return FCargo.Axles.Value == 1; }},
      {"spin up again", &FCargo.Axles, Qt::Key_Right, [&] { return FCargo.Axles.Value == 2; }},
      {"boolean space", &FCargo.Checked, Qt::Key_Space, [&] { return FCargo.Checked.Value && !FCargo.Checked.IsNull; }},
      {"boolean left", &FCargo.Checked, Qt::Key_Left, [&] { return !FCargo.Checked.Value; }},
      {"boolean right", &FCargo.Checked, Qt::Key_Right, [&] { return FCargo.Checked.Value; }},
      {"boolean delete", &FCargo.Checked, Qt::Key_Delete, [&] { return !FCargo.Checked.Value; }},
      {"group right expands", &FCargo.Sizes, Qt::Key_Right,
       [&] { return FCargo.Sizes.Expanded && IndexOf(form, &FCargo.Width) == IndexOf(form, &FCargo.Sizes) + 1 &&
                    form->CurrentRow == &FCargo.Sizes && FCargo.Width.Depth == 1; }},
      {"group right when expanded does nothing", &FCargo.Sizes, Qt::Key_Right, [&] { return FCargo.Sizes.Expanded; }},
      {"group left collapses", &FCargo.Sizes, Qt::Key_Left,
       [&] { return !FCargo.Sizes.Expanded && IndexOf(form, &FCargo.Width) < 0; }},
  };
  for (const Case& c : cases) {
    Select(form, c.row);
    QTest::keyClick(form->Grid, c.key);
    EXPECT_TRUE(c.expect()) << c.name;
  }
  // The list cases leave Kind at 3; with the row disabled the right key must leave it there.
  FCargo.Kind.Enabled = false;
  Select(form, &FCargo.Kind);
  QTest::keyClick(form->Grid, Qt::Key_Right);
  EXPECT_EQ(FCargo.Kind.Value, 3) << "a disabled row ignores its keys";
  // Esc on the grid cancels the editor, which reports 0 to the probe page.
  QTest::keyClick(form->Grid, Qt::Key_Escape);
  Deliver();
  EXPECT_EQ(Results(), std::vector<int>{0});
}

TEST_F(EditFormTest, GridMouseTable) {
  TEditForm* form = Open(FCargo);
  // Positions are measured from the grid's left; the values column starts at the name column
  // width, and name + 8 hits the check box.
  const int name = form->NameColumnWidth;
  struct Case {
    const char* name;
    TEditParam* row;
    int x;
    std::function<bool()> expect;
  } cases[] = {
      {"check box ticks a null flag", &FCargo.Checked, name + 8, [&] { return FCargo.Checked.Value; }},
      {"check box unticks", &FCargo.Checked, name + 8, [&] { return !FCargo.Checked.Value; }},
      {"beside the check box nothing", &FCargo.Checked, name + 30, [&] { return !FCargo.Checked.Value; }},
      {"group picture expands", &FCargo.Sizes, 8, [&] { return FCargo.Sizes.Expanded; }},
      {"group caption does nothing", &FCargo.Sizes, 40, [&] { return FCargo.Sizes.Expanded; }},
      {"group picture collapses", &FCargo.Sizes, 8, [&] { return !FCargo.Sizes.Expanded; }},
      {"command left of its box does nothing", &form->CancelCmd, 10, [&] { return Results().empty(); }},
  };
  for (const Case& c : cases) {
    Select(form, c.row);
    // GridMouseUp takes only the x of the click; the row is the one selected.
    form->GridMouseUp(c.x);
    Deliver();
    EXPECT_TRUE(c.expect()) << c.name;
  }
  Select(form, &FCargo.Checked);  // a real click on the check box
  const QRect cell = form->Grid->visualRect(form->Grid->model()->index(IndexOf(form, &FCargo.Checked), 1));
  // The cases leave the flag unticked; a real click 8 units into the value cell must tick it.
  QTest::mouseClick(form->Grid->viewport(), Qt::LeftButton, {}, QPoint(cell.left() + 8, cell.center().y()));
  EXPECT_TRUE(FCargo.Checked.Value) << "clicked check box";
  Select(form, &FCargo.Sizes);
  const QRect group = form->Grid->visualRect(form->Grid->model()->index(IndexOf(form, &FCargo.Sizes), 0));
  // The cases leave the group collapsed; a double click at 60 in the caption, where a single click
  // does nothing, must expand it.
  QTest::mouseDClick(form->Grid->viewport(), Qt::LeftButton, {}, QPoint(group.left() + 60, group.center().y()));
  EXPECT_TRUE(FCargo.Sizes.Expanded) << "double click toggles a group";
  Select(form, &form->CancelCmd);
  // At x 20 the click reaches the cancel command's box and closes the editor with 0.
  form->GridMouseUp(20);
  Deliver();
  EXPECT_EQ(Results(), std::vector<int>{0});
}

TEST_F(EditFormTest, TypedNumberWithCommaIsSavedByCtrlS) {
  TEditForm* form = Open(FCargo);
  TypeText(form->TextEdit, "Щебень");
  Select(form, &FCargo.Weight);
  ASSERT_EQ(form->ActiveEditor, form->TextEdit);
  // The minus is dropped, the comma becomes a dot and the second separator is dropped, giving
  // "12.57".
  TypeText(form->TextEdit, "-12,5,7");  // the minus and a second separator are dropped
  EXPECT_EQ(platform::FromQString(form->TextEdit->toPlainText()), "12.57");
  // Backspace takes the 7 off, leaving "12.5" for Ctrl+S to apply and save.
  QTest::keyClick(form->TextEdit, Qt::Key_Backspace);
  QTest::keyClick(form->TextEdit, Qt::Key_S, Qt::ControlModifier);
  Deliver();
  EXPECT_EQ(Results(), std::vector<int>{1});
  EXPECT_EQ(Text("SELECT weight FROM cargo WHERE name = 'Щебень'"), "12.5");
  // The weight is stored as a real, not as text.
  EXPECT_EQ(Text("SELECT typeof(weight) FROM cargo"), "real");
}

TEST_F(EditFormTest, EntryFiltersByRowKind) {
  // The group starts expanded, so its member Width is listed and can be selected.
  FCargo.Sizes.Expanded = true;
  TEditForm* form = Open(FCargo);
  struct Case {
    TEditParam* row;
    const char* typed;
    const char* shown;
  } cases[] = {
      {&FCargo.Width, "1,5.0x", "150"},           // no fraction: separators are dropped
      {&FCargo.Since, "1/2-2020", "122020"},      // only digits and dots in a date
      {&FCargo.Since, "1.2.2020", "1.2.2020"},
      {&FCargo.Weight, "1234567", "1234567"},     // Precision 6 + 1 for the separator
      {&FCargo.Width, "12345678", "123456"},      // Precision 6
  };
  for (const Case& c : cases) {
    Select(form, c.row);
    TypeText(form->TextEdit, c.typed);
    EXPECT_EQ(platform::FromQString(form->TextEdit->toPlainText()), c.shown) << c.typed;
  }
  // Leaving the row with the up key applies the text, so the six digits become Width's value.
  QTest::keyClick(form->TextEdit, Qt::Key_Up);  // leaving the row applies the text
  EXPECT_EQ(FCargo.Width.Value, 123456);
  Select(form, &FCargo.Since);
  TypeText(form->TextEdit, "31.02.2020");
  // 31 February is no date: Enter marks the row invalid, disables saving and moves to the next
  // listed row.
  QTest::keyClick(form->TextEdit, Qt::Key_Return);
  EXPECT_TRUE(FCargo.Since.Invalid);
  EXPECT_FALSE(form->SaveBtn->isEnabled());
  EXPECT_EQ(form->CurrentRow, &FCargo.Axles);  // Enter moves one row down
}

TEST_F(EditFormTest, SaveIsGatedByRequiredAndInvalidListedRows) {
  TEditForm* form = Open(FCargo);
  // A new entity with the required name empty cannot be saved yet.
  EXPECT_FALSE(form->SaveBtn->isEnabled());
  EXPECT_FALSE(form->SaveCmd.Enabled);
  // Ctrl+S while saving is disabled closes nothing and leaves the memo open.
  QTest::keyClick(form->TextEdit, Qt::Key_S, Qt::ControlModifier);  // nothing typed: nothing saved
  Deliver();
  EXPECT_TRUE(Results().empty());
  EXPECT_EQ(form->ActiveEditor, form->TextEdit) << "the memo stays open";
  TypeText(form->TextEdit, "Песок");
  QTest::keyClick(form->TextEdit, Qt::Key_Return);
  // Width is required and empty, but inside a collapsed group it is not listed and does not block.
  EXPECT_TRUE(form->SaveBtn->isEnabled()) << "a required row in a collapsed group does not block";
  Select(form, &FCargo.Sizes);
  QTest::keyClick(form->Grid, Qt::Key_Right);
  EXPECT_FALSE(form->SaveBtn->isEnabled()) << "listed, the empty required width blocks";
  QTest::keyClick(form->Grid, Qt::Key_Left);
  EXPECT_TRUE(form->SaveBtn->isEnabled());
  Select(form, &FCargo.Since);
  TypeText(form->TextEdit, "31.02.2020");
  QTest::keyClick(form->TextEdit, Qt::Key_Return);
  EXPECT_FALSE(form->SaveBtn->isEnabled()) << "an invalid row blocks";
  EXPECT_FALSE(form->SaveCmd.Enabled);
  Select(form, &FCargo.Since);
  TypeText(form->TextEdit, "28.02.2020");
  QTest::keyClick(form->TextEdit, Qt::Key_Return);
  EXPECT_TRUE(form->SaveBtn->isEnabled());
  // Clearing Enabled on the entity changes nothing shown until UpdateState recomputes the buttons.
  FCargo.Enabled = false;  // an entity that may not be saved
  form->UpdateState();
  EXPECT_FALSE(form->SaveBtn->isEnabled());
}

TEST_F(EditFormTest, RefusedOrThrowingSaveLeavesTheDatabaseByteIdentical) {
  FDb.Execute("INSERT INTO cargo (name, weight, hidden) VALUES ('Песок', 5, 0)");
  const int id = static_cast<int>(FDb.InsertedRowId());
  // A journal row pointing at this cargo puts it in use, so a save hides the stored row and
  // inserts a new one.
  FDb.Execute("INSERT INTO journal (cargo_id) VALUES (" + std::to_string(id) + ")");  // in use: a save hides and inserts
  ASSERT_TRUE(FCargo.Load(id));
  // A copy of the file's bytes before any save, to compare after the refused and the throwing
  // save.
  const std::string before = FileBytes();
  TEditForm* form = Open(FCargo);
  Select(form, &FCargo.Weight);
  TypeText(form->TextEdit, "7");

  // A refused save shows its hint, keeps the editor open with the typed weight, and writes nothing
  // to the file.
  FCargo.Fail = TSampleCargo::TFail::Refuse;
  QTest::keyClick(form->TextEdit, Qt::Key_S, Qt::ControlModifier);
  Deliver();
  EXPECT_TRUE(Results().empty());
  EXPECT_EQ(platform::FromQString(form->HintLbl->text()), "сохранение запрещено");
  EXPECT_EQ(FCargo.Weight.Value, 7) << "the edits stay";
  EXPECT_EQ(FileBytes(), before);

  // The exception comes out of SaveBtnClick, and the file, the row count and the hidden flag are
  // all as before, so no half-done hide or insert remains.
  FCargo.Fail = TSampleCargo::TFail::Throw;
  EXPECT_THROW(form->SaveBtnClick(), std::runtime_error);
  EXPECT_EQ(FileBytes(), before);
  EXPECT_EQ(Scalar("SELECT count(*) FROM cargo"), 1);
  EXPECT_EQ(Scalar("SELECT hidden FROM cargo WHERE id = " + std::to_string(id)), 0);

  FCargo.Fail = TSampleCargo::TFail::None;
  // A save that now succeeds proves the failed ones left no transaction open; the visible row then
  // carries the weight 7.
  form->SaveBtnClick();  // no transaction was left open
  Deliver();
  EXPECT_EQ(Results(), std::vector<int>{1});
  EXPECT_EQ(Scalar("SELECT weight FROM cargo WHERE hidden = 0"), 7);
}

TEST_F(EditFormTest, EscInTheMemoAppliesTheTextThenCancels) {
  TEditForm* form = Open(FCargo);
  // Esc in the memo first applies the typed name to the entity, then cancels; the table stays
  // empty since nothing was saved.
  TypeText(form->TextEdit, "Глина");
  QTest::keyClick(form->TextEdit, Qt::Key_Escape);
  Deliver();
  EXPECT_EQ(FCargo.Name.Value, "Глина");
  EXPECT_EQ(Results(), std::vector<int>{0});
  EXPECT_EQ(Scalar("SELECT count(*) FROM cargo"), 0);
}

TEST_F(EditFormTest, MaskedRowIsTypedBlindAndDrawsNoCharacters) {
  TEditForm* form = Open(FCargo);
  // Draws the value cell of the masked row into a 200 x 20 image by calling the grid's cell
  // painter directly.
  auto drawValue = [&] {
    QImage image(200, 20, QImage::Format_RGB32);
    QPainter p(&image);
    form->GridDrawCell(p, 1, IndexOf(form, &FCargo.Secret), QRect(0, 0, 200, 20));
    return image;
  };
  // The drawing of the empty row is the baseline the filled row is compared with.
  const QImage empty = drawValue();
  Select(form, &FCargo.Secret);
  ASSERT_EQ(form->ActiveEditor, form->PasswordEdit);
  EXPECT_EQ(form->PasswordEdit->echoMode(), QLineEdit::Password);
  TypeText(form->PasswordEdit, "тайна123");
  QTest::keyClick(form->PasswordEdit, Qt::Key_Return);
  EXPECT_EQ(FCargo.Secret.Value, "тайна123");
  // Moving to another row closes the password editor, so the cell is drawn by the grid painter
  // alone.
  Select(form, &FCargo.Name);
  // The drawing with a value must equal the empty one: no characters and no mask signs.
  EXPECT_EQ(drawValue(), empty);
}

TEST_F(EditFormTest, PastedTextIsCutToTheLongestText) {
  TEditForm* form = Open(FCargo);
  // setPlainText skips the key filter, so the 70 characters reach the memo and Enter must cut them
  // to the 60 allowed.
  form->TextEdit->setPlainText(QString(70, 'x'));
  QTest::keyClick(form->TextEdit, Qt::Key_Return);
  EXPECT_EQ(FCargo.Name.Value, std::string(60, 'x'));
}

TEST_F(EditFormTest, WrappedTextRowGrowsAndShrinksBack) {
  // MaxLength 0 lets the text wrap over more lines of its row.
  FCargo.Name.MaxLength = 0;
  TEditForm* form = Open(FCargo);
  const int row = IndexOf(form, &FCargo.Name);
  EXPECT_EQ(form->Grid->rowHeight(row), 20);
  // Three words of 40 characters wrap, so the row must grow past two rows of 20.
  TypeText(form->TextEdit, std::string(40, 'W') + " " + std::string(40, 'W') + " " + std::string(40, 'W'));
  QTest::keyClick(form->TextEdit, Qt::Key_Return);
  EXPECT_GT(form->Grid->rowHeight(row), 40);
  Select(form, &FCargo.Name);
  // An emptied text brings the row back to its single height of 20.
  form->TextEdit->clear();
  QTest::keyClick(form->TextEdit, Qt::Key_Return);
  EXPECT_EQ(form->Grid->rowHeight(row), 20);
}

TEST_F(EditFormTest, LinkRowPicksFromTheBrowserAndClearsWithDelete) {
  FDb.Execute("INSERT INTO cargo (name, hidden) VALUES ('Песок', 0)");
  TSampleHolder holder;
  TEditForm* form = Open(holder);
  Select(form, &holder.Cargo);
  // The right key on an empty link row opens the dictionary browser in select mode on top.
  QTest::keyClick(form->Grid, Qt::Key_Right);
  auto* browser = qobject_cast<TDictForm*>(FWork->TopForm());
  ASSERT_TRUE(browser);
  EXPECT_TRUE(browser->SelectMode);
  // With the opener waiting, a second right key opens no second browser: the probe page, the
  // editor and the browser make three pages.
  QTest::keyClick(form->Grid, Qt::Key_Right);  // waiting: no second page
  EXPECT_EQ(FWork->EmbeddedForms().size(), 3u);
  // Enter in the search box picks the only cargo row and returns to the editor with its name
  // shown.
  QTest::keyClick(browser->SearchEdit, Qt::Key_Return);
  Deliver();
  EXPECT_EQ(FWork->TopForm(), form);
  EXPECT_EQ(holder.Cargo.DisplayText, "Песок");
  EXPECT_FALSE(holder.Cargo.IsNull);
  // Delete clears the link: null and an id of 0.
  QTest::keyClick(form->Grid, Qt::Key_Delete);
  EXPECT_TRUE(holder.Cargo.IsNull);
  EXPECT_EQ(holder.Cargo.Id, 0);
}

TEST_F(EditFormTest, CancelOnALinkedRecordReloadsIt) {
  FDb.Execute("INSERT INTO cargo (name, hidden) VALUES ('Песок', 0)");
  TSampleHolder holder;
  ASSERT_TRUE(holder.Cargo.Load(static_cast<int>(FDb.InsertedRowId())));
  holder.Cargo.LinkMode = 1;
  TEditForm* form = Open(holder);
  Select(form, &holder.Cargo);
  // With LinkMode 1, Enter opens a second editor on the linked record itself.
  QTest::keyClick(form->Grid, Qt::Key_Return);
  auto* inner = qobject_cast<TEditForm*>(FWork->TopForm());
  ASSERT_TRUE(inner && inner != form);
  TypeText(inner->TextEdit, "Глина");
  // Esc in the inner editor applies the typed name, then cancels; the outer editor reloads the
  // record, so the stored name comes back in both the value and its shown text.
  QTest::keyClick(inner->TextEdit, Qt::Key_Escape);
  Deliver();
  EXPECT_EQ(FWork->TopForm(), form);
  EXPECT_EQ(holder.Cargo.Name.Value, "Песок");
  EXPECT_EQ(holder.Cargo.DisplayText, "Песок");
}

TEST_F(EditFormTest, CalendarOpensOnTodayAndFillsTheRow) {
  TEditForm* form = Open(FCargo);
  Select(form, &FCargo.Since);
  // A click 10 units from the right edge of the date row's value opens the calendar.
  form->GridMouseUp(form->Grid->viewport()->width() - 10);
  // The calendar is found either as a child of the work window or among the top-level widgets.
  auto* calendar = FWork->window()->findChild<TCalendarForm*>();
  if (!calendar)
    for (QWidget* w : QApplication::topLevelWidgets())
      if (auto* c = qobject_cast<TCalendarForm*>(w)) calendar = c;
  ASSERT_TRUE(calendar);
  EXPECT_TRUE(calendar->isVisible());
  EXPECT_EQ(calendar->MonthCalendar->selectedDate(), QDate::currentDate());
  calendar->MonthCalendar->setSelectedDate(QDate(2021, 3, 4));
  // Closing with true accepts the chosen date, which the row and the memo show as DD.MM.YYYY.
  calendar->OnClose(true);
  EXPECT_EQ(FCargo.Since.DisplayText, "04.03.2021");
  EXPECT_EQ(platform::FromQString(form->TextEdit->toPlainText()), "04.03.2021");
  EXPECT_FALSE(calendar->isVisible());
}

}  // namespace
