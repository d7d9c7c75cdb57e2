// The template list page and picker: listing with captions, adding with the replace question,
// removing, the picker's exact preselection and the designer command.
#include "journal/reports/tests/ReporterFixture.h"

#include "journal/reports/ReportTemplatesForm.h"
#include "platform/QtText.h"
#include "report/ui/DesignerForm.h"

#include <QListWidget>
#include <QPushButton>
#include <QTimer>

namespace {

class TTemplatesFormTest : public TReporterTest {
 protected:
  // Returns the list's visible texts in row order, so tests compare exactly what the operator
  // reads: a bare file name, or "file (caption)".
  static std::vector<std::string> Lines(const TReportTemplatesForm& form) {
    std::vector<std::string> out;
    for (int i = 0; i < form.TemplatesListBox->count(); ++i)
      out.push_back(platform::FromQString(form.TemplatesListBox->item(i)->text()));
    return out;
  }
};

TEST_F(TTemplatesFormTest, PageListsAddsAndRemovesTemplates) {
  // With the Reports folder gone, the page opens with no rows; adding later writes into
  // Config/Reports, which is checked at the end.
  std::filesystem::remove_all(FFolder.Path() / "Config" / "Reports");
  std::unique_ptr<QWidget> widget(CreateReportTemplatesPage(*FReporter));
  auto& page = static_cast<TReportTemplatesForm&>(*widget);
  EXPECT_TRUE(Lines(page).empty());
  // With no row selected, Edit and Remove are disabled; on the page, unlike the picker, Select is
  // hidden.
  EXPECT_FALSE(page.EditButton->isEnabled());
  EXPECT_FALSE(page.RemoveButton->isEnabled());
  EXPECT_TRUE(page.SelectButton->isHidden());

  // This template lies outside the config folder, and its caption is padded with spaces that the
  // list shows trimmed.
  const std::string outside = WriteTemplate(FFolder.File("Протокол.frf"), {"x"}, Props(1, 1, "", "", " Протокол взвешивания "));
  std::ofstream(FFolder.File("broken.frf")) << "damaged";
  // FileAnswer is the file the fixture answers for the open dialog that AddButtonClick shows.
  FileAnswer = outside;
  page.AddButtonClick();
  FileAnswer = FFolder.File("broken.frf");
  page.AddButtonClick();
  // A damaged template is listed by its bare file name. Adding names not yet present asks no
  // question.
  EXPECT_EQ(Lines(page), (std::vector<std::string>{"broken.frf", "Протокол.frf (Протокол взвешивания)"}));
  EXPECT_TRUE(Prompts.empty());

  // The same name again: answered No, nothing is copied.
  WriteTemplate(outside, {"x"}, Props(1, 1, "", "", "Новый"));
  // Records every prompt and answers No, through the comma operator.
  platform::SetPromptHandler([this](const platform::TPromptRequest& r) { return Prompts.push_back(r), false; });
  FileAnswer = outside;
  page.AddButtonClick();
  ASSERT_EQ(Prompts.size(), 1u);
  EXPECT_EQ(Prompts[0].Caption, "Добавление шаблона");
  EXPECT_EQ(Prompts[0].Text, "Файл с таким именем уже существует.\nЗаменить шаблон?");
  EXPECT_EQ(Lines(page)[1], "Протокол.frf (Протокол взвешивания)");

  page.TemplatesListBox->setCurrentRow(0);
  EXPECT_TRUE(page.RemoveButton->isEnabled());
  // The question names the selected file, and No leaves both rows.
  page.RemoveButtonClick();  // answered No
  EXPECT_EQ(Prompts.back().Text, "Удалить шаблон 'broken.frf'?");
  EXPECT_EQ(Lines(page).size(), 2u);
  // From here every prompt is answered Yes, so removal deletes both the row and the file.
  platform::SetPromptHandler([this](const platform::TPromptRequest& r) { return Prompts.push_back(r), true; });
  page.RemoveButtonClick();
  EXPECT_EQ(Lines(page), (std::vector<std::string>{"Протокол.frf (Протокол взвешивания)"}));
  EXPECT_FALSE(std::filesystem::exists(FFolder.Path() / "Config" / "Reports" / "broken.frf"));
}

TEST_F(TTemplatesFormTest, PickerPreselectsOnlyTheExactName) {
  WriteTemplate(ConfigFile("Docs/Act.frf"), {"акт"});
  WriteTemplate(ConfigFile("Docs/Protocol.frf"), {"протокол"});
  struct TCase { std::string Given; std::string Chosen; bool Ok; } cases[] = {
      {"Protocol.frf", "Protocol.frf", true},
      {"protocol.frf", "", false},  // differs in letter case: nothing preselected, select disabled
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Given);
    TReportTemplatesForm picker(*FReporter);
    // Execute blocks in a modal loop, so this zero-delay timer fires inside it. It presses Select
    // when the preselection enabled it and otherwise rejects, so Execute returns true only for an
    // exact match.
    QTimer::singleShot(0, &picker, [&picker] {
      if (picker.SelectButton->isEnabled())
        picker.SelectButton->click();
      else
        picker.reject();
    });
    std::string file = c.Given;
    EXPECT_EQ(picker.Execute(file), c.Ok);
    // On success the argument becomes the chosen name; on failure it keeps what was given.
    EXPECT_EQ(file, c.Ok ? c.Chosen : c.Given);
  }
}

TEST_F(TTemplatesFormTest, EditOpensTheTemplateInTheDesigner) {
  // The SQL is invalid on purpose, showing that Edit opens the designer without touching any data
  // source.
  WriteTemplate(ConfigFile("Reports/r.frf"), {"x"}, Props(2, 1, "not sql at all", "", "Старое"));
  std::unique_ptr<QWidget> widget(CreateReportTemplatesPage(*FReporter));
  auto& page = static_cast<TReportTemplatesForm&>(*widget);
  page.TemplatesListBox->setCurrentRow(0);
  // The hook runs once the designer is shown: it replaces the properties memo with JSON holding
  // only a new caption, saves and closes, so the row's caption changes.
  TFreeReportForm::SetDesignerShownHook([](Report::TReportDesignerForm& designer) {
    designer.ModifyTemplate([](Report::TTemplate& t) {
      TReportTemplateProperties p;
      p.Caption = "Новое";
      t.FindObject(TemplatePropertiesObject)->Memo = p.SaveJson();
    });
    designer.Save();
    designer.reject();
  });
  page.EditButtonClick();
  EXPECT_TRUE(Prompts.empty());
  EXPECT_EQ(Lines(page), (std::vector<std::string>{"r.frf (Новое)"}));
}

}  // namespace
