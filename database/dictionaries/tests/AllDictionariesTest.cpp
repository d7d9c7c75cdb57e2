// Every dictionary in the windows: its browser lists a stored record, the record opens in
// the editor, a field is typed and Ctrl+S saves it (the read-only ones refuse and stay).
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QTableView>
#include <QToolButton>
#include <QTest>

#include <functional>

#include "core/shell/WorkForm.h"
#include "database/dictionaries/DictForm.h"
#include "database/dictionaries/DictionaryPages.h"
#include "database/dictionaries/EditForm.h"
#include "database/dictionaries/tests/DictionaryTestSupport.h"
#include "database/entities/dictionaries/DEActions.h"
#include "database/entities/dictionaries/DEAssistant.h"
#include "database/entities/dictionaries/DEBrand.h"
#include "database/entities/dictionaries/DECargo.h"
#include "database/entities/dictionaries/DEContractor.h"
#include "database/entities/dictionaries/DECountry.h"
#include "database/entities/dictionaries/DEDriver.h"
#include "database/entities/dictionaries/DELaw.h"
#include "database/entities/dictionaries/DELocation.h"
#include "database/entities/dictionaries/DERegion.h"
#include "database/entities/dictionaries/DEUser.h"
#include "database/entities/dictionaries/DEViolationType.h"
#include "platform/QtText.h"

namespace {

// One dictionary under test: how to make its entity, which record to edit, what to type into which
// rows, and how to read the stored result.
struct TDictionaryCase {
  const char* what;
  std::function<std::unique_ptr<TDatabaseEntity>()> make;
  const char* insert;        // stores the record to edit; null when the shipped one is used
  int id;                    // its id (or code)
  std::vector<std::pair<const char*, const char*>> typed;  // (row caption, text)
  const char* check;         // the stored value after the save
  const char* expected;      // "" when the save is refused
};

// The factory lets each case make a fresh entity twice. The browser takes one, and the test loads
// a second to check that the record exists.
template <class T>
std::function<std::unique_ptr<TDatabaseEntity>()> Make() {
  return [] { return std::make_unique<T>(); };
}

class AllDictionariesTest : public TDictionaryFixture {
 protected:
  // Returns the index of the first listed row whose caption equals the text, or -1 when there is
  // none. The index is also the grid's row, because Rows holds the rows in display order.
  static int RowOf(TEditForm* form, const char* caption) {
    for (size_t i = 0; i < form->Rows.size(); ++i)
      if (form->Rows[i]->Caption == caption) return static_cast<int>(i);
    return -1;
  }
};

TEST_F(AllDictionariesTest, EachOpensInTheBrowserAndSavesAnEditedRecord) {
  const TDictionaryCase cases[] = {
      {"cargo", Make<TDECargo>(), "INSERT INTO cargo (id, name, hidden) VALUES (5, 'Песок', 0)", 5,
       {{"наименование", "Глина"}}, "SELECT name FROM cargo WHERE hidden = 0", "Глина"},
      {"assistant", Make<TDEAssistant>(), "INSERT INTO assistant (id, name) VALUES (5, 'Иванов')", 5,
       {{"Ф.И.О.", "Петров"}}, "SELECT name FROM assistant WHERE id = 5", "Петров"},
      {"region", Make<TDERegion>(), "INSERT INTO region (code, name) VALUES (77, 'Москва')", 77,
       {{"наименование", "г. Москва"}}, "SELECT name FROM region WHERE code = 77", "г. Москва"},
      {"country", Make<TDECountry>(), "INSERT INTO country (code, name) VALUES (643, 'Россия')", 643,
       {{"код ISO 3166", "644"}}, "SELECT name FROM country WHERE code = 644", "Россия"},
      {"law", Make<TDELaw>(), nullptr, 1, {{"часть", "5"}}, "SELECT part FROM law WHERE id = 1", ""},
      {"location", Make<TDELocation>(), "INSERT INTO location (id, name) VALUES (5, 'Пост 1')", 5,
       {{"наименование", "Пост 2"}}, "SELECT name FROM location WHERE id = 5", "Пост 2"},
      {"brand", Make<TDEBrand>(), "INSERT INTO brand (id, name) VALUES (5, 'МАЗ')", 5,
       {{"наименование", "КАМАЗ"}}, "SELECT name FROM brand WHERE id = 5", "КАМАЗ"},
      {"driver", Make<TDEDriver>(), "INSERT INTO driver (id, name, hidden) VALUES (5, 'Сидоров', 0)", 5,
       {{"Адрес", "Тверь"}}, "SELECT address FROM driver WHERE id = 5", "Тверь"},
      {"user", Make<TDEUser>(), "INSERT INTO user (id, name, role_id) VALUES (5, 'Оператор', 1)", 5,
       {{"Ф.И.О.", "Оператор 2"}, {"пароль", "тайна"}}, "SELECT name FROM user WHERE id = 5", "Оператор 2"},
      {"violation kind", Make<TDEViolationType>(), nullptr, 1, {{"вид нарушения", "Другое"}},
       "SELECT name FROM violation WHERE id = 1", ""},
      {"contractor", Make<TDEContractor>(), "INSERT INTO contractor (id, name, hidden) VALUES (5, 'Ромашка', 0)", 5,
       {{"ИНН", "7701"}}, "SELECT inn FROM contractor WHERE id = 5", "7701"},
      {"actions", Make<TDEActions>(), nullptr, 1, {{"текст", "Акт"}}, "SELECT name FROM actions WHERE id = 1", "Акт"},
  };
  // The cases run in turn on one database and one work area. Each case must leave no page open, or
  // the next case would find the wrong top form.
  for (const TDictionaryCase& c : cases) {
    SCOPED_TRACE(c.what);
    // The law, violation kind and actions cases have no insert and edit the record that comes with
    // the database, at id 1.
    if (c.insert) FDb.Execute(c.insert);
    // The value is read before any edit, so that a refused save can be shown to leave it
    // unchanged.
    const std::string before = Text(c.check);
    TDictForm* browser = ShowDictionary(*FWork, c.make());
    EXPECT_EQ(platform::FromQString(browser->CaptionLbl->text()), browser->Config.BrowseTitle);
    ASSERT_GT(browser->ShownCount(), 0);
    auto record = c.make();
    ASSERT_TRUE(record->Load(c.id));
    TEditForm* editor = nullptr;
    // An editable dictionary opens the editor the way the operator does: it selects the id,
    // reloads so the grid shows that id, then presses F2. A read-only one has no such key, so the
    // editor is opened directly, with the browser marked as waiting as if it had opened it.
    if (browser->Config.CanEdit) {
      browser->SelectedId = c.id;
      browser->LoadRecords();
      ASSERT_EQ(browser->SelectedRecordId(), c.id);
      QTest::keyClick(browser->Grid, Qt::Key_F2);
      editor = qobject_cast<TEditForm*>(FWork->TopForm());
    } else {
      browser->Waiting = true;
      editor = ShowEditForm(*browser, *record);
    }
    ASSERT_TRUE(editor);
    for (const auto& [caption, text] : c.typed) {
      const int row = RowOf(editor, caption);
      ASSERT_GE(row, 0) << caption;
      // Making the row current has the editor place its in-place editor on it; a null ActiveEditor
      // means the row took no typed value.
      editor->Grid->setCurrentIndex(editor->Grid->model()->index(row, 0));
      QWidget* memo = editor->ActiveEditor;
      ASSERT_TRUE(memo) << caption;
      TypeText(memo, text);
      // Return ends the edit, which stores the typed text in the row before the next row is
      // chosen.
      QTest::keyClick(memo, Qt::Key_Return);
    }
    // Ctrl+S goes to the grid's key table; Deliver then runs the queued events, so that a
    // successful save has closed the editor before the checks.
    QTest::keyClick(editor->Grid, Qt::Key_S, Qt::ControlModifier);
    Deliver();
    if (*c.expected) {
      EXPECT_EQ(FWork->TopForm(), browser) << "saved and closed";
      EXPECT_EQ(Text(c.check), c.expected);
    } else {
      EXPECT_EQ(FWork->TopForm(), editor) << "refused: the editor stays";
      EXPECT_EQ(Text(c.check), before);
      editor->CancelBtnClick();
      Deliver();
    }
    browser->CancelBtnClick();
    Deliver();
    // Closing both pages has to leave the work area empty, so the next case starts from the same
    // state.
    EXPECT_TRUE(FWork->EmbeddedForms().empty());
  }
}

// The violation kinds are a fixed list: the browser shows no maintenance command and its keys
// open no editor and ask nothing.
TEST_F(AllDictionariesTest, ViolationKindsAreListedReadOnly) {
  // The browser must list at least one shipped violation kind; otherwise the keys below would have
  // nothing to act on.
  TDictForm* browser = ShowDictionary(*FWork, std::make_unique<TDEViolationType>());
  ASSERT_GT(browser->ShownCount(), 0);
  for (QToolButton* b : {browser->AddBtn, browser->EditBtn, browser->DelBtn, browser->RemoveAllBtn})
    EXPECT_FALSE(b->isVisibleTo(browser)) << b->objectName().toStdString();
  const int before = Scalar("SELECT count(*) FROM violation");
  // Return is tried as well, because elsewhere Return either adds or picks a record. Each key must
  // leave the browser on top.
  for (const Qt::Key key : {Qt::Key_Insert, Qt::Key_F2, Qt::Key_Delete, Qt::Key_Return}) {
    QTest::keyClick(browser->Grid, key);
    Deliver();
    EXPECT_EQ(FWork->TopForm(), browser) << key;
  }
  // No question was asked, and the row count shows that nothing was added or deleted.
  EXPECT_TRUE(FPrompts.empty());
  EXPECT_EQ(Scalar("SELECT count(*) FROM violation"), before);
  // A dictionary that allows the commands still shows them.
  browser->CancelBtnClick();
  Deliver();
  // The cargo dictionary is the contrast: its add, edit and delete buttons are visible, so the
  // hidden buttons above come from the violation kinds' own configuration.
  TDictForm* cargo = ShowDictionary(*FWork, std::make_unique<TDECargo>());
  for (QToolButton* b : {cargo->AddBtn, cargo->EditBtn, cargo->DelBtn})
    EXPECT_TRUE(b->isVisibleTo(cargo)) << b->objectName().toStdString();
  cargo->CancelBtnClick();
  Deliver();
}

}  // namespace
