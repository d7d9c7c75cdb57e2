// The vehicle type selection dialog. Every change of a control ends in UpdateCode, which
// rebuilds the code from the joint buttons of the motor vehicle and, in a road train, of the
// trailer. Changing the motor vehicle's axles rebuilds the trailer's axle buttons so that the
// whole vehicle never has more than MaxAxles axles, and resets the trailer to one axle.
// Modes, all changed by CombinationTabControlChange: Single (trailer rows hidden, their joints
// kept but unused), DrawbarTrain ("T" + "P" parts), SemitrailerTrain ("S" + "H" parts).
#include "database/vehicles/VehicleTypeSelectForm.h"

#include "database/vehicles/ButtonTabs.h"
#include "database/vehicles/GdiCanvas.h"
#include "database/vehicles/VehicleDrawer.h"
#include "database/vehicles/VehicleType.h"
#include "platform/QtText.h"

#include <QEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPushButton>
#include <QVBoxLayout>

#include <algorithm>
#include <vector>

namespace {

constexpr int FormWidth = 433;
constexpr int FormHeight = 385;
constexpr int PaintBoxWidth = 417;
constexpr int PaintBoxHeight = 73;
constexpr int CountButtonWidth = 48;
// The preview draws axles in a fixed grey rather than in a violation score colour.
constexpr TColor SchemaAxleColor = 0x808080;

// Every caption in this dialog passes through here.
QString Q(const char* text1251) { return platform::ToQString(text1251); }

// Captions "1" to count; a count of 0 or less gives no buttons.
QStringList NumberCaptions(int count) {
  QStringList captions;
  for (int i = 1; i <= count; ++i) captions << QString::number(i);
  return captions;
}

// One entry per joint button, true where its caption is joinedText; entry i joins axle i to axle i
// + 1, the form BuildCode takes.
std::vector<bool> JointsOf(const TButtonTabs* control, const QString& joinedText) {
  std::vector<bool> joined;
  for (int i = 0; i < control->Count(); ++i) joined.push_back(control->TabText(i) == joinedText);
  return joined;
}

}  // namespace

// The controls must exist before FormCreate sets their starting state.
TVehicleTypeSelectForm::TVehicleTypeSelectForm(QWidget* parent)
    : QDialog(parent), JoinedText("+"), SeparateText("-"), MaxAxles(9), MaxTrailerAxles(6) {
  setObjectName("VehicleTypeSelectForm");
  setWindowTitle(Q("Выбор типа ТС"));
  setFont(QFont("Tahoma", 8));
  CreateControls();
  resize(FormWidth, FormHeight);
  FormCreate();
}

void TVehicleTypeSelectForm::CreateControls() {
  Panel = new QWidget(this);
  Panel->setObjectName("Panel");
  auto* formLayout = new QVBoxLayout(this);
  formLayout->setContentsMargins(0, 0, 0, 0);
  formLayout->addWidget(Panel);

  auto makeLabel = [this](const char* name, const char* text) {
    auto* label = new QLabel(Q(text), Panel);
    label->setObjectName(name);
    return label;
  };
  auto makeTabs = [this](const char* name, int buttonWidth) {
    auto* tabs = new TButtonTabs(Panel, buttonWidth);
    tabs->setObjectName(name);
    QFont bold = tabs->font();
    bold.setBold(true);
    tabs->setFont(bold);
    return tabs;
  };
  const char* unionHint = "Конструктивное объединение осей.\r\nНажмите на кнопку для объединения / разделения.";

  CombinationLabel = makeLabel("CombinationLabel", "Комбинация ТС");
  CombinationTabControl = makeTabs("CombinationTabControl", 0);
  CombinationTabControl->SetTabs({Q("Одиночное ТС"), Q("Прицепной автопоезд"), Q("Седельный автопоезд")});
  // Index 0 is the single vehicle, the case Combination also falls back to.
  CombinationTabControl->SetTabIndex(0);
  AutomobileLabel = makeLabel("AutomobileLabel", "Количество и конструктивное объединение осей автомобиля");
  AutomobileAxlesTabControl = makeTabs("AutomobileAxlesTabControl", CountButtonWidth);
  // Button index + 1 is the motor vehicle's axle count; index 0 is never kept, since
  // AutomobileAxlesTabControlChange moves it to 1.
  AutomobileAxlesTabControl->SetTabs(NumberCaptions(6));
  AutomobileUnionTabControl = makeTabs("AutomobileUnionTabControl", CountButtonWidth);
  AutomobileUnionTabControl->setToolTip(Q(unionHint));
  TrailerLabel = makeLabel("TrailerLabel", "Количество и конструктивное объединение осей прицепа");
  TrailerAxlesTabControl = makeTabs("TrailerAxlesTabControl", CountButtonWidth);
  TrailerAxlesTabControl->SetTabs(NumberCaptions(MaxTrailerAxles));
  TrailerUnionTabControl = makeTabs("TrailerUnionTabControl", CountButtonWidth);
  TrailerUnionTabControl->setToolTip(Q(unionHint));
  SchemaLabel = makeLabel("SchemaLabel", "Схема");
  PaintBox = new QWidget(Panel);
  PaintBox->setObjectName("PaintBox");
  PaintBox->setMinimumSize(PaintBoxWidth, PaintBoxHeight);
  PaintBox->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
  // Lets eventFilter take over this widget's painting.
  PaintBox->installEventFilter(this);
  OkBtn = new QPushButton(Q("Выбрать"), Panel);
  OkBtn->setObjectName("OkBtn");
  OkBtn->setDefault(true);
  CancelBtn = new QPushButton(Q("Отмена"), Panel);
  CancelBtn->setObjectName("CancelBtn");

  auto* layout = new QVBoxLayout(Panel);
  layout->setContentsMargins(8, 8, 8, 8);
  for (QWidget* w : std::initializer_list<QWidget*>{CombinationLabel, CombinationTabControl, AutomobileLabel,
                                                    AutomobileAxlesTabControl, AutomobileUnionTabControl,
                                                    TrailerLabel, TrailerAxlesTabControl, TrailerUnionTabControl,
                                                    SchemaLabel, PaintBox})
    layout->addWidget(w);
  layout->addStretch(1);
  auto* buttons = new QHBoxLayout;
  buttons->addStretch(1);
  buttons->addWidget(OkBtn);
  buttons->addWidget(CancelBtn);
  layout->addLayout(buttons);

  connect(CombinationTabControl, &TButtonTabs::Changed, this, [this] { CombinationTabControlChange(); });
  connect(AutomobileAxlesTabControl, &TButtonTabs::Changed, this, [this] { AutomobileAxlesTabControlChange(); });
  connect(TrailerAxlesTabControl, &TButtonTabs::Changed, this, [this] { TrailerAxlesTabControlChange(); });
  // Both joint rows share one handler, which is told which row was pressed.
  connect(AutomobileUnionTabControl, &TButtonTabs::Changed, this,
          [this] { UnionTabControlChange(AutomobileUnionTabControl); });
  connect(TrailerUnionTabControl, &TButtonTabs::Changed, this,
          [this] { UnionTabControlChange(TrailerUnionTabControl); });
  connect(OkBtn, &QPushButton::clicked, this, [this] { OkBtnClick(); });
  // Cancel leaves Code and AxleCount as they were.
  connect(CancelBtn, &QPushButton::clicked, this, &QDialog::reject);
}

void TVehicleTypeSelectForm::FormCreate() {
  AutomobileAxlesTabControl->SetTabIndex(1);
  TrailerAxlesTabControl->SetTabIndex(0);
  // Clearing the joint rows first makes ResizeJoints rebuild every button as separate.
  AutomobileUnionTabControl->SetTabs({});
  // Called directly for the starting state; it also rebuilds the trailer row, so it must come
  // before the trailer call.
  AutomobileAxlesTabControlChange();
  TrailerUnionTabControl->SetTabs({});
  TrailerAxlesTabControlChange();
  // Last, so visibility and Code match the combination shown.
  CombinationTabControlChange();
}

void TVehicleTypeSelectForm::AutomobileAxlesTabControlChange() {
  if (AutomobileAxlesTabControl->TabIndex() == 0) AutomobileAxlesTabControl->SetTabIndex(1);  // at least 2
  const int axles = AutomobileAxlesTabControl->TabIndex() + 1;
  ResizeJoints(AutomobileUnionTabControl, axles - 1);
  // Keeps the whole vehicle within MaxAxles: 2 motor axles give min(7, 6) = 6 trailer buttons, 6
  // give 3.
  TrailerAxlesTabControl->SetTabs(NumberCaptions(std::min(MaxAxles - axles, MaxTrailerAxles)));
  // The trailer goes back to one axle, whose row then has no joints.
  TrailerAxlesTabControl->SetTabIndex(0);
  TrailerAxlesTabControlChange();
}

void TVehicleTypeSelectForm::TrailerAxlesTabControlChange() {
  // The selected index equals trailer axles minus 1, which is the joint count; with no selection
  // (-1) ResizeJoints treats it as 0.
  ResizeJoints(TrailerUnionTabControl, TrailerAxlesTabControl->TabIndex());
  UpdateCode();
}

void TVehicleTypeSelectForm::UnionTabControlChange(TButtonTabs* control) {
  const int pressed = control->TabIndex();
  // Flips the pressed button between joined and separate.
  if (pressed >= 0)
    control->SetTabText(pressed, control->TabText(pressed) == JoinedText ? SeparateText : JoinedText);
  // Clearing the selection lets the same button be pressed again.
  control->SetTabIndex(-1);  // every joint button acts as a toggle
  UpdateCode();
}

void TVehicleTypeSelectForm::CombinationTabControlChange() {
  const TCombination combination = Combination();
  const bool roadTrain = combination != TCombination::Single;
  // In a single vehicle the trailer rows are only hidden; their joints stay but UpdateCode does
  // not read them.
  TrailerLabel->setVisible(roadTrain);
  TrailerAxlesTabControl->setVisible(roadTrain);
  TrailerUnionTabControl->setVisible(roadTrain);
  if (combination == TCombination::DrawbarTrain)
    TrailerLabel->setText(Q("Количество и конструктивное объединение осей прицепа"));
  else if (combination == TCombination::SemitrailerTrain)
    TrailerLabel->setText(Q("Количество и конструктивное объединение осей полуприцепа"));
  UpdateCode();
}

void TVehicleTypeSelectForm::UpdateCode() {
  const std::vector<bool> automobile = JointsOf(AutomobileUnionTabControl, JoinedText);
  const std::vector<bool> trailer = JointsOf(TrailerUnionTabControl, JoinedText);
  // With 3 motor axles joined {+, -} and a 2-axle trailer joined {-}, a drawbar train gives "T21"
  // + "P11".
  switch (Combination()) {
    case TCombination::Single:
      Code = TVehicleType::BuildCode(TVehicleType::ClassAutomobile, automobile);
      break;
    case TCombination::DrawbarTrain:
      Code = TVehicleType::BuildCode(TVehicleType::ClassAutomobile, automobile) +
             TVehicleType::BuildCode(TVehicleType::ClassDrawbarTrailer, trailer);
      break;
    case TCombination::SemitrailerTrain:
      Code = TVehicleType::BuildCode(TVehicleType::ClassSemiTractor, automobile) +
             TVehicleType::BuildCode(TVehicleType::ClassSemitrailer, trailer);
      break;
  }
  // Schedules a repaint, which reaches PaintBoxPaint through eventFilter.
  PaintBox->update();
}

bool TVehicleTypeSelectForm::eventFilter(QObject* watched, QEvent* event) {
  // Returning true here keeps the widget from painting itself over the drawing.
  if (watched == PaintBox && event->type() == QEvent::Paint) {
    PaintBoxPaint();
    return true;
  }
  return QDialog::eventFilter(watched, event);
}

void TVehicleTypeSelectForm::PaintBoxPaint() {
  QPainter painter(PaintBox);
  TGdiCanvas canvas(painter);
  const TRect area = TRect::FromQRect(PaintBox->rect());
  canvas.Brush = {ButtonFaceColor(), TGdiCanvas::TBrushStyle::Solid};
  canvas.Pen = {0x000000, TGdiCanvas::TPenStyle::Solid, 1};
  // The frame is filled in the button-face colour before the vehicle for the current Code is drawn
  // over the whole area.
  canvas.Rectangle(area.Left, area.Top, area.Right, area.Bottom);
  TVehicleDrawer drawer;
  drawer.SetType(Code);
  drawer.SetAxleColor(SchemaAxleColor);
  drawer.Layout();
  drawer.Draw(canvas, area);
}

void TVehicleTypeSelectForm::OkBtnClick() {
  // The count is read back from Code, the sum of its group digits, so it always matches the
  // accepted code.
  AxleCount = TVehicleType(Code).AxleCount;
  accept();
}

void TVehicleTypeSelectForm::ResizeJoints(TButtonTabs* control, int count) {
  // Buttons are added or removed only at the end, so joints already set on the remaining axles
  // keep their state.
  count = std::max(count, 0);  // no tab selected reads as -1
  while (control->Count() < count) control->AddTab(SeparateText);
  while (control->Count() > count) control->RemoveLastTab();
  // No button is left selected, so every button press reads as a toggle in UnionTabControlChange.
  control->SetTabIndex(-1);
}

TVehicleTypeSelectForm::TCombination TVehicleTypeSelectForm::Combination() const {
  // Any other index, -1 included, reads as a single vehicle.
  switch (CombinationTabControl->TabIndex()) {
    case 1: return TCombination::DrawbarTrain;
    case 2: return TCombination::SemitrailerTrain;
    default: return TCombination::Single;
  }
}
