// The options pages "Атрибуты" and "Оформление" and the document properties dialog, driven
// offscreen against temporary "rlk.ini" and "config.ini" files that are read back from disk
// after each command.
#include <QPlainTextEdit>
#include <QPushButton>
#include <QSpinBox>
#include <QCheckBox>
#include <QLineEdit>
#include <QTableWidget>

#include <gtest/gtest.h>

#include <QImage>

#include <cstdlib>

#include "core/Options.h"
#include "core/shell/options/OptionsRegistry.h"
#include "database/tests/TestSupport.h"
#include "journal/reportvars/AttrOptionsForm.h"
#include "journal/reportvars/DocEditForm.h"
#include "journal/reportvars/DocsOptionsForm.h"
#include "journal/reportvars/OptionsPages.h"
#include "platform/Text1251.h"
#include "platform/UiPrompt.h"

namespace {

// Q turns a CP1251 string into a QString through UTF-8, and T turns a widget's text back into
// CP1251, so page contents can be compared with the CP1251 values the options hold.
QString Q(const std::string& text1251) { return QString::fromStdString(platform::Cp1251ToUtf8(text1251)); }
std::string T(const QString& text) { return platform::Utf8ToCp1251(text.toStdString()); }

// Each test gets its own temporary folder holding the ini files, a copy of the global options to
// restore, and a prompt handler that records questions instead of showing them.
class TOptionsPagesTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The Qt application must exist before any page widget is built.
    EnsureQtApp();
    // The global options are copied here and assigned back in TearDown, so paths and texts set by
    // one test never reach the next.
    FSaved = Options;
    Options.IniFile = FFolder.File("rlk.ini");
    Options.TempIniFile = FFolder.File("rlk-temp.ini");
    // The shared ini objects are replaced by ones over the temporary files; commands under test
    // write through these.
    IniFile = std::make_unique<TIniFile>(Options.IniFile);
    ConfigIni = std::make_unique<TIniFile>(FFolder.File("config.ini"));
    // Every prompt's text is kept in Prompts and answered with Answer, so a test can count the
    // questions and choose Yes or No; the previous handler is kept for TearDown.
    FOldPrompt = platform::SetPromptHandler([this](const platform::TPromptRequest& r) {
      Prompts.push_back(r.Text);
      return Answer;
    });
  }
  void TearDown() override {
    // The previous handler goes back first, then the ini objects are dropped before the saved
    // options return.
    platform::SetPromptHandler(std::move(FOldPrompt));
    IniFile.reset();
    ConfigIni.reset();
    Options = FSaved;
  }
  // The ini file as stored on disk now.
  TIniFile Disk(const std::string& name) {
    // A separate object opened on the file by name, so a check sees what the command has already
    // written to disk rather than what the shared objects hold.
    TIniFile ini(FFolder.File(name));
    return ini;
  }
  // Writes section "DocTemplate.<code>", e.g. code 5 gives "DocTemplate.5"; the report key is
  // written only when true, so ordinary sections lack it.
  void AddSection(int code, const std::string& caption, const std::string& file, bool report = false) {
    const std::string section = "DocTemplate." + std::to_string(code);
    ConfigIni->WriteString(section, "caption", caption);
    ConfigIni->WriteString(section, "file", file);
    if (report) ConfigIni->WriteBool(section, "report", true);
  }
  // Joins the first four cells of each grid row with "|", e.g. "1|Протокол|protocol.frf|42"; every
  // one of those cells must have an item.
  std::vector<std::string> GridRows(const TDocsOptionsForm& page) {
    std::vector<std::string> rows;
    for (int r = 0; r < page.DocsStringGrid->rowCount(); ++r) {
      std::string row;
      for (int c = 0; c < 4; ++c) row += (c ? "|" : "") + T(page.DocsStringGrid->item(r, c)->text());
      rows.push_back(row);
    }
    return rows;
  }

  TTempFolder FFolder;
  std::vector<std::string> Prompts;
  bool Answer = true;

 private:
  TRLKOptions FSaved;
  platform::TPromptHandler FOldPrompt;
};

// The two pages are appended after whatever is already registered; the final resize removes them
// so the registry is left as found.
TEST_F(TOptionsPagesTest, BothPagesAreRegisteredUnderTheirCaptions) {
  const std::size_t before = OptionsWindows.size();
  RegisterDocumentOptionsPages(nullptr);
  ASSERT_EQ(OptionsWindows.size(), before + 2);
  EXPECT_EQ(OptionsWindows[before].Name, "Атрибуты");
  EXPECT_EQ(OptionsWindows[before + 1].Name, "Оформление");
  // Factory hands back a new widget that the unique_ptr then owns and deletes.
  std::unique_ptr<QWidget> page(OptionsWindows[before].Factory());
  EXPECT_NE(dynamic_cast<TAttrOptionsForm*>(page.get()), nullptr);
  page.reset(OptionsWindows[before + 1].Factory());
  EXPECT_NE(dynamic_cast<TDocsOptionsForm*>(page.get()), nullptr);
  OptionsWindows.resize(before);
}

// The page writes its texts when destroyed; "\x01" stands for clearing the memo, and an empty
// typedName leaves the shown text alone.
TEST_F(TOptionsPagesTest, RequisitesPageShowsAndStoresBothTexts) {
  Options.TMVName = "<Наименование ППВК>";
  Options.OplataRecv = "р/с 1";
  struct Case {
    const char* name;
    std::string typedName;  // empty: left as shown
    std::string expectedName;
  } cases[] = {
      {"two typed lines run together", "ППВК\n\"Южный\"", "ППВК\"Южный\""},
      {"unchanged texts are written back", "", "<Наименование ППВК>"},
      {"an empty memo stores an empty text", "\x01", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Reset each round because the previous case changed the stored name.
    Options.TMVName = "<Наименование ППВК>";
    {
      // The page lives only in this block, so its destructor has stored the texts before the
      // checks below.
      TAttrOptionsForm page;
      EXPECT_EQ(T(page.TMVMemo->toPlainText()), "<Наименование ППВК>");
      EXPECT_EQ(T(page.RecvMemo->toPlainText()), "р/с 1");
      if (c.typedName == "\x01") page.TMVMemo->setPlainText("");
      else if (!c.typedName.empty()) page.TMVMemo->setPlainText(Q(c.typedName));
    }
    // The stored value reaches both the options and the ini object, but not yet the disk.
    EXPECT_EQ(Options.TMVName, c.expectedName);
    EXPECT_EQ(IniFile->ReadString("Recv", "TMVName", "?"), c.expectedName);
    EXPECT_EQ(IniFile->ReadString("Recv", "OplataRecv", "?"), "р/с 1");
  }
  // The last case left an empty name, which SaveIni puts on disk.
  ASSERT_TRUE(SaveIni());  // as the options dialog does on closing
  EXPECT_EQ(Disk("rlk.ini").ReadString("Recv", "TMVName", "?"), "");
}

// A report section is not listed, so the grid keeps one empty row, and every command that needs a
// selected row is disabled.
TEST_F(TOptionsPagesTest, EmptyGridOffersOnlyAdding) {
  AddSection(5, "отчёт", "r.frf", true);
  TDocsOptionsForm page(nullptr);
  EXPECT_EQ(GridRows(page), std::vector<std::string>{"|||"});
  EXPECT_TRUE(page.AddDocButton->isEnabled());
  for (QPushButton* b : {page.EditDocButton, page.RemoveDocButton, page.EditSnButton, page.SetTemplateButton,
                         page.ResetTemplateButton})
    EXPECT_FALSE(b->isEnabled()) << b->objectName().toStdString();
}

// Sections 1, 2 and "x" are listed, report section 3 is not; the counter column reads DocCounters
// doc.<code>, shows 1 when absent, and a code that is not a number shows 0.
TEST_F(TOptionsPagesTest, GridCommandsWriteTheIniFilesAtOnce) {
  AddSection(1, "Протокол", "protocol.frf");
  AddSection(2, "Акт", "");
  AddSection(3, "Реестр", "list.frf", true);
  ConfigIni->WriteString("DocTemplate.x", "caption", "без кода");
  IniFile->WriteString("DocCounters", "doc.1", "42");
  TDocsOptionsForm page(nullptr);
  EXPECT_EQ(GridRows(page), (std::vector<std::string>{"1|Протокол|protocol.frf|42", "2|Акт||1", "0|без кода||1"}));
  page.DocsStringGrid->setCurrentCell(2, 0);
  EXPECT_FALSE(page.EditSnButton->isEnabled()) << "a section whose code is not a number";

  // Counter: only a positive whole number is taken; anything else keeps the old value.
  page.DocsStringGrid->setCurrentCell(0, 0);
  // Each rejected text raises one prompt, four in all, and writes nothing.
  for (const char* typed : {"4x", "0", "-3", ""}) {
    page.AskCounter = [typed](const std::string& text) {
      EXPECT_EQ(text, "42");
      return std::optional<std::string>(typed);
    };
    page.EditSnButtonClick();
  }
  EXPECT_EQ(Prompts.size(), 4u);
  EXPECT_EQ(Disk("rlk.ini").ReadString("DocCounters", "doc.1", "?"), "?") << "nothing was saved";
  // " 57 " is taken after trimming and written to rlk.ini at once.
  page.AskCounter = [](const std::string&) { return std::optional<std::string>(" 57 "); };
  page.EditSnButtonClick();
  EXPECT_EQ(Disk("rlk.ini").ReadString("DocCounters", "doc.1", "?"), "57");

  // Template: the chosen file's name without its folder; "Не оформлять" empties it.
  page.DocsStringGrid->setCurrentCell(1, 0);
  // PickTemplate gets the row's current file, empty for "Акт", and returns the chosen path; only
  // "act.frf" is stored.
  page.PickTemplate = [](std::string& fileName) {
    EXPECT_EQ(fileName, "");
    fileName = "/post/Config/Docs/act.frf";
    return true;
  };
  page.SetTemplateButtonClick();
  EXPECT_EQ(Disk("config.ini").ReadString("DocTemplate.2", "file", "?"), "act.frf");
  EXPECT_EQ(page.CurrentCode(), 2) << "the current row is kept";
  page.ResetTemplateButtonClick();
  EXPECT_EQ(Disk("config.ini").ReadString("DocTemplate.2", "file", "?"), "");

  // Removing erases the section without asking; the counter stays.
  page.DocsStringGrid->setCurrentCell(0, 0);
  // Row 0 is code 1; no prompt is added, so Prompts stays at four.
  page.RemoveDocButtonClick();
  EXPECT_FALSE(Disk("config.ini").SectionExists("DocTemplate.1"));
  EXPECT_EQ(Disk("rlk.ini").ReadString("DocCounters", "doc.1", "?"), "57");
  EXPECT_EQ(Prompts.size(), 4u);

  // Adding and editing open the property dialog with 0 and with the row's code.
  std::vector<int> opened;
  // The comma operator records the code and then returns true; after the removal, row 0 holds code
  // 2.
  page.EditDocument = [&](int code) { return opened.push_back(code), true; };
  page.AddDocButtonClick();
  page.DocsStringGrid->setCurrentCell(0, 0);
  page.EditDocButtonClick();
  EXPECT_EQ(opened, (std::vector<int>{0, 2}));
}

TEST_F(TOptionsPagesTest, PropertyDialogProposesCodesAndSavesSections) {
  for (int code : {1, 2, 7}) AddSection(code, "д" + std::to_string(code), "f" + std::to_string(code) + ".frf");
  AddSection(150, "большой", "");
  EXPECT_EQ(TDocEditForm::ProposeCode(), 8);
  AddSection(9, "отчёт", "", true);
  EXPECT_EQ(TDocEditForm::ProposeCode(), 10) << "a report section's code counts";

  TDocEditForm dialog;
  dialog.Open(0);
  EXPECT_EQ(dialog.IDUpDown->value(), 10);
  EXPECT_EQ(dialog.CopiesUpDown->value(), 1);
  dialog.CaptionEdit->setText(Q("Квитанция"));
  dialog.CopiesUpDown->setValue(3);
  dialog.PrintCheckBox->setChecked(true);
  dialog.SNCheckBox->setChecked(true);
  ASSERT_TRUE(dialog.OkBtnClick());
  TIniFile disk = Disk("config.ini");
  EXPECT_EQ(disk.ReadString("DocTemplate.10", "caption", "?"), "Квитанция");
  EXPECT_EQ(disk.ReadString("DocTemplate.10", "copies", "?"), "3");
  EXPECT_EQ(disk.ReadString("DocTemplate.10", "print", "?"), "1");
  EXPECT_EQ(disk.ReadString("DocTemplate.10", "preview", "?"), "0");
  EXPECT_EQ(disk.ReadString("DocTemplate.10", "sn", "?"), "1");
  EXPECT_FALSE(disk.ValueExists("DocTemplate.10", "report"));
  EXPECT_FALSE(disk.SectionExists("DocTemplate.0"));
}

TEST_F(TOptionsPagesTest, ChangingTheCodeMovesTheDocumentWithItsTemplate) {
  AddSection(1, "Протокол", "protocol.frf");
  ConfigIni->WriteInteger("DocTemplate.1", "copies", 2);
  AddSection(2, "Акт", "act.frf");
  TDocEditForm dialog;

  // To a free code: caption, copies, flags and the template file move; the old section goes.
  dialog.Open(1);
  EXPECT_EQ(dialog.CopiesUpDown->value(), 2);
  dialog.IDUpDown->setValue(5);
  ASSERT_TRUE(dialog.OkBtnClick());
  TIniFile disk = Disk("config.ini");
  EXPECT_FALSE(disk.SectionExists("DocTemplate.1"));
  EXPECT_EQ(disk.ReadString("DocTemplate.5", "caption", "?"), "Протокол");
  EXPECT_EQ(disk.ReadString("DocTemplate.5", "copies", "?"), "2");
  EXPECT_EQ(disk.ReadString("DocTemplate.5", "file", "?"), "protocol.frf");
  EXPECT_TRUE(Prompts.empty());

  // Onto an existing code: asked first; No changes nothing, Yes replaces and keeps its file.
  dialog.Open(5);
  dialog.IDUpDown->setValue(2);
  Answer = false;
  EXPECT_FALSE(dialog.OkBtnClick());
  ASSERT_EQ(Prompts.size(), 1u);
  EXPECT_EQ(Prompts[0], "Шаблон с кодом 2 уже существует.\nЗаменить его?");
  EXPECT_TRUE(Disk("config.ini").SectionExists("DocTemplate.5"));
  Answer = true;
  EXPECT_TRUE(dialog.OkBtnClick());
  disk = Disk("config.ini");
  EXPECT_FALSE(disk.SectionExists("DocTemplate.5"));
  EXPECT_EQ(disk.ReadString("DocTemplate.2", "caption", "?"), "Протокол");
  EXPECT_EQ(disk.ReadString("DocTemplate.2", "file", "?"), "act.frf");
}

// The pages as the operator sees them; RLK_SCREENSHOT_DIR keeps the pictures for a look.
TEST_F(TOptionsPagesTest, PagesRenderAtTheirSizes) {
  AddSection(1, "Протокол", "protocol.frf");
  IniFile->WriteString("DocCounters", "doc.1", "42");
  Options.TMVName = "ППВК \"Южный\"";
  TAttrOptionsForm attr;
  TDocsOptionsForm docs(nullptr);
  docs.resize(560, 342);
  TDocEditForm dialog;
  dialog.Open(1);
  const char* dir = std::getenv("RLK_SCREENSHOT_DIR");
  for (QWidget* w : std::initializer_list<QWidget*>{&attr, &docs, &dialog}) {
    w->show();
    const QImage image = w->grab().toImage();
    EXPECT_GE(image.width(), 300) << w->objectName().toStdString();
    if (dir) image.save(QString(dir) + "/" + w->objectName() + ".png");
  }
  EXPECT_GT(docs.DocsStringGrid->columnWidth(2), 0);
}

}  // namespace
