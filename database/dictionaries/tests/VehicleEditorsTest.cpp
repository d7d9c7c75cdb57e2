// The model and vehicle entities in the generic windows: the model editor with its picture
// following the axle rows, the vehicle editor picking its model from the model browser,
// and the vehicle archive searching numbers by their start.
#include <QApplication>
#include <QHeaderView>
#include <QImage>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QTableView>
#include <QTest>
#include <QToolButton>

#include <algorithm>

#include "core/shell/WorkForm.h"
#include "database/dictionaries/DictForm.h"
#include "database/dictionaries/DictionaryPages.h"
#include "database/dictionaries/EditForm.h"
#include "database/dictionaries/tests/DictionaryTestSupport.h"
#include "database/entities/DEVehicle.h"
#include "platform/QtText.h"

namespace {

// Colour of the picture's empty area; Drawn counts every pixel of any other colour as drawing.
const QRgb Background = qRgb(239, 239, 232);

class VehicleEditorsTest : public TDictionaryFixture {
 protected:
  int InsertModel(const std::string& name, int classId, int axleCount, const std::string& vtype) {
    // Every model gets the same brand, three entries in axles and the spacing [3600,1320],
    // whatever axleCount says. The values are joined into the SQL text.
    FDb.Execute("INSERT INTO vehicle_model (brand, name, class_id, axle_count, vtype, axles, spacing, hidden) "
                "VALUES ('МАЗ', '" + name + "', " + std::to_string(classId) + ", " + std::to_string(axleCount) +
                ", '" + vtype + "', '[{\"Wheel\":1},{\"Wheel\":2},{\"Wheel\":2}]', '[3600,1320]', 0)");
    // The new model's id, used by the tests to load it and query it.
    return static_cast<int>(FDb.InsertedRowId());
  }
  static void Select(TEditForm* form, const TEditParam* row) {
    form->Grid->setFocus();
    const auto found = std::find(form->Rows.begin(), form->Rows.end(), row);
    // A failing ASSERT here returns only from this helper, not from the calling test.
    ASSERT_NE(found, form->Rows.end());
    // The row's position in form->Rows is its grid row; column 0 is made current.
    form->Grid->setCurrentIndex(form->Grid->model()->index(static_cast<int>(found - form->Rows.begin()), 0));
  }
  static QImage Picture(TEditForm* form) {
    // Repainted synchronously first, so the grab shows the rows as they are now.
    form->PaintBox->repaint();
    // Converted to RGB32 so that pixel() can be compared directly with Background.
    return form->PaintBox->grab().toImage().convertToFormat(QImage::Format_RGB32);
  }
  // Pixels of the drawing (not background) in the picture's columns [left, right).
  static int Drawn(const QImage& image, int left, int right) {
    // right is clamped to the image width; left is not, so callers pass a left of 0 or more.
    int n = 0;
    for (int y = 0; y < image.height(); ++y)
      for (int x = left; x < std::min(right, image.width()); ++x)
        if (image.pixel(x, y) != Background) ++n;
    return n;
  }
};

TEST_F(VehicleEditorsTest, ModelEditorRowsAndPictureFollowTheAxleCount) {
  // A three-axle model of class 102 with type code "S12".
  const int id = InsertModel("6430", 102, 3, "S12");
  TDEModel model;
  model.IsTractor.SetValue(true);
  ASSERT_TRUE(model.Load(id));
  TEditForm* form = ShowEditForm(*FWork, model);
  EXPECT_EQ(platform::FromQString(form->CaptionLbl->text()), "Модель тягача / автомобиля (редактирование)");
  EXPECT_EQ(form->PaintBox->height(), 130);
  const TEditParamList_t top{&model.Brand, &model.Name, &model.Class, &model.AxleCount, &model.Before1995,
                             &model.Container, &model.PrintName, &model.SpacingGroup};
  // The first eight rows come in this fixed order.
  EXPECT_TRUE(std::equal(top.begin(), top.end(), form->Rows.begin()));
  EXPECT_EQ(form->Rows[8], &model.Axles[1]->Spacing);
  EXPECT_EQ(form->Rows[10], &model.SpecialLength);
  EXPECT_EQ(std::count(form->Rows.begin(), form->Rows.end(), &model.UnloadGroup), 0) << "hidden by default";
  // The count is written as a sum of groups; with three axles it comes to 25.
  EXPECT_EQ(form->Rows.size(), 8u + 2 + 2 + 1 + 2 + 1 + 3 + 1 + 3 + 2);

  const QImage before = Picture(form);
  // The bottom-left corner is background.
  EXPECT_EQ(before.pixel(0, before.height() - 1), Background);
  EXPECT_GT(Drawn(before, 0, 200), 500);
  EXPECT_EQ(Drawn(before, 0, 10), 0) << "drawn from x 10";
  EXPECT_EQ(Drawn(before, 250, before.width()), 0) << "4000 mm are the 90 px of the drawing's height";

  Select(form, &model.AxleCount);
  // Right steps AxleCount from 3 to 4. The type code gains a digit ("S12" becomes "S121"),
  // WheelsGroup gains a fourth child, and the fourth axle's Wheels row appears.
  QTest::keyClick(form->Grid, Qt::Key_Right);
  EXPECT_EQ(model.AxleCount.Value, 4);
  EXPECT_EQ(model.TypeCode, "S121");
  EXPECT_EQ(model.WheelsGroup.Children.size(), 4u);
  EXPECT_NE(std::find(form->Rows.begin(), form->Rows.end(), &model.Axles[3]->Wheels), form->Rows.end());
  EXPECT_NE(Picture(form), before);
  EXPECT_FALSE(form->SaveBtn->isEnabled()) << "the new spacing is required";

  Select(form, &model.Axles[3]->Spacing);
  // Typing 1400 into the fourth axle's spacing fills the required row, so the saved spacing is the
  // two old values followed by 1400.
  TypeText(form->TextEdit, "1400");
  QTest::keyClick(form->TextEdit, Qt::Key_Return);
  EXPECT_TRUE(form->SaveBtn->isEnabled());
  form->SaveBtnClick();
  Deliver();
  EXPECT_EQ(Text("SELECT spacing FROM vehicle_model WHERE id = " + std::to_string(id)), "[3600,1320,1400]");
  EXPECT_EQ(Text("SELECT vtype FROM vehicle_model WHERE id = " + std::to_string(id)), "S121");
}

// A work area as narrow as on a small screen: the model editor's long captions («расстояние от
// последней оси до СУ, мм») go on over more lines of their rows instead of ending in "…", and the
// model list shows its short types («седельный тягач», «автомобиль») whole, the long authors
// taking what is left.
TEST_F(VehicleEditorsTest, TheModelEditorsCaptionsAndTheListsTypesReadWholeInANarrowWorkArea) {
  // Two models of different classes, both given the same long author, so the list has a long
  // column that takes the room the types leave.
  const int id = InsertModel("6430", 101, 3, "A12");
  InsertModel("5440", 102, 2, "S11");
  FDb.Execute("UPDATE vehicle_model SET author = '77-001 : Константинопольский Константин Константинович', "
              "modify_date = '2026-12-05'");
  // The editor is checked at 400 and 560 pixels wide.
  for (const int width : {400, 560}) {
    SCOPED_TRACE(width);
    FWork->resize(width, 420);
    TDEModel model;
    model.IsTractor.SetValue(true);
    ASSERT_TRUE(model.Load(id));
    TEditForm* form = ShowEditForm(*FWork, model);
    QApplication::processEvents();
    ASSERT_EQ(model.SpecialLength.Caption, "расстояние от последней оси до СУ, мм");
    bool wrapped = false;
    for (int row = 0; row < static_cast<int>(form->Rows.size()); ++row) {
      const TEditParam& r = *form->Rows[static_cast<size_t>(row)];
      SCOPED_TRACE(r.Caption);
      // An empty tool tip on column 0 means no caption was cut.
      EXPECT_TRUE(form->CellToolTip(form->Grid->model()->index(row, 0)).isEmpty()) << "cut";
      QFont font = form->Grid->font();
      // Group rows are drawn bold, so their captions are measured in a bold font.
      font.setBold(r.Kind() == TEditParamType::Group);
      const QFontMetrics fm(font);
      // Room for a caption: the name column less 32 px per depth level and 26 px. For example, a
      // 200 px column at depth 1 leaves 142 px.
      const int room = form->NameColumnWidth - r.Depth * 32 - 26;
      if (fm.horizontalAdvance(platform::ToQString(r.Caption)) <= room) continue;   // one line
      const QRect lines = fm.boundingRect(QRect(0, 0, room, 100000), Qt::TextWordWrap, platform::ToQString(r.Caption));
      // A wrapped caption needs a row at least as tall as its wrapped lines plus 4 px.
      EXPECT_GE(form->Grid->rowHeight(row), lines.height() + 4) << "the row holds the caption's lines";
      wrapped = true;
    }
    // Only the 400 px area must wrap a caption; at 560 px every caption may fit on one line.
    if (width == 400) {
      EXPECT_TRUE(wrapped) << "the narrowest work area wraps a caption";
    }
    form->CancelBtnClick();
    Deliver();
  }
  // the list where its fixed columns leave it a little room, and more
  for (const int width : {640, 800}) {
    SCOPED_TRACE(width);
    FWork->resize(width, 420);
    auto models = std::make_unique<TDEModel>();
    models->IsTractor.SetValue(true);
    TDictForm* list = ShowDictionary(*FWork, std::move(models));
    QApplication::processEvents();
    ASSERT_EQ(list->ShownCount(), 2);
    QHeaderView* header = list->Grid->horizontalHeader();
    int sum = 0;
    for (int column = 0; column < header->count(); ++column) sum += header->sectionSize(column);
    // The section widths add up to exactly the viewport width.
    EXPECT_EQ(sum, list->Grid->viewport()->width()) << "the columns fill the list";
    const int type = 2;   // «тип»
    // Column 2 is «тип»; its header text has a leading space.
    ASSERT_EQ(platform::FromQString(list->Grid->model()->headerData(type, Qt::Horizontal).toString()), " тип");
    for (int row = 0; row < 2; ++row)
      EXPECT_GE(header->sectionSize(type), list->Grid->sizeHintForIndex(list->Grid->model()->index(row, type)).width())
          << platform::FromQString(list->Grid->model()->index(row, type).data().toString());
    list->CancelBtn->click();
    Deliver();
  }
}

TEST_F(VehicleEditorsTest, VehicleEditorPicksItsModelFromTheKindsBrowser) {
  InsertModel("5440", 102, 2, "S11");
  InsertModel("Прицеп", 201, 2, "P11");
  TDEVehicle vehicle;
  vehicle.IsTractor.SetValue(true);
  TEditForm* form = ShowEditForm(*FWork, vehicle);
  EXPECT_EQ(platform::FromQString(form->CaptionLbl->text()), "Тягач / автомобиль (добавление)");
  // The vehicle picture is 70 px high, against 130 px for the model editor.
  EXPECT_EQ(form->PaintBox->height(), 70);
  // The number goes into the row that is current when the editor opens; the final query finds it
  // as reg_number.
  TypeText(form->TextEdit, "А001АА77");
  Select(form, &vehicle.Model);
  // Right on the Model row opens the model browser as the top form instead of stepping a value.
  QTest::keyClick(form->Grid, Qt::Key_Right);
  auto* browser = qobject_cast<TDictForm*>(FWork->TopForm());
  ASSERT_TRUE(browser);
  EXPECT_EQ(platform::FromQString(browser->CaptionLbl->text()), "Выбор модели тягача / автомобиля");
  // The trailer model of class 201 is not offered.
  EXPECT_EQ(browser->ShownCount(), 1) << "only the tractor kind";
  // Enter in the search field picks the only model shown; Deliver then carries out the close that
  // was posted.
  QTest::keyClick(browser->SearchEdit, Qt::Key_Return);
  Deliver();
  EXPECT_EQ(vehicle.Model.GetText(), "МАЗ 5440");
  EXPECT_TRUE(form->SaveBtn->isEnabled());
  form->SaveBtnClick();
  Deliver();
  EXPECT_EQ(Text("SELECT m.name FROM vehicle v JOIN vehicle_model m ON m.id = v.model_id "
                 "WHERE v.reg_number = 'А001АА77' AND v.hidden = 0"), "5440");
}

TEST_F(VehicleEditorsTest, ArchiveListsNumbersThatBeginWithTheTypedText) {
  const int model = InsertModel("5440", 102, 2, "S11");
  // Two numbers begin with «АВ» and two only contain it, so the prefix search leaves 2 of the 4.
  for (const char* number : {"АВ123", "ВАВ12", "АВ777", "ХАВ00"})
    FDb.Execute("INSERT INTO vehicle (model_id, reg_number, hidden) VALUES (" + std::to_string(model) + ", '" +
                number + "', 0)");
  auto vehicle = std::make_unique<TDEVehicle>();
  vehicle->IsTractor.SetValue(true);
  TDictForm* form = ShowDictionary(*FWork, std::move(vehicle));
  EXPECT_EQ(platform::FromQString(form->CaptionLbl->text()), "Архив тягачей / автомобилей");
  EXPECT_EQ(form->ShownCount(), 4);
  TypeText(form->SearchEdit, "АВ");
  EXPECT_EQ(form->ShownCount(), 2);
}

}  // namespace
