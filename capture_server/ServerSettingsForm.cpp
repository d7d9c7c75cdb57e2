/*
 * Runs the settings window over a TCameraList it owns. The buttons and the list's signals call
 * click handlers, and each handler edits the camera list, then refreshes the rows, the selection
 * and the button states. The list widget holds only blank placeholder items whose count mirrors
 * the camera count, with at least one row, so a widget row index is a camera index. A custom
 * delegate paints every row from RowTexts, and a timer gathers statistics and repaints.
 */
#include "capture_server/ServerSettingsForm.h"

// Every handler that changes the list ends with AfterListChange: the status is published
// with every thread's new position and [Cameras] is rewritten (restart changes neither).
// The dialog guard keeps a second client command from stacking a second settings dialog.

#include "capture_server/CameraDialogs.h"
#include "capture_server/ScaleX.h"
#include "core/Logger.h"
#include "platform/QtText.h"
#include "platform/UiPrompt.h"

#include <QApplication>
#include <QCheckBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QListWidget>
#include <QPainter>
#include <QPushButton>
#include <QStyledItemDelegate>
#include <QTimer>
#include <QVBoxLayout>

using platform::ToQString;

namespace {

// The ini section holding the Diagnostics flag; it is read at construction and rewritten only when
// the check box differs from it.
constexpr const char* OptionsSection = "Options";

// Draws one camera row from the form's texts: caption left, statistics right.
class TCameraRowDelegate : public QStyledItemDelegate {
public:
  // Holds a reference to the form, so every paint reads live texts; the list widget owns the
  // delegate and the form owns the list.
  TCameraRowDelegate(const TServerSettingsForm& form, QObject* parent) : QStyledItemDelegate(parent), FForm(form) {}

  void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override {
    const QRect cell = option.rect;
    const bool selected = option.state & QStyle::State_Selected;
    // The grid keeps at least one row, so with no cameras the lone placeholder row is painted
    // plain white, even when it is selected.
    if (index.row() >= FForm.Cameras().Count()) {
      painter->fillRect(cell, Qt::white);
      return;
    }
    // Texts are fetched on every paint, so a viewport update alone refreshes the statistics
    // without touching any item.
    const auto texts = FForm.RowTexts(index.row());
    const int margin = ScaleX(6);
    painter->fillRect(cell, selected ? QColor(0, 0, 128) : QColor(Qt::white));
    // Selection wins over grey: a selected unavailable network camera is drawn in white on dark
    // blue.
    painter->setPen(selected ? QColor(Qt::white) : (texts.Grey ? QColor(Qt::gray) : QColor(Qt::black)));
    const QRect inner = cell.adjusted(margin, 0, -margin, 0);
    painter->drawText(inner, Qt::AlignLeft | Qt::AlignVCenter, ToQString(texts.Left));
    painter->drawText(inner, Qt::AlignRight | Qt::AlignVCenter, ToQString(texts.Right));
  }

  QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override {
    const QSize size = QStyledItemDelegate::sizeHint(option, index);
    // Each row is at least one font line plus 8 scaled pixels tall; e.g. a 16-pixel font at 96 dpi
    // gives 24.
    return {size.width(), std::max(size.height(), option.fontMetrics.height() + ScaleX(8))};
  }

private:
  const TServerSettingsForm& FForm;
};

// Sets the object name, so the button can be found by name with findChild.
QPushButton* MakeButton(QWidget* parent, const char* name, const char* text) {
  auto* button = new QPushButton(ToQString(text), parent);
  button->setObjectName(name);
  return button;
}

}  // namespace

TServerSettingsForm::TServerSettingsForm(TServerIPC& server, const std::string& configFolder, IDeviceCatalog& catalog,
                                         ICaptureThreadFactory& factory, ICameraDialogs& dialogs,
                                         bool streamTapPresent, QWidget* parent)
    : QDialog(parent, Qt::Dialog | Qt::WindowStaysOnTopHint), FDialogs(dialogs), FStreamTapPresent(streamTapPresent) {
  setObjectName("ServerSettingsForm");
  BuildControls();
  // The list must exist before setChecked below, because BuildControls has already connected
  // toggled to ApplyDiagnostics, which reads FCameras.
  FCameras = std::make_unique<TCameraList>(server, configFolder, catalog, factory);
  // setChecked emits toggled only when the stored flag is true. ApplyDiagnostics is therefore
  // called anyway, so the label, the log level and the rows also match an unchecked box.
  DiagnosticsCheckBox->setChecked(FCameras->Ini().ReadBool(OptionsSection, "Diagnostics", false));
  ApplyDiagnostics();
  UpdateGrid();
  SelectRow(0);
  // UpdateButtons runs directly, so the buttons are right even when SelectRow changes nothing and
  // no currentRowChanged signal follows.
  UpdateButtons(0);
  // The timer starts last, once the list and the controls exist, because its handler reads both.
  StateUpdateTimer->start(StateUpdatePeriodMs);
}

TServerSettingsForm::~TServerSettingsForm() {
  // The timer is stopped before the list is released, because its handler dereferences FCameras.
  StateUpdateTimer->stop();
  FCameras.reset();  // stops the cameras, publishes {0, 0} and leaves the channel
}

void TServerSettingsForm::showEvent(QShowEvent* event) {
  QDialog::showEvent(event);
  // Re-syncs the row count with the camera list each time the window is shown.
  UpdateGrid();
}

void TServerSettingsForm::BuildControls() {
  auto* layout = new QVBoxLayout(this);
  auto* titles = new QHBoxLayout;
  ListTitleLbl = new QLabel(ToQString("Источники:"), this);
  ListTitleLbl->setObjectName("ListTitleLbl");
  FrameCountLabel = new QLabel(ToQString("захвачено кадров"), this);
  FrameCountLabel->setObjectName("FrameCountLabel");
  FrameCountLabel->setAlignment(Qt::AlignRight);
  titles->addWidget(ListTitleLbl);
  titles->addWidget(FrameCountLabel);
  layout->addLayout(titles);
  // Its items stay empty; all the text comes from TCameraRowDelegate.
  DeviceDrawGrid = new QListWidget(this);
  DeviceDrawGrid->setObjectName("DeviceDrawGrid");
  DeviceDrawGrid->setSelectionMode(QAbstractItemView::SingleSelection);
  DeviceDrawGrid->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
  DeviceDrawGrid->setItemDelegate(new TCameraRowDelegate(*this, DeviceDrawGrid));
  layout->addWidget(DeviceDrawGrid);
  AddDsCameraButton = MakeButton(this, "AddDsCameraButton", "Добавить устройство видеозахвата");
  AddNetCameraButton = MakeButton(this, "AddNetCameraButton", "Добавить сетевую камеру");
  SettingsButton = MakeButton(this, "SettingsButton", "Настройки");
  RemoveCameraButton = MakeButton(this, "RemoveCameraButton", "Удалить камеру");
  RestartButton = MakeButton(this, "RestartButton", "Переподключить");
  UpButton = MakeButton(this, "UpButton", "Переместить в списке вверх");
  DownButton = MakeButton(this, "DownButton", "Переместить в списке вниз");
  for (QPushButton* button : {AddDsCameraButton, AddNetCameraButton, SettingsButton, RemoveCameraButton,
                              RestartButton, UpButton, DownButton})
    layout->addWidget(button);
  DiagnosticsCheckBox = new QCheckBox(ToQString("Диагностическая информация"), this);
  DiagnosticsCheckBox->setObjectName("DiagnosticsCheckBox");
  layout->addWidget(DiagnosticsCheckBox);
  // The timer is created here but is started only by the constructor, after the camera list
  // exists.
  StateUpdateTimer = new QTimer(this);
  StateUpdateTimer->setObjectName("StateUpdateTimer");

  connect(AddDsCameraButton, &QPushButton::clicked, this, [this] { AddDsCameraButtonClick(); });
  connect(AddNetCameraButton, &QPushButton::clicked, this, [this] { AddNetCameraButtonClick(); });
  connect(SettingsButton, &QPushButton::clicked, this, [this] { SettingsButtonClick(); });
  connect(RemoveCameraButton, &QPushButton::clicked, this, [this] { RemoveCameraButtonClick(); });
  connect(RestartButton, &QPushButton::clicked, this, [this] { RestartButtonClick(); });
  connect(UpButton, &QPushButton::clicked, this, [this] { UpButtonClick(); });
  connect(DownButton, &QPushButton::clicked, this, [this] { DownButtonClick(); });
  connect(DeviceDrawGrid, &QListWidget::itemDoubleClicked, this, [this] { DeviceDrawGridDblClick(); });
  // Every change of the current row, whether by mouse, keyboard or setCurrentRow, recomputes the
  // buttons; a row of -1 means no selection and disables the row buttons.
  connect(DeviceDrawGrid, &QListWidget::currentRowChanged, this, [this](int row) { UpdateButtons(row); });
  connect(DiagnosticsCheckBox, &QCheckBox::toggled, this, [this] { ApplyDiagnostics(); });
  connect(StateUpdateTimer, &QTimer::timeout, this, [this] { StateUpdateTimerTimer(); });
}

bool TServerSettingsForm::IsUnavailable(int row) const {
  // Only a network camera on a machine without the stream tap counts as unavailable. Such a row is
  // drawn grey, and its Settings and Restart buttons are disabled.
  return FCameras->At(row).Kind() == TCaptureKind::Network && !FStreamTapPresent;
}

TServerSettingsForm::TRowTexts TServerSettingsForm::RowTexts(int row) const {
  TRowTexts texts;
  // Rows outside the list, such as the placeholder row of an empty list, get empty texts and are
  // not grey.
  if (!FCameras->IsValidRow(row)) return texts;
  const TCaptureThread& thread = FCameras->At(row);
  texts.Left = thread.Caption();
  texts.Grey = IsUnavailable(row);
  // With diagnostics on, the right side shows the total frame count. Otherwise it shows the rate,
  // e.g. 25 gives "25 к/с", and a rate of 0 leaves it blank.
  if (DiagnosticsCheckBox->isChecked()) {
    texts.Right = std::to_string(thread.FrameCount());
  } else if (const std::uint32_t fps = thread.FramesPerSecond(); fps != 0) {
    texts.Right = std::to_string(fps) + " к/с";
  }
  return texts;
}

// Returns -1 when nothing is selected; callers check the result with IsValidRow.
int TServerSettingsForm::SelectedRow() const { return DeviceDrawGrid->currentRow(); }

void TServerSettingsForm::SelectRow(int row) {
  // Checked against the widget's row count, not the camera count, so the placeholder row 0 of an
  // empty list can still be selected; out-of-range values are ignored.
  if (row >= 0 && row < DeviceDrawGrid->count()) DeviceDrawGrid->setCurrentRow(row);
}

void TServerSettingsForm::PublishStatus() { FCameras->PublishStatus(); }
void TServerSettingsForm::SaveCameraList() { FCameras->SaveCameraList(); }

void TServerSettingsForm::ApplyDiagnostics() {
  const bool on = DiagnosticsCheckBox->isChecked();
  // The ini is written and saved only on a real change, so the constructor's call with the stored
  // value writes nothing.
  if (on != FCameras->Ini().ReadBool(OptionsSection, "Diagnostics", false)) {
    FCameras->Ini().WriteBool(OptionsSection, "Diagnostics", on);
    FCameras->SaveIni();
  }
  FrameCountLabel->setVisible(on);
  // Repaints at once, so the rows switch between frame count and frame rate immediately.
  DeviceDrawGrid->viewport()->update();
  Logger.SetLevel(on ? 0 : 1);
}

void TServerSettingsForm::UpdateGrid() {
  // An empty list still gets one blank row, e.g. 0 cameras give 1 row.
  const int rows = std::max(FCameras->Count(), 1);
  const int selected = SelectedRow();
  const QSignalBlocker quiet(DeviceDrawGrid);  // resizing the list is not a selection by the operator
  while (DeviceDrawGrid->count() > rows) delete DeviceDrawGrid->takeItem(DeviceDrawGrid->count() - 1);
  while (DeviceDrawGrid->count() < rows) DeviceDrawGrid->addItem(QString());
  // Only a selection past the new end is moved, to the last row. For example, removing the last of
  // three cameras while row 2 is selected leaves row 1 selected. Signals are blocked here, so
  // UpdateButtons does not run on its own.
  if (selected >= rows) DeviceDrawGrid->setCurrentRow(rows - 1);
  DeviceDrawGrid->viewport()->update();
}

void TServerSettingsForm::UpdateButtons(int row) {
  const bool valid = FCameras->IsValidRow(row);
  UpButton->setEnabled(valid && row > 0);
  // Count() - 1 is the last index, so Down is off on the last row; with one camera, both Up and
  // Down are off.
  DownButton->setEnabled(valid && row < FCameras->Count() - 1);
  RemoveCameraButton->setEnabled(valid);
  SettingsButton->setEnabled(valid && !IsUnavailable(row));
  RestartButton->setEnabled(valid && !IsUnavailable(row));
  // Adding depends only on free capacity, plus the stream tap for network cameras, never on the
  // selected row.
  AddDsCameraButton->setEnabled(!FCameras->IsFull());
  AddNetCameraButton->setEnabled(FStreamTapPresent && !FCameras->IsFull());
}

// Handlers call this even after a cancelled dialog, so the last row becomes selected and the
// unchanged list is published and saved again. rowToShow is -1 when the list is empty; SelectRow
// then ignores it and UpdateButtons disables the row buttons.
void TServerSettingsForm::AfterListChange(int rowToShow) {
  PublishStatus();
  UpdateGrid();
  SelectRow(rowToShow);
  UpdateButtons(rowToShow);
  SaveCameraList();
}

// Returns true after telling the operator, so callers simply return.
bool TServerSettingsForm::RefuseWhenFull() {
  if (!FCameras->IsFull()) return false;
  platform::Information(FrameHostTitle, "Превышено ограничение на количество камер.", this);
  return true;
}

void TServerSettingsForm::AddDsCameraButtonClick() {
  if (RefuseWhenFull()) return;
  // The dialog is given the names already in use, and Append runs only when a name comes back.
  if (auto name = FDialogs.ChooseDevice(FCameras->Catalog(), FCameras->DeviceNamesInUse(), this))
    FCameras->Append(*name);
  AfterListChange(FCameras->Count() - 1);
}

void TServerSettingsForm::AddNetCameraButtonClick() {
  if (RefuseWhenFull()) return;
  // A free network camera number is checked before the dialog opens, so the operator is never
  // asked for details that cannot be stored.
  const auto number = FCameras->FreeNetCameraNumber();
  if (!number) {
    platform::Information(FrameHostTitle, "Превышено ограничение на количество сетевых камер.", this);
    return;
  }
  if (auto entry = FDialogs.NewNetCamera(FCameras->Ini(), this)) {
    // The url and caption go into the ini under the new section before Append; e.g. number 3 gives
    // section "NetCam3".
    const std::string name = "NetCam" + std::to_string(*number);
    FCameras->Ini().WriteString(name, "url", entry->Url);
    FCameras->Ini().WriteString(name, "caption", entry->Caption);
    FCameras->Append(name);
  }
  AfterListChange(FCameras->Count() - 1);
}

void TServerSettingsForm::SettingsButtonClick() {
  const int row = SelectedRow();
  if (!FCameras->IsValidRow(row)) return;
  FCameras->At(row).ShowSettingsDialog();
  // Only redraws: no status is published and no list is saved after a settings dialog.
  UpdateGrid();
}

void TServerSettingsForm::RemoveCameraButtonClick() {
  const int row = SelectedRow();
  if (!FCameras->IsValidRow(row)) return;
  FCameras->Remove(row);
  // UpdateGrid may move the selection while signals are blocked, so the buttons are recomputed
  // here from whatever row it left selected.
  UpdateGrid();
  UpdateButtons(SelectedRow());
  PublishStatus();
  SaveCameraList();
}

void TServerSettingsForm::RestartButtonClick() {
  const int row = SelectedRow();
  if (!FCameras->IsValidRow(row)) return;
  FCameras->Restart(row);
  UpdateGrid();
}

void TServerSettingsForm::MoveSelected(int step) {
  const int row = SelectedRow();
  // Both the row and its neighbour must be cameras, so Up on row 0 or Down on the last row does
  // nothing. For example, Down on row 1 of 3 swaps rows 1 and 2 and selects row 2.
  if (!FCameras->IsValidRow(row) || !FCameras->IsValidRow(row + step)) return;
  FCameras->Swap(row, row + step);
  AfterListChange(row + step);
}

void TServerSettingsForm::UpButtonClick() { MoveSelected(-1); }
void TServerSettingsForm::DownButtonClick() { MoveSelected(+1); }

void TServerSettingsForm::DeviceDrawGridDblClick() {
  // click() emits clicked, so a double click does exactly what the button would, and only while
  // that button is enabled.
  if (SettingsButton->isEnabled()) SettingsButton->click();
}

void TServerSettingsForm::StateUpdateTimerTimer() {
  // Statistics are gathered on every tick, even while the window is hidden; only the repaint is
  // skipped then.
  FCameras->UpdateStatistics();
  if (isVisible()) DeviceDrawGrid->viewport()->update();
}

void TServerSettingsForm::ShowCameraSettings(int n) {
  if (!FCameras->IsValidRow(n)) return;
  // A second command arriving while the flag is set only brings the active modal window to the
  // front.
  if (FDialogShowing) {
    if (QWidget* dialog = QApplication::activeModalWidget()) {
      dialog->raise();
      dialog->activateWindow();
    }
    return;
  }
  // The flag covers just the span of the ShowSettingsDialog call; any command handled during that
  // call finds it set.
  FDialogShowing = true;
  FCameras->At(n).ShowSettingsDialog();
  FDialogShowing = false;
  UpdateGrid();
}
