// The template designer driven offscreen: selecting, moving and resizing with the mouse and
// the keys, editing texts and properties, undo and redo, tools, adding and deleting, saving.
#include "report/ui/DesignerForm.h"

#include "platform/QtText.h"
#include "platform/UiPrompt.h"
#include "report/model/TemplateFile.h"
#include "report/tests/Fixtures.h"

#include <gtest/gtest.h>

#include <QAction>
#include <QLabel>
#include <QMouseEvent>
#include <QPlainTextEdit>
#include <QTableWidget>
#include <QTemporaryDir>
#include <QTest>

#include <cstdlib>

namespace Report {
namespace {

// Each test writes FullTemplate to a temporary .frf and opens the designer on what the file reads
// back. It also installs a prompt handler that records every question's text and answers with
// FAnswer.
class DesignerTest : public ::testing::Test {
 protected:
  // Widgets need a QApplication, created once for the suite.
  static void SetUpTestSuite() { EnsureApplication(); }
  void SetUp() override {
    FFile = FDir.path().toStdString() + "/log.frf";
    FOriginal = FullTemplate();
    // FOriginal is the template the undo checks compare against, so the save and load must give
    // back an equal template.
    SaveTemplateFile(FOriginal, FFile);
    FDesigner = std::make_unique<TReportDesignerForm>(LoadTemplateFile(FFile), FFile);
    FDesigner->show();
    // Mouse events are sent only once the window is exposed and the canvas has its geometry.
    ASSERT_TRUE(QTest::qWaitForWindowExposed(FDesigner.get()));
    // The previous handler is kept so TearDown can put it back.
    FPrevious = platform::SetPromptHandler([this](const platform::TPromptRequest& r) {
      FPrompts.push_back(r.Text);
      return FAnswer;
    });
  }
  void TearDown() override {
    // The designer is destroyed while this fixture's handler, which captures this, is still
    // installed.
    FDesigner.reset();
    platform::SetPromptHandler(FPrevious);
  }
  // Band and object index of an object of the first page.
  std::pair<int, int> Where(const std::string& name) const {
    // Searches only the bands of page 0 and returns {-1, -1} when the name is absent. Page-level
    // objects such as $TEMPLATE_PROPERTIES are never found.
    const auto& bands = FDesigner->Template().Pages[0].Bands;
    for (int b = 0; b < int(bands.size()); ++b)
      for (int o = 0; o < int(bands[std::size_t(b)].Objects.size()); ++o)
        if (bands[std::size_t(b)].Objects[std::size_t(o)].Name == name) return {b, o};
    return {-1, -1};
  }
  // Precondition: the object exists, because FindObject's result is dereferenced unchecked.
  const TReportObject& Object(const std::string& name) const { return *FDesigner->Template().FindObject(name); }
  void Mouse(QEvent::Type type, QPointF at, Qt::MouseButtons buttons) {
    // The event's button is always LeftButton; the separate buttons state lets a release pass
    // NoButton.
    QMouseEvent event(type, at, FDesigner->Canvas()->mapToGlobal(at), Qt::LeftButton, buttons, Qt::NoModifier);
    QApplication::sendEvent(FDesigner->Canvas(), &event);
  }
  // The middle move gives the canvas a motion step between press and target, as a real drag would.
  void Drag(QPointF from, QPointF to) {
    Mouse(QEvent::MouseButtonPress, from, Qt::LeftButton);
    Mouse(QEvent::MouseMove, (from + to) / 2, Qt::LeftButton);
    Mouse(QEvent::MouseMove, to, Qt::LeftButton);
    Mouse(QEvent::MouseButtonRelease, to, Qt::NoButton);
  }
  QString Property(const char* name) const {
    auto* table = FDesigner->findChild<QTableWidget*>("PropertiesTable");
    for (int row = 0; row < table->rowCount(); ++row)
      if (table->item(row, 0)->text() == name) return table->item(row, 1)->text();
    return "<none>";
  }
  // Editing the cell text is expected to apply the value to the template, as the tests below
  // check.
  void SetProperty(const char* name, const QString& value) {
    auto* table = FDesigner->findChild<QTableWidget*>("PropertiesTable");
    for (int row = 0; row < table->rowCount(); ++row)
      if (table->item(row, 0)->text() == name) table->item(row, 1)->setText(value);
  }

  QTemporaryDir FDir;
  std::string FFile;
  TTemplate FOriginal;
  std::unique_ptr<TReportDesignerForm> FDesigner;
  platform::TPromptHandler FPrevious;
  std::vector<std::string> FPrompts;
  // Every prompt gets this answer; false stands for "No".
  bool FAnswer = false;
};

TEST_F(DesignerTest, MouseSelectsMovesAndResizesOnTheGrid) {
  auto [band, object] = Where("MassMemo");
  TDesignerCanvas* canvas = FDesigner->Canvas();
  const QRectF rect = canvas->ObjectRect(band, object);
  QTest::mouseClick(canvas, Qt::LeftButton, {}, rect.center().toPoint());
  EXPECT_EQ(canvas->Selection(), (TSelection{band, object}));
  EXPECT_EQ(Property("name"), "MassMemo");
  EXPECT_EQ(Property("format"), "#,##0.00");
  if (const char* keep = std::getenv("REPORT_TEST_OUTPUT")) FDesigner->grab().save(QString(keep) + "/designer.png");
  EXPECT_FALSE(FDesigner->CanUndo()) << "a click moves nothing";

  // A move of (17, 9) is expected to land on the grid at Left 560 + 16 and Top 0 + 8.
  Drag(rect.center(), rect.center() + QPointF(17, 9));
  EXPECT_EQ(Object("MassMemo").Left, 560 + 16);
  EXPECT_EQ(Object("MassMemo").Top, 0 + 8);
  EXPECT_EQ(Property("left"), "576");

  const QRectF moved = canvas->ObjectRect(band, object);
  // The drag grabs one pixel inside the bottom-right corner and moves it by (-22, 12), giving 130
  // - 22 by 20 + 12.
  Drag(moved.bottomRight() - QPointF(1, 1), moved.bottomRight() + QPointF(-23, 11));
  EXPECT_EQ(Object("MassMemo").Width, 130 - 22);
  EXPECT_EQ(Object("MassMemo").Height, 20 + 12);

  canvas->setFocus();
  // Arrows move the selection by 4 and Shift+arrow resizes it by 4: Left 576 to 572, Top 8 to 12,
  // Width 108 to 112.
  QTest::keyClick(canvas, Qt::Key_Left);
  QTest::keyClick(canvas, Qt::Key_Down);
  QTest::keyClick(canvas, Qt::Key_Right, Qt::ShiftModifier);
  EXPECT_EQ(Object("MassMemo").Left, 576 - 4);
  EXPECT_EQ(Object("MassMemo").Top, 8 + 4);
  EXPECT_EQ(Object("MassMemo").Width, 108 + 4);

  // The band's lower edge drags its height.
  const QRectF bandRect = canvas->BandRect(band);
  // The press lands one pixel below the band's lower edge; a 15-pixel drag is expected to give
  // height 36 (20 + 16).
  Drag(QPointF(bandRect.left() + 20, bandRect.bottom() + 1), QPointF(bandRect.left() + 20, bandRect.bottom() + 16));
  // Grabbing the band edge selects the band itself, with object index -1.
  EXPECT_EQ(canvas->Selection(), (TSelection{band, -1}));
  EXPECT_EQ(FDesigner->Template().Pages[0].Bands[std::size_t(band)].Height, 20 + 16);
  EXPECT_EQ(Property("height"), "36");

  // Every step undoes back to the file's object, and redoes again.
  int steps = 0;
  while (FDesigner->Undo()) ++steps;
  // Six steps undo in total; the click recorded none.
  EXPECT_EQ(steps, 6);  // move, resize, three keys, the band's height
  EXPECT_TRUE(FDesigner->Template() == FOriginal);
  while (FDesigner->Redo()) --steps;
  EXPECT_EQ(steps, 0);
  // After every redo the last key step holds again, so Width is 112.
  EXPECT_EQ(Object("MassMemo").Width, 112);
}

TEST_F(DesignerTest, TextsScriptsAndPropertiesAreEditedWithOneUndoEach) {
  auto [band, object] = Where("GroupMemo");
  FDesigner->Canvas()->Select({band, object});
  auto* text = FDesigner->findChild<QPlainTextEdit*>("TextEdit");
  ASSERT_NE(text, nullptr);
  EXPECT_EQ(text->toPlainText(), platform::ToQString("Смена № [session_id]"));
  text->selectAll();
  // Typing key by key must merge into one undo step, which the third Undo below checks.
  QTest::keyClicks(text, "Shift [session_id]");  // typed key by key: one undo step for all
  EXPECT_EQ(Object("GroupMemo").Memo, "Shift [session_id]");
  SetProperty("color", "#FF0000");
  // "#FF0000" is stored as 0x0000FF, the same order as clRed = 0x0000FF.
  EXPECT_EQ(Object("GroupMemo").Font.Color, 0x0000FFu);
  // The unparsable size leaves 10 in place, puts a message in the status label and records no undo
  // step.
  SetProperty("size", "huge");
  EXPECT_EQ(Object("GroupMemo").Font.SizePt, 10);
  EXPECT_FALSE(FDesigner->findChild<QLabel*>("StatusLabel")->text().isEmpty());
  auto* script = FDesigner->findChild<QPlainTextEdit*>("ScriptEdit");
  FDesigner->Canvas()->Select(TSelection{Where("IdMemo").first, Where("IdMemo").second});
  script->setPlainText("Visible := [id] > 1\nFont.Color := clRed");
  // The script editor's line breaks are stored as CRLF.
  EXPECT_EQ(Object("IdMemo").Script, "Visible := [id] > 1\r\nFont.Color := clRed");
  ASSERT_TRUE(FDesigner->Undo());  // the script
  EXPECT_EQ(Object("IdMemo").Script, "");
  ASSERT_TRUE(FDesigner->Undo());  // the colour (the bad size took no step)
  EXPECT_EQ(Object("GroupMemo").Font.Color, 0u);
  ASSERT_TRUE(FDesigner->Undo());  // the whole typed text
  EXPECT_EQ(Object("GroupMemo").Memo, "Смена № [session_id]");
  EXPECT_FALSE(FDesigner->CanUndo());
  // With nothing selected the panel edits the page: landscape paper.
  FDesigner->Canvas()->Select({});
  EXPECT_EQ(Property("width"), "794");
  SetProperty("landscape", "1");
  EXPECT_TRUE(FDesigner->Template().Pages[0].Landscape);
  SetProperty("width", "0");
  EXPECT_EQ(FDesigner->Template().Pages[0].Width, 794);
}

TEST_F(DesignerTest, ObjectsAndBandsAreAddedAndDeleted) {
  auto [band, object] = Where("IdMemo");
  FDesigner->Canvas()->Select({band, -1});
  // With a band selected the object goes into that band. Barcode1 already exists in the template,
  // so the new one is expected as Barcode2.
  FDesigner->AddObject(TObjectKind::BarCode);
  ASSERT_NE(FDesigner->Template().FindObject("Barcode2"), nullptr) << "Barcode1 is taken";
  EXPECT_EQ(FDesigner->Canvas()->Selection().Band, band);
  EXPECT_EQ(Property("name"), "Barcode2");
  FDesigner->DeleteSelected();
  EXPECT_EQ(FDesigner->Template().FindObject("Barcode2"), nullptr);
  const std::size_t bands = FDesigner->Template().Pages[0].Bands.size();
  FDesigner->AddBand(TBandKind::GroupHeader);
  EXPECT_EQ(FDesigner->Template().Pages[0].Bands.size(), bands + 1);
  EXPECT_EQ(Property("name"), "GroupHeader10");
  FDesigner->DeleteSelected();
  FDesigner->Canvas()->Select({band, object});
  // The Delete key on the canvas removes the selected object, as DeleteSelected does.
  QTest::keyClick(FDesigner->Canvas(), Qt::Key_Delete);
  EXPECT_EQ(FDesigner->Template().FindObject("IdMemo"), nullptr);
  // Undo runs until it reports nothing left, covering the adds and deletes.
  while (FDesigner->Undo()) {
  }
  EXPECT_TRUE(FDesigner->Template() == FOriginal);
}

TEST_F(DesignerTest, ToolsChangeTheTemplateAndSaveWritesIt) {
  // The tool edits through ModifyTemplate, which records an undo step and marks the template
  // modified.
  QAction* replace = FDesigner->AddTool("Заменить...", {}, [](TReportDesignerForm& designer) {
    designer.ModifyTemplate([](TTemplate& t) {
      for (TPage& page : t.Pages)
        for (TBand& band : page.Bands)
          for (TReportObject& o : band.Objects)
            for (auto at = o.Memo.find("Смена"); at != std::string::npos; at = o.Memo.find("Смена", at + 5))
              o.Memo.replace(at, 5, "Вахта");
    });
  });
  replace->trigger();
  EXPECT_EQ(Object("GroupMemo").Memo, "Вахта № [session_id]");
  EXPECT_TRUE(FDesigner->IsModified());
  // A successful Save clears the modified flag, and the file reads back equal to the designer's
  // template.
  ASSERT_TRUE(FDesigner->Save());
  EXPECT_FALSE(FDesigner->IsModified());
  TTemplate saved = LoadTemplateFile(FFile);
  EXPECT_TRUE(saved == FDesigner->Template());
  // Closing with changes asks first; "No" closes without writing.
  FDesigner->Undo();
  FAnswer = false;
  FDesigner->close();
  ASSERT_EQ(FPrompts.size(), 1u);
  EXPECT_NE(FPrompts[0].find("Сохранить изменения?"), std::string::npos);
  EXPECT_TRUE(LoadTemplateFile(FFile) == saved);
  // A file that cannot be written is told, and the changes stay.
  TReportDesignerForm broken(FOriginal, FDir.path().toStdString() + "/no/such/dir/x.frf");
  broken.ModifyTemplate([](TTemplate& t) { t.Variables = "x"; });
  EXPECT_FALSE(broken.Save());
  EXPECT_TRUE(broken.IsModified());
  EXPECT_NE(FPrompts.back().find("Шаблон не сохранён"), std::string::npos);
}

}  // namespace
}  // namespace Report
