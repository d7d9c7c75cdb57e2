// The dictionary browser on a real database: listing and search, the count label, add, edit,
// select back to the opener, delete with its question, remove-all and the key tables.
#include "database/dictionaries/DictForm.h"

#include <QGroupBox>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QTableView>
#include <QApplication>
#include <QTest>
#include <QToolButton>

#include "core/shell/WorkForm.h"
#include "database/DBCursor.h"
#include "database/dictionaries/DictionaryPages.h"
#include "database/dictionaries/EditForm.h"
#include "database/dictionaries/tests/DictionaryTestSupport.h"
#include "database/dictionaries/tests/SampleEntities.h"
#include "platform/QtText.h"

namespace {

class DictFormTest : public TDictionaryFixture {
 protected:
  // Builds the SQL by joining strings, so the name must contain no single quote. The record is
  // stored as not hidden, so the browser lists it, and the new row id is returned.
  int Add(const std::string& name) {
    FDb.Execute("INSERT INTO cargo (name, hidden) VALUES ('" + name + "', 0)");
    return static_cast<int>(FDb.InsertedRowId());
  }
  TDictForm* Browse(std::unique_ptr<TDatabaseEntity> entity) {
    TDictForm* form = ShowDictionary(*FWork, std::move(entity));
    return form;
  }
  // Gives the ids of the listed rows in order. Each row is made current to read its id, so this
  // moves the selection; a row whose first cell holds no data gives -1.
  static std::vector<int> ListedIds(TDictForm* form) {
    std::vector<int> ids;
    for (int row = 0; row < form->ShownCount(); ++row)
      ids.push_back(form->Grid->model()->index(row, 0).data().isValid() ? RowId(form, row) : -1);
    return ids;
  }
  // Selects the row as a side effect, and some tests call it only for that.
  static int RowId(TDictForm* form, int row) {
    form->Grid->setCurrentIndex(form->Grid->model()->index(row, 0));
    return form->SelectedRecordId();
  }
  static std::string Count(TDictForm* form) { return platform::FromQString(form->CountLbl->text()); }
  static void Type(QWidget* w, const std::string& text1251) { TypeText(w, text1251); }
};

// Three records are listed in name order. The count label reads "listed из read", so filtering
// changes only the first number, and the edit and delete buttons follow whether anything is
// listed.
TEST_F(DictFormTest, SearchFiltersInMemoryAndCountsListedOfRead) {
  const int sand = Add("Песок речной");
  const int gravel = Add("Щебень гранитный");
  const int river = Add("Гравий речной");
  TDictForm* form = Browse(std::make_unique<TSampleCargo>());
  EXPECT_EQ(platform::FromQString(form->CaptionLbl->text()), "Справочник грузов");
  EXPECT_EQ(platform::FromQString(form->SearchGroupBox->title()), " поиск ");
  EXPECT_EQ(Count(form), "3 из 3");
  EXPECT_EQ(form->Records().size(), 3u);

  struct Case {
    const char* search;
    std::uint8_t mode;
    // Going by these cases, mode 1 matches every word anywhere in the name, ignoring case, word
    // order and extra spaces. Mode 2 matches only at the start of the name: "гра" finds "Гравий
    // речной" but not "Щебень гранитный".
    std::vector<int> ids;  // in list order (by name)
  } cases[] = {
      {"", 1, {river, sand, gravel}},
      {"речн", 1, {river, sand}},
      {"РЕЧНОЙ пес", 1, {sand}},
      {"  пес   речной  ", 1, {sand}},
      {"речной", 2, {}},
      {"гра", 2, {river}},
      {"гра щеб", 1, {gravel}},
      {"нет такого", 1, {}},
  };
  for (const Case& c : cases) {
    form->Config.SearchMode = c.mode;
    // The field is cleared first because typing adds to whatever text is already there.
    form->SearchEdit->clear();
    Type(form->SearchEdit, c.search);
    EXPECT_EQ(ListedIds(form), c.ids) << c.search;
    EXPECT_EQ(Count(form), std::to_string(c.ids.size()) + " из 3") << c.search;
    EXPECT_EQ(form->DelBtn->isEnabled(), !c.ids.empty()) << c.search;
    EXPECT_EQ(form->EditBtn->isEnabled(), !c.ids.empty()) << c.search;
  }
}

// With no records the grid still has one row, but it selects nothing and has id 0. Only Add stays
// enabled, and remove-all stays off even when the dictionary is empty.
TEST_F(DictFormTest, EmptyDictionaryShowsOneEmptyRowAndDisablesTheRecordButtons) {
  TDictForm* form = Browse(std::make_unique<TSampleCargo>());
  EXPECT_EQ(Count(form), "0 из 0");
  EXPECT_EQ(form->Grid->model()->rowCount(), 1);
  EXPECT_EQ(form->SelectedRecordId(), 0);
  EXPECT_FALSE(form->Grid->selectionModel()->hasSelection()) << "the empty row is not highlighted";
  EXPECT_FALSE(form->EditBtn->isEnabled());
  EXPECT_FALSE(form->DelBtn->isEnabled());
  EXPECT_FALSE(form->SelectBtn->isEnabled());
  EXPECT_TRUE(form->AddBtn->isEnabled());
  EXPECT_FALSE(form->RemoveAllBtn->isEnabled());

  // An entity with no list query reads nothing and shows the same empty count.
  TDictForm* unlisted = Browse(std::make_unique<TSampleHolder>());  // an entity without a list query
  EXPECT_EQ(Count(unlisted), "0 из 0");
}

// With the search matching nothing, Enter opens the editor for a new record named with the typed
// text. While that editor is open the browser waits, so a second Insert opens nothing.
TEST_F(DictFormTest, AddStartsWithTheTypedTextAndSelectsTheSavedRecord) {
  Add("Асфальт");
  TDictForm* form = Browse(std::make_unique<TSampleCargo>());
  Type(form->SearchEdit, "Цемент");
  EXPECT_EQ(form->ShownCount(), 0);
  QTest::keyClick(form->SearchEdit, Qt::Key_Return);  // nothing listed: Enter adds
  ASSERT_EQ(FWork->EmbeddedForms().size(), 2u);
  auto* editor = qobject_cast<TEditForm*>(FWork->TopForm());
  ASSERT_TRUE(editor);
  EXPECT_TRUE(form->Waiting);
  QTest::keyClick(form->SearchEdit, Qt::Key_Insert);  // a second add is ignored while waiting
  EXPECT_EQ(FWork->EmbeddedForms().size(), 2u);
  EXPECT_EQ(platform::FromQString(editor->CaptionLbl->text()), "Груз (добавление)");
  EXPECT_EQ(static_cast<TSampleCargo*>(editor->Entity)->Name.Value, "Цемент");
  QTest::keyClick(editor->Grid, Qt::Key_S, Qt::ControlModifier);
  Deliver();
  ASSERT_EQ(FWork->EmbeddedForms().size(), 1u);
  const int id = Scalar("SELECT id FROM cargo WHERE name = 'Цемент'");
  ASSERT_GT(id, 0);
  // Clearing the search filters the list again, so the new record is listed, selected, and counted
  // with the first one.
  form->SearchEdit->clear();
  EXPECT_EQ(form->SelectedRecordId(), id);
  EXPECT_EQ(Count(form), "2 из 2");
  EXPECT_FALSE(form->EditedEntity);
}

// The list is in name order, so Down from the search box selects the second record. F2 from the
// search box opens the editor on it, and Escape closes the editor and keeps that selection.
TEST_F(DictFormTest, EditOpensTheSelectedRecordAndCancelKeepsIt) {
  Add("Бетон");
  const int sand = Add("Песок");
  TDictForm* form = Browse(std::make_unique<TSampleCargo>());
  QTest::keyClick(form->SearchEdit, Qt::Key_Down);
  EXPECT_EQ(form->SelectedRecordId(), sand);
  QTest::keyClick(form->SearchEdit, Qt::Key_F2);
  auto* editor = qobject_cast<TEditForm*>(FWork->TopForm());
  ASSERT_TRUE(editor);
  EXPECT_EQ(platform::FromQString(editor->CaptionLbl->text()), "Груз (редактирование)");
  EXPECT_EQ(editor->Entity->Id, sand);
  QTest::keyClick(editor->Grid, Qt::Key_Escape);
  Deliver();
  EXPECT_EQ(FWork->TopForm(), form);
  EXPECT_EQ(form->SelectedRecordId(), sand);
}

TEST_F(DictFormTest, DeleteAsksFirstAndNoKeepsTheRecord) {
  const int a = Add("Алебастр");
  const int b = Add("Бетон");
  const int c = Add("Вата");
  TDictForm* form = Browse(std::make_unique<TSampleCargo>());
  form->Grid->setFocus();
  // Selecting row 2 chooses "Вата", the last of the three in name order.
  RowId(form, 2);  // the last record
  // FAnswer is the fixture's reply to the question: No here, so the record stays, but the question
  // is still recorded.
  FAnswer = false;
  QTest::keyClick(form->Grid, Qt::Key_Delete);
  ASSERT_EQ(FPrompts.size(), 1u);
  EXPECT_EQ(FPrompts[0].Text, "Удалить выбранную запись?");
  EXPECT_EQ(FPrompts[0].Buttons, platform::TPromptButtons::YesNo);
  EXPECT_EQ(Scalar("SELECT count(*) FROM cargo"), 3);

  FAnswer = true;
  QTest::keyClick(form->Grid, Qt::Key_Delete);
  EXPECT_EQ(Scalar("SELECT count(*) FROM cargo WHERE id = " + std::to_string(c)), 0);
  // When the last row goes, the row above it is selected; when the first row goes, the next row
  // moves up and is selected.
  EXPECT_EQ(form->SelectedRecordId(), b);  // the last went: the one above is selected
  EXPECT_EQ(Count(form), "2 из 2");

  RowId(form, 0);
  form->DelBtn->click();
  EXPECT_EQ(form->SelectedRecordId(), b);  // the next one
  EXPECT_EQ(Scalar("SELECT count(*) FROM cargo WHERE id = " + std::to_string(a)), 0);
}

// Delete typed in the search box removes a character of the text: it asks no question and deletes
// no record.
TEST_F(DictFormTest, DeleteInTheSearchBoxEditsTheText) {
  Add("Бетон");
  TDictForm* form = Browse(std::make_unique<TSampleCargo>());
  Type(form->SearchEdit, "бет");
  form->SearchEdit->setCursorPosition(0);
  QTest::keyClick(form->SearchEdit, Qt::Key_Delete);
  EXPECT_EQ(platform::FromQString(form->SearchEdit->text()), "ет");
  EXPECT_TRUE(FPrompts.empty());
  EXPECT_EQ(Scalar("SELECT count(*) FROM cargo"), 1);
}

// Here the entity refuses to delete a record that a journal row uses. The second prompt, after the
// delete question, shows the entity's own text under its caption, and the list is not changed.
TEST_F(DictFormTest, RefusedDeleteShowsTheEntitysTextAndKeepsTheList) {
  const int used = Add("Бетон");
  FDb.Execute("INSERT INTO journal (cargo_id) VALUES (" + std::to_string(used) + ")");
  auto entity = std::make_unique<TSampleCargo>();
  entity->RefuseUsedDelete = true;
  TDictForm* form = Browse(std::move(entity));
  form->DelBtn->click();
  ASSERT_EQ(FPrompts.size(), 2u);
  EXPECT_EQ(FPrompts[1].Caption, "Внимание!");
  EXPECT_EQ(FPrompts[1].Text, TSampleCargo::InUseText);
  EXPECT_EQ(Count(form), "1 из 1");
}

// By default a record in use is marked hidden instead of deleted, so it leaves the list but stays
// in the table.
TEST_F(DictFormTest, UsedRecordIsHiddenNotDeleted) {
  const int used = Add("Бетон");
  FDb.Execute("INSERT INTO journal (cargo_id) VALUES (" + std::to_string(used) + ")");
  TDictForm* form = Browse(std::make_unique<TSampleCargo>());
  form->DelBtn->click();
  EXPECT_EQ(Scalar("SELECT hidden FROM cargo WHERE id = " + std::to_string(used)), 1);
  EXPECT_EQ(Count(form), "0 из 0");
}

// Remove-all asks each time it is clicked. The first answer, No, keeps the list, so the second
// click's question is the second prompt recorded.
TEST_F(DictFormTest, RemoveAllAsksAndReloads) {
  Add("Бетон");
  auto entity = std::make_unique<TSampleCargo>();
  entity->DictConfig.CanRemoveAll = true;
  TDictForm* form = Browse(std::move(entity));
  ASSERT_TRUE(form->RemoveAllBtn->isEnabled());
  FAnswer = false;
  form->RemoveAllBtn->click();
  EXPECT_EQ(Count(form), "1 из 1");
  FAnswer = true;
  form->RemoveAllBtn->click();
  ASSERT_EQ(FPrompts.size(), 2u);
  EXPECT_EQ(FPrompts[1].Text, "Вы действительно хотите удалить все записи справочника?");
  EXPECT_EQ(FPrompts[1].Caption, "Подтверждение");
  EXPECT_EQ(Count(form), "0 из 0");
}

// A page that opens a browser to pick a record for its link, as the record editor does.
class TOpener : public TEmbeddedForm {
 public:
  void ChildClosed(int result) override { Results.push_back(result); }
  std::vector<int> Results;
};

// The opener is marked as waiting, as it would be after opening the browser. The browser starts on
// the link's current record. Down and Return pick the next record, "Щепа": the opener receives 1,
// stops waiting, and the link is loaded with that record. Escape then sends 0 and leaves the link
// as it was.
TEST_F(DictFormTest, SelectionModePreselectsTheLinkAndPicksBackToTheOpener) {
  Add("Бетон");
  const int sand = Add("Песок");
  const int wood = Add("Щепа");
  auto* opener = new TOpener;
  FWork->ShowEmbeddedForm(opener);
  TSampleCargo link;
  link.Load(sand);
  opener->Waiting = true;
  TDictForm* form = ShowSelectDictionary(*opener, link);
  ASSERT_TRUE(form);
  EXPECT_TRUE(form->SelectBtn->isVisibleTo(form));
  EXPECT_EQ(platform::FromQString(form->CaptionLbl->text()), "Выбор груза");
  EXPECT_EQ(form->SelectedRecordId(), sand);
  QTest::keyClick(form->SearchEdit, Qt::Key_Down);
  QTest::keyClick(form->SearchEdit, Qt::Key_Return);
  Deliver();
  EXPECT_EQ(opener->Results, std::vector<int>{1});
  EXPECT_FALSE(opener->Waiting);
  EXPECT_EQ(link.Id, wood);
  EXPECT_EQ(link.Name.Value, "Щепа");

  form = ShowSelectDictionary(*opener, link);
  QTest::keyClick(form->Grid, Qt::Key_Escape);
  Deliver();
  EXPECT_EQ(opener->Results, (std::vector<int>{1, 0}));
  EXPECT_EQ(link.Id, wood);
}

// Opened from the work area rather than from a page, the browser has no parent form and does not
// own the entity. The pick is reported through the work area's RootEntityClosed with the caller's
// own entity.
TEST_F(DictFormTest, SelectionFromAMenuLoadsTheCallersEntityAndReportsItToTheWorkArea) {
  Add("Бетон");
  const int sand = Add("Песок");
  TSampleCargo link;
  std::vector<TDatabaseEntity*> closed;
  FWork->RootEntityClosed = [&closed](TDatabaseEntity* entity) { closed.push_back(entity); };
  TDictForm* form = ShowSelectDictionary(*FWork, link);
  ASSERT_TRUE(form);
  EXPECT_FALSE(form->ParentForm);
  EXPECT_FALSE(form->OwnsEntity());
  EXPECT_TRUE(form->SelectBtn->isVisibleTo(form));
  form->Grid->setCurrentIndex(form->Grid->model()->index(1, 0));
  ASSERT_EQ(form->SelectedRecordId(), sand);
  QTest::keyClick(form->Grid, Qt::Key_Return);
  Deliver();
  FWork->RootEntityClosed = nullptr;
  EXPECT_EQ(closed, std::vector<TDatabaseEntity*>{&link});
  EXPECT_EQ(link.Id, sand);  // the caller's entity holds the pick and outlives the page
  EXPECT_EQ(link.Name.Value, "Песок");
  EXPECT_TRUE(FWork->EmbeddedForms().empty());
}

// With AddOnEnter off, Enter on typed text opens no editor. The page closes with 1, and the link
// gets the text as its name with id 0, meaning no stored record.
TEST_F(DictFormTest, EnterWithoutAddOnEnterTakesTheTypedTextAsTheValue) {
  auto* opener = new TOpener;
  FWork->ShowEmbeddedForm(opener);
  TSampleCargo link;
  link.DictConfig.AddOnEnter = false;
  TDictForm* form = ShowSelectDictionary(*opener, link);
  Type(form->SearchEdit, "Новый груз");
  QTest::keyClick(form->SearchEdit, Qt::Key_Enter);
  Deliver();
  EXPECT_EQ(opener->Results, std::vector<int>{1});
  EXPECT_EQ(link.Id, 0);
  EXPECT_EQ(link.Name.Value, "Новый груз");
}

// The record is deleted from under the browser. Select then finds it gone, so the browser reloads
// to an empty list and the opener receives nothing.
TEST_F(DictFormTest, PickedRecordThatVanishedReloadsInsteadOfClosing) {
  const int gone = Add("Бетон");
  auto* opener = new TOpener;
  FWork->ShowEmbeddedForm(opener);
  TSampleCargo link;
  TDictForm* form = ShowSelectDictionary(*opener, link);
  FDb.Execute("DELETE FROM cargo WHERE id = " + std::to_string(gone));
  form->SelectBtn->click();
  Deliver();
  EXPECT_TRUE(opener->Results.empty());
  EXPECT_EQ(Count(form), "0 из 0");
}

// Each column takes its design width plus one pixel for the grid line, and the fill weights 1, 2
// and 0 share the width left over. For example, a viewport of 400 leaves 400 - 153 = 247. The
// first column gets 40 + 82 + 1 = 123, the second 50 + 164 + 1 = 215, and the fill-0 column takes
// the remainder 247 - 82 - 164 = 1, giving 62, so the sections add up to 400.
TEST_F(DictFormTest, ColumnWidthsShareTheFreeWidthByFill) {
  auto entity = std::make_unique<TSampleCargo>();
  entity->DictConfig.Columns.clear();
  entity->DictConfig.AddColumn("name", "a", 40, 1);
  entity->DictConfig.AddColumn("weight", "b", 50, 2);
  entity->DictConfig.AddColumn("id", "c", 60, 0);
  TDictForm* form = Browse(std::move(entity));
  const int client = form->Grid->viewport()->width();
  const int free = client - (41 + 51 + 61);
  const int first = 40 + free * 1 / 3, second = 50 + free * 2 / 3;
  auto* header = form->Grid->horizontalHeader();
  EXPECT_EQ(header->sectionSize(0), first + 1);
  EXPECT_EQ(header->sectionSize(1), second + 1);
  EXPECT_EQ(header->sectionSize(2), 60 + (free - (first - 40) - (second - 50)) + 1);
  // The header caption is shown with a leading space.
  EXPECT_EQ(platform::FromQString(form->Grid->model()->headerData(0, Qt::Horizontal).toString()), " a");
}

// A fixed column designed narrower than its caption or its cells at the default font widens to
// them ("категор", "2026-12-12 2..." were cut), the grid line's pixel counted ("2026-12-14
// 14:01:…" of the shift choice was cut by it), also in the bold font a page takes in the work
// area; the fill columns share what is left.
TEST_F(DictFormTest, FixedColumnsFitTheirCaptionAndCells) {
  FDb.Execute("INSERT INTO cargo (name, hidden) VALUES ('2026-12-12 23:59:59', 0)");
  auto entity = std::make_unique<TSampleCargo>();
  entity->DictConfig.Columns.clear();
  // The fill column is designed at one pixel, while the fixed columns are designed narrower than
  // their captions and the long date value. Each fixed column must widen to fit its caption and
  // cells, and the fill column absorbs the difference.
  entity->DictConfig.AddColumn("id", "наименование", 1, 1);
  entity->DictConfig.AddColumn("id", "категория", 20, 0);
  entity->DictConfig.AddColumn("name", "дата", 30, 0);
  TDictForm* form = Browse(std::move(entity));
  ASSERT_TRUE(form->Grid->showGrid());
  // Both fonts are tried, because a page placed in the work area is shown bold, and bold text
  // needs wider columns.
  for (const bool bold : {false, true}) {
    SCOPED_TRACE(bold ? "bold" : "regular");
    QFont font = form->font();
    font.setBold(bold);
    form->setFont(font);
    form->resize(500, 300);
    QApplication::processEvents();
    auto* header = form->Grid->horizontalHeader();
    for (int column = 1; column < 3; ++column) {
      SCOPED_TRACE(column);
      // Each fixed section must be at least as wide as its header text, and at least its first
      // cell's width plus the grid line's pixel.
      EXPECT_GE(header->sectionSize(column), header->sectionSizeHint(column));
      EXPECT_GE(header->sectionSize(column),
                form->Grid->sizeHintForIndex(form->Grid->model()->index(0, column)).width() + 1);
    }
    // The sections together fill the viewport exactly: the fill column takes whatever the widened
    // fixed columns leave.
    EXPECT_EQ(header->sectionSize(0) + header->sectionSize(1) + header->sectionSize(2),
              form->Grid->viewport()->width());
  }
}

}  // namespace
