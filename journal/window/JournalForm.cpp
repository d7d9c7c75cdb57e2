// The journal window. State: the loaded and shown lists with the selection live in FList;
// Waiting (the base's) is set while the record editor is open and cleared by the main window
// before ChildClosed; RefreshPending is set by notifications that arrive meanwhile.
//   idle -> waiting [RecordEditMIClick, NewBtnClick] -> idle [ChildClosed]
// A vehicle arriving while the operator is about to act on the row under the pointer (the pointer
// used over the rows a moment ago, or a button held) leaves that row under the pointer:
//   following -> held [MeasuringNotify, OperatorAboutToAct] -> following [FollowAtRest once the
//   pointer rests: the rows go where the vehicle would have taken them; ApplyFilter]
// Only a change of period, work shift or search runs the journal query (ReloadAndFilter);
// everything else filters the loaded list again (ApplyFilter).
#include "journal/window/JournalForm.h"

#include <QApplication>
#include <QCursor>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QListView>
#include <QMenu>
#include <QPushButton>
#include <QScrollBar>
#include <QTimer>
#include <QToolButton>
#include <QPainter>
#include <QPixmap>
#include <QStyle>
#include <QVBoxLayout>

#include <algorithm>
#include <set>

#include "core/Logger.h"
#include "core/Options.h"
#include "core/shell/DateSelectForm.h"
#include "core/shell/FlowLayout.h"
#include "database/CppSQLite3DB.h"
#include "database/DBCursor.h"
#include "database/MainDatabase.h"
#include "database/Transaction.h"
#include "database/entities/DESession.h"
#include "database/vehicles/VehicleTypeSelectForm.h"
#include "journal/record/Journal.h"
#include "journal/reports/IReporter.h"
#include "journal/window/CoreJournalHost.h"
#include "journal/record/MeasuringNotice.h"
#include "journal/record/WorkContext.h"
#include "journal/window/JournalHost.h"
#include "journal/window/JournalModel.h"
#include "journal/window/JournalRowDelegate.h"
#include "journal/window/JournalRowPainter.h"
#include "journal/window/JournalSearchForm.h"
#include "journal/window/PhotoViewForm.h"
#include "platform/FileIO.h"
#include "platform/QtText.h"
#include "platform/UiPrompt.h"

using platform::ToQString;

namespace {

constexpr int RightAdministration = 0;
constexpr int RightJournalExtras = 2;
constexpr const char* MaroonStyle = "QLabel { color: #800000; }";
constexpr const char* BlackStyle = "QLabel { color: #000000; }";

bool IniBool(const char* section, const char* key, bool defaultValue) {
  return IniFile ? IniFile->ReadBool(section, key, defaultValue) : defaultValue;
}
int IniInt(const char* section, const char* key, int defaultValue) {
  return IniFile ? IniFile->ReadInteger(section, key, defaultValue) : defaultValue;
}

// The picture of a record type switch: squares in the types' axle colours, filled while the
// types are shown, hollow while hidden.
QIcon TypeIcon(std::initializer_list<int> types, bool shown) {
  static const TColor colors[4] = {0x808080, 0x00FF00, 0x0000FF, 0x00AA00};
  QPixmap picture(16, 16);
  picture.fill(Qt::transparent);
  QPainter p(&picture);
  const int n = static_cast<int>(types.size());
  const int side = n == 1 ? 12 : 7;
  int k = 0;
  for (const int type : types) {
    const QRect box(n == 1 ? 2 : (k % 2) * 8, n == 1 ? 2 : (k / 2) * 8, side, side);
    p.setPen(ToQColor(colors[type]).darker(130));
    p.setBrush(shown ? QBrush(ToQColor(colors[type])) : QBrush(Qt::NoBrush));
    p.drawRect(box.adjusted(0, 0, -1, -1));
    ++k;
  }
  return QIcon(picture);
}

}  // namespace

// The filter text over the photo and vehicle columns, and each column title at the x where the
// rows draw that column (row coordinates, inside the list's frame).
class TJournalTitlePanel : public QWidget {
 public:
  explicit TJournalTitlePanel(QWidget* parent) : QWidget(parent) {}
  QLabel* Filter = nullptr;
  int GridFrame = 0;
  int ScrollX = 0;  // the rows' horizontal scroll: the titles follow their columns
  void AddTitle(QLabel* title, int x, int row = 0) { FTitles.push_back({title, x, row}); }
  // Sets the children where they belong and the panel's height to the tallest of them.
  void Place() {
    const int filterHeight = Filter->heightForWidth(FilterWidth);
    int titleRows[2] = {0, 0};
    for (const TTitle& t : FTitles) titleRows[t.Row] = std::max(titleRows[t.Row], t.Label->sizeHint().height());
    Filter->setGeometry(GridFrame + 4 - ScrollX, Margin, FilterWidth, filterHeight);
    for (const TTitle& t : FTitles) {
      const QSize hint = t.Label->sizeHint();
      t.Label->setGeometry(GridFrame + t.X - ScrollX, Margin + (t.Row ? titleRows[0] : 0), hint.width(),
                           t.Row ? titleRows[1] : hint.height());
    }
    const int height = std::max(filterHeight, titleRows[0] + titleRows[1]) + 2 * Margin;
    if (height != minimumHeight()) setFixedHeight(height);
  }

 protected:
  void resizeEvent(QResizeEvent*) override { Place(); }
  void showEvent(QShowEvent*) override { Place(); }

 private:
  static constexpr int Margin = 2;
  static constexpr int FilterWidth = JournalDateColumn - 8;  // over the photo and vehicle columns
  struct TTitle {
    QLabel* Label;
    int X;
    int Row;  // 0 the title, 1 the axle numbers under it
  };
  std::vector<TTitle> FTitles;
};

TJournalForm::TFolderChooser TJournalForm::ChooseFolder = [](QWidget* parent, const std::string& caption) {
  // The program's dialog: it starts in the documents folder or the last one used, not at "/".
  return platform::ChooseFile({platform::TFileDialogKind::Folder, caption, "", "", "", parent});
};

TJournalForm::TVehicleChooser TJournalForm::ChooseVehicleType = [](QWidget* parent) {
  TVehicleTypeSelectForm form(parent);
  if (form.exec() != QDialog::Accepted) return std::optional<TVehicleChoice>();
  return std::optional<TVehicleChoice>(TVehicleChoice{form.Code, form.AxleCount});
};

TJournalForm* JournalForm = nullptr;

namespace {
TCoreJournalHost CoreHost;  // stateless: every answer comes from the core's globals
}

TJournalForm::TJournalForm() : TJournalForm(CoreHost, &MainDatabase) {}

TJournalForm::TJournalForm(TJournalHost& host, CppSQLite3DB* database, QWidget* parent)
    : TEmbeddedForm(parent), FHost(host), FDatabase(database), FList(database),
      FJournal(std::make_unique<TDEJournal>()) {
  setObjectName("JournalForm");
  FImportStatic = IniBool("config", "ImportStatic", false);
  FPermitIssuing = IniBool("Precalc", "enabled", false);
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->setSpacing(0);
  layout->addWidget(CreateToolBar());
  layout->addWidget(CreateFilterPanel());
  CreateGrid();
  FTitlePanel->GridFrame = DrawGrid->frameWidth();
  connect(DrawGrid->horizontalScrollBar(), &QScrollBar::valueChanged, this, [this](int x) {
    FTitlePanel->ScrollX = x;
    FTitlePanel->Place();
  });
  layout->addWidget(DrawGrid, 1);
  layout->addWidget(CreateBottomPanel());
  CreatePopupMenu();
  FRestTimer = new QTimer(this);
  FRestTimer->setSingleShot(true);
  FRestTimer->setInterval(static_cast<int>(PointerMomentMs / 4));
  connect(FRestTimer, &QTimer::timeout, this, &TJournalForm::FollowAtRest);
  FilterLbl->clear();
  ApplyUserRights();
  ApplySettings();
}

TDateTime TJournalForm::NowTime() const { return (Clock ? *Clock : WorkContext().Time()).Now(); }

std::uint32_t TJournalForm::TickNow() const { return (Clock ? *Clock : WorkContext().Time()).TickMs(); }

TJournalForm::~TJournalForm() {
  FHost.JournalWindowClosing(*this);
  FHost.FreeStaticImportConnection();
}

QToolButton* TJournalForm::AddToolButton(QWidget* bar, const char* name, const char* text,
                                         const std::function<void()>& click) {
  auto* button = new QToolButton(bar);
  button->setObjectName(name);
  button->setText(ToQString(text));
  button->setToolTip(ToQString(text));
  button->setAutoRaise(true);
  button->setFocusPolicy(Qt::TabFocus);  // reached with Tab; a click leaves the keys where they were
  if (click) connect(button, &QToolButton::clicked, this, click);
  bar->layout()->addWidget(button);
  return button;
}

QWidget* TJournalForm::CreateToolBar() {
  // The commands in rows that wrap where the work area ends, so that none hides behind a tool
  // bar's extension button: the periods, then the report, the record types, the search and the
  // commands on the shown records.
  auto* bar = new QWidget(this);
  bar->setObjectName("ToolBar");
  new TFlowLayout(bar);
  AllTlBtn = AddToolButton(bar, "AllTlBtn", "все записи БД", [this] { AllTlBtnClick(); });
  TodayTlBtn = AddToolButton(bar, "TodayTlBtn", "сегодня", [this] { TodayTlBtnClick(); });
  DayTlBtn = AddToolButton(bar, "DayTlBtn", "дата", [this] { DayTlBtnClick(); });
  IntervalTlBtn = AddToolButton(bar, "IntervalTlBtn", "временной интервал", [this] { IntervalTlBtnClick(); });
  SessionTlBtn = AddToolButton(bar, "SessionTlBtn", "выбрать смену", [this] { SessionTlBtnClick(); });
  ThisSessionTlBtn = AddToolButton(bar, "ThisSessionTlBtn", "текущая смена", [this] { ThisSessionTlBtnClick(); });
  LastTimeTlBtn = AddToolButton(bar, "LastTimeTlBtn", "за последний час", [this] { LastTimeTlBtnClick(); });
  TFlowLayout::AddSeparator(bar);
  // The button itself makes the first report; its arrow (or Down on the focused button) opens them all.
  ReportTlBtn = AddToolButton(bar, "ReportTlBtn", "отчёт", [this] {
    if (!ReportsPopupMenu->actions().isEmpty()) ReportsPopupMenu->actions().first()->trigger();
  });
  ReportsPopupMenu = new QMenu(this);
  ReportsPopupMenu->setObjectName("ReportsPopupMenu");
  ReportTlBtn->setMenu(ReportsPopupMenu);
  ReportTlBtn->setPopupMode(QToolButton::MenuButtonPopup);
  ReportTlBtn->installEventFilter(this);
  TFlowLayout::AddSeparator(bar);
  AllTypesTlBtn = AddToolButton(bar, "AllTypesTlBtn", "все типы записей", [this] { AllTypesTlBtnClick(); });
  static const char* const typeHints[4] = {"необработанные", "норма", "с нарушением", "оформленные"};
  for (int i = 0; i < 4; ++i) {
    const std::string name = "Type" + std::to_string(i + 1) + "TlBtn";
    TypeTlBtn[i] = AddToolButton(bar, name.c_str(), typeHints[i], [this, i] { TypeTlBtnClick(i); });
    TypeTlBtn[i]->setCheckable(true);
    TypeTlBtn[i]->setChecked(true);
    QIcon icon;
    icon.addPixmap(TypeIcon({i}, true).pixmap(16, 16), QIcon::Normal, QIcon::On);
    icon.addPixmap(TypeIcon({i}, false).pixmap(16, 16), QIcon::Normal, QIcon::Off);
    TypeTlBtn[i]->setIcon(icon);
    TypeTlBtn[i]->setToolButtonStyle(Qt::ToolButtonIconOnly);
  }
  AllTypesTlBtn->setIcon(TypeIcon({0, 1, 2, 3}, true));
  TFlowLayout::AddSeparator(bar);
  SearchTlBtn = AddToolButton(bar, "SearchTlBtn", "поиск", [this] { SearchTlBtnClick(); });
  SearchTlBtn->setCheckable(true);
  CloseSearchTlBtn = AddToolButton(bar, "CloseSearchTlBtn", "закрыть поиск", [this] { CloseSearchTlBtnClick(); });
  CloseSearchTlBtn->setEnabled(false);
  TFlowLayout::AddSeparator(bar);
  DeleteAllTlBtn =
      AddToolButton(bar, "DeleteAllTlBtn", "Удалить все выбранные записи", [this] { DeleteAllTlBtnClick(); });
  ExportToolBtn = AddToolButton(bar, "ExportToolBtn", "Экспорт во внешнюю БД", [this] { ExportToolBtnClick(); });
  CSVExportToolBtn =
      AddToolButton(bar, "CSVExportToolBtn", "Экспорт в CSV-формат (Excel)", [this] { CSVExportToolBtnClick(); });
  PhotoViewToolButton = AddToolButton(bar, "PhotoViewToolButton", "фото", {});
  auto* photoMenu = new QMenu(this);
  PhotoViewCam1MI = photoMenu->addAction(ToQString("С камеры 1"), this, [this] { PhotoViewCamClick(0); });
  PhotoViewCam2MI = photoMenu->addAction(ToQString("С камеры 2"), this, [this] { PhotoViewCamClick(1); });
  PhotoViewCam1MI->setObjectName("PhotoViewCam1MI");
  PhotoViewCam2MI->setObjectName("PhotoViewCam2MI");
  for (QAction* a : {PhotoViewCam1MI, PhotoViewCam2MI}) a->setCheckable(true);
  PhotoViewCam1MI->setChecked(true);
  PhotoViewToolButton->setMenu(photoMenu);
  PhotoViewToolButton->setPopupMode(QToolButton::InstantPopup);
  SavePhotosToolButton =
      AddToolButton(bar, "SavePhotosToolButton", "Сохранить фотографии...", [this] { SavePhotosToolButtonClick(); });
  // The commands on the shown records are pictures, their texts the hints.
  const struct {
    QToolButton* Button;
    QStyle::StandardPixmap Picture;
  } pictures[] = {{DeleteAllTlBtn, QStyle::SP_TrashIcon},
                  {ExportToolBtn, QStyle::SP_DriveNetIcon},
                  {CSVExportToolBtn, QStyle::SP_FileDialogDetailedView},
                  {SavePhotosToolButton, QStyle::SP_DialogSaveButton}};
  for (const auto& p : pictures) p.Button->setIcon(style()->standardIcon(p.Picture));
  return bar;
}

QWidget* TJournalForm::CreateFilterPanel() {
  FTitlePanel = new TJournalTitlePanel(this);
  FilterLbl = new QLabel(FTitlePanel);
  FilterLbl->setObjectName("FilterLbl");
  FilterLbl->setWordWrap(true);
  FilterLbl->setAlignment(Qt::AlignLeft | Qt::AlignTop);
  QFont bold = FilterLbl->font();
  bold.setBold(true);
  FilterLbl->setFont(bold);
  FTitlePanel->Filter = FilterLbl;
  FTitlePanel->AddTitle(new QLabel(ToQString("дата\nвремя"), FTitlePanel), JournalDateColumn);
  TotalWeightLabel = new QLabel(ToQString("вес, т\n(*справочно)"), FTitlePanel);
  TotalWeightLabel->setObjectName("TotalWeightLabel");
  // Beside the schema's counted axle loads and the reports' counted mass, this is another figure.
  TotalWeightLabel->setToolTip(ToQString("Полная масса ТС, как её измерили весы (погрешность не вычтена)"));
  FTitlePanel->AddTitle(TotalWeightLabel, JournalTotalWeightColumn);
  AxleTitleLabel = new QLabel(FTitlePanel);
  AxleTitleLabel->setObjectName("AxleTitleLabel");
  FTitlePanel->AddTitle(AxleTitleLabel, JournalAxleColumn);
  for (int i = 1; i <= TJournalRecord::MaxAxles; ++i)
    FTitlePanel->AddTitle(new QLabel(QString::number(i), FTitlePanel), JournalAxleColumn + JournalAxleStep * (i - 1),
                          1);
  return FTitlePanel;
}

void TJournalForm::CreateGrid() {
  DrawGrid = new QListView(this);
  DrawGrid->setObjectName("DrawGrid");
  DrawGrid->setUniformItemSizes(true);
  // A window narrower than the rows' axle columns (800 x 600) scrolls them, titles and all.
  DrawGrid->setHorizontalScrollBarPolicy(Qt::ScrollBarAsNeeded);
  DrawGrid->setHorizontalScrollMode(QAbstractItemView::ScrollPerPixel);
  DrawGrid->setSelectionMode(QAbstractItemView::SingleSelection);
  DrawGrid->setEditTriggers(QAbstractItemView::NoEditTriggers);
  DrawGrid->setContextMenuPolicy(Qt::CustomContextMenu);
  FModel = new TJournalModel(FList, this);
  FDelegate = new TJournalRowDelegate(FDatabase, this);
  DrawGrid->setModel(FModel);
  DrawGrid->setItemDelegate(FDelegate);
  DrawGrid->installEventFilter(this);
  DrawGrid->viewport()->installEventFilter(this);
  DrawGrid->viewport()->setMouseTracking(true);  // every move over the rows says the operator is there
  connect(DrawGrid->selectionModel(), &QItemSelectionModel::currentRowChanged, this,
          [this](const QModelIndex& current) { GridRowChanged(current.row()); });
  connect(DrawGrid, &QListView::customContextMenuRequested, this, &TJournalForm::GridContextMenu);
  connect(DrawGrid, &QListView::doubleClicked, this, [this] {
    if (FPressInPhotoColumn) RecordPhotoMIClick();
    else RecordEditMIClick();
  });
}

QWidget* TJournalForm::CreateBottomPanel() {
  auto* panel = new QWidget(this);
  auto* row = new QHBoxLayout(panel);
  row->setContentsMargins(2, 2, 2, 2);  // the rows above keep the height (three of them on 1366 x 768)
  NewMeasurementBtn = new QPushButton(ToQString("новое измерение"), panel);
  NewMeasurementBtn->setObjectName("NewMeasurementBtn");
  NewMeasurementBtn->setToolTip(ToQString("Новое измерение в статическом режиме"));
  connect(NewMeasurementBtn, &QPushButton::clicked, this, [this] { NewMeasurementBtnClick(); });
  NewBtn = new QPushButton(ToQString("новая запись"), panel);
  NewBtn->setObjectName("NewBtn");
  NewBtn->setToolTip(ToQString("Новая запись (разрешение)"));
  NewBtn->setVisible(FPermitIssuing);
  NewBtn->setEnabled(FPermitIssuing);
  connect(NewBtn, &QPushButton::clicked, this, [this] { NewBtnClick(); });
  row->addWidget(NewMeasurementBtn);
  row->addWidget(NewBtn);
  row->addStretch(1);
  return panel;
}

void TJournalForm::CreatePopupMenu() {
  RecordPopupMenu = new QMenu(this);
  RecordPopupMenu->setObjectName("RecordPopupMenu");
  auto add = [this](const char* name, const char* text, void (TJournalForm::*click)()) {
    QAction* a = RecordPopupMenu->addAction(ToQString(text), this, click);
    a->setObjectName(name);
    return a;
  };
  RecordEditMI = add("RecordEditMI", "оформить", &TJournalForm::RecordEditMIClick);
  RecordPhotoMI = add("RecordPhotoMI", "просмотр фотографии", &TJournalForm::RecordPhotoMIClick);
  RecordAddStaticMI =
      add("RecordAddStaticMI", "произвести контрольное взвешивание в статике", &TJournalForm::RecordAddStaticMIClick);
  RecordImportStaticMI = add("RecordImportStaticMI", "добавить контрольное взвешивание в статике",
                             &TJournalForm::RecordImportStaticMIClick);
  RecordDeleteMI = add("RecordDeleteMI", "удалить", &TJournalForm::RecordDeleteMIClick);
  RecordImportStaticMI->setVisible(FImportStatic);
  RecordAddStaticMI->setVisible(!FImportStatic);
}

// ---- Settings and rights ----

void TJournalForm::ApplySettings() {
  FList.Filter.SingleAxle = IniBool("journal", "SingleAxle", true);
  TotalWeightLabel->setVisible(Options.ShowTotalWeight);
  AxleTitleLabel->setText(ToQString(Options.WeightUnits == 1 ? "осевые нагрузки, кН" : "осевые нагрузки, тс"));
  FDelegate->Options.Mirrored = Options.VoiceSide;
  FDelegate->Options.ShowTotalWeight = Options.ShowTotalWeight;
  FDelegate->Options.WeightUnits = Options.WeightUnits;
  FillReportsMenu();
  ApplyFilter();
}

void TJournalForm::ApplyUserRights() {
  const bool extras = FHost.HasRight(RightJournalExtras);
  for (QToolButton* b : {AllTlBtn, TodayTlBtn, DayTlBtn, IntervalTlBtn, SessionTlBtn}) b->setEnabled(extras);
  DeleteAllTlBtn->setEnabled(FHost.HasRight(RightAdministration));
  ThisSessionTlBtnClick();
}

// ---- Loading and filtering ----

void TJournalForm::LoadRecords() {
  FilterLbl->setStyleSheet(BlackStyle);
  FilterLbl->setText(ToQString("Загрузка записей..."));
  FTitlePanel->Place();
  FilterLbl->repaint();
  FDelegate->ForgetPhotos();
  FList.LoadRecords();
}

void TJournalForm::ApplyFilter() {
  FHeldFollow.Active = false;
  FList.ApplyFilter(NowTime());
  int axles = 0;
  for (const TJournalRecord* r : FList.Shown()) axles = std::max(axles, r->ShownAxles());
  FDelegate->RowWidth = JournalRowWidth(axles);
  FModel->Reset();
  SyncGridSelection();
  DrawGrid->setEnabled(!FList.Shown().empty());
  ShowLabel();
  UpdateCommandStates();
  RefreshPending = false;
  DrawGrid->viewport()->update();
  if (DrawGrid->isEnabled() && isVisible()) DrawGrid->setFocus();
}

void TJournalForm::ShowLabel() {
  FilterLbl->setStyleSheet(FList.LimitReached() ? MaroonStyle : BlackStyle);
  FilterLbl->setText(ToQString(FList.LabelText()));
  FTitlePanel->Place();
}

void TJournalForm::SyncGridSelection() {
  FSyncingGrid = true;
  const int row = FList.SelectedRow();
  if (row >= 0) {
    const QModelIndex index = FModel->index(row);
    DrawGrid->selectionModel()->setCurrentIndex(index, QItemSelectionModel::ClearAndSelect);
    DrawGrid->scrollTo(index);
  } else {
    DrawGrid->selectionModel()->clear();
  }
  FSyncingGrid = false;
}

bool TJournalForm::LastRowInSight() const {
  const int rows = FModel->rowCount();
  return rows == 0 || DrawGrid->viewport()->rect().intersects(DrawGrid->visualRect(FModel->index(rows - 1)));
}

TJournalForm::TPointedRow TJournalForm::PointedRow() const {
  const QWidget* rows = DrawGrid->viewport();
  if (!rows->isVisible()) return {};
  const QPoint at = rows->mapFromGlobal(QCursor::pos());
  if (!rows->rect().contains(at)) return {};
  const QModelIndex index = DrawGrid->indexAt(at);
  const auto& shown = FList.Shown();
  if (!index.isValid() || index.row() >= static_cast<int>(shown.size())) return {};
  return {shown[static_cast<std::size_t>(index.row())]->Id, DrawGrid->visualRect(index).top()};
}

void TJournalForm::KeepPointedRow(const TPointedRow& pointed) {
  const auto& shown = FList.Shown();
  const auto found = std::find_if(shown.begin(), shown.end(), [&](const TJournalRecord* r) { return r->Id == pointed.Id; });
  if (found == shown.end()) return;
  const QModelIndex index = FModel->index(static_cast<int>(found - shown.begin()));
  const int moved = DrawGrid->visualRect(index).top() - pointed.Top;
  const bool perItem = DrawGrid->verticalScrollMode() == QAbstractItemView::ScrollPerItem;
  QScrollBar* bar = DrawGrid->verticalScrollBar();
  bar->setValue(bar->value() + (perItem ? moved / JournalRowHeight : moved));
}

bool TJournalForm::OperatorAboutToAct() const {
  return QGuiApplication::mouseButtons() != Qt::NoButton || FPointerMoment.Within(TickNow(), PointerMomentMs);
}

void TJournalForm::FollowAtRest() {
  if (!FHeldFollow.Active) return;
  if (OperatorAboutToAct()) {
    FRestTimer->start();
    return;
  }
  FHeldFollow.Active = false;
  QScrollBar* bar = DrawGrid->verticalScrollBar();
  if (bar->value() != FHeldFollow.Kept) return;  // the operator scrolled the rows meanwhile
  if (FHeldFollow.ToTheNewest) DrawGrid->scrollToBottom();
  else bar->setValue(FHeldFollow.Follow);
}

void TJournalForm::GridRowChanged(int row) {
  if (FSyncingGrid) return;
  FList.SelectRow(row);
  UpdateCommandStates();
}

void TJournalForm::FetchRecord(int id) {
  const std::optional<bool> appended = FList.FetchRecord(id);
  if (!appended || !*appended) return;
  const int autoSelect = IniInt("journal", "AutoSelect", 0);
  if (autoSelect == 1 || (autoSelect == 2 && FList.Loaded().back().Type == 3)) MoveToNew = true;
}

void TJournalForm::ReloadAndFilter() {
  LoadRecords();
  ApplyFilter();
}

void TJournalForm::SetPeriod(bool intervalOn, TDateTime begin, TDateTime end, bool lastHour,
                             const std::string& description) {
  TJournalFilter& f = FList.Filter;
  f.IntervalOn = intervalOn;
  f.Begin = begin;
  f.End = end;
  f.LastHourOn = lastHour;
  f.SessionId = 0;
  FList.FilterDescription = description;
  ReloadAndFilter();
}

// ---- Filter commands ----

void TJournalForm::ThisSessionTlBtnClick() {
  TJournalFilter& f = FList.Filter;
  f.IntervalOn = false;
  f.LastHourOn = false;
  f.SessionId = FHost.Session() ? FHost.Session()->Id : 0;
  FList.FilterDescription = "за текущую смену";
  ReloadAndFilter();
}

void TJournalForm::TodayTlBtnClick() {
  const TDateTime today = static_cast<double>(static_cast<long long>(NowTime()));
  SetPeriod(true, today, today + 1, false, "за " + FormatDateTime("dd.mm.yyyy", today));
}

void TJournalForm::LastTimeTlBtnClick() {
  const TDateTime now = NowTime();
  SetPeriod(true, now - 1, now + 2, true, "за последний час");
}

void TJournalForm::AllTlBtnClick() { SetPeriod(false, 0, 0, false, "за всё время"); }

void TJournalForm::DayTlBtnClick() {
  if (!FDayForm) FDayForm = new TDateSelectForm(this, 1);
  FDayForm->move(DayTlBtn->mapToGlobal(QPoint(0, 24)));
  if (FDayForm->exec() != QDialog::Accepted) return;
  const TDateTime begin = static_cast<double>(static_cast<long long>(FDayForm->BeginTime));
  SetPeriod(true, begin, begin + 1, false, "за " + FormatDateTime("dd.mm.yyyy", begin));
}

void TJournalForm::IntervalTlBtnClick() {
  if (!FIntervalForm) FIntervalForm = new TDateSelectForm(this, 2);
  FIntervalForm->move(IntervalTlBtn->mapToGlobal(QPoint(0, 24)));
  if (FIntervalForm->exec() != QDialog::Accepted) return;
  const TDateTime b = FIntervalForm->BeginTime;
  const TDateTime e = FIntervalForm->EndTime;
  // The Latin "c" is the window's own text.
  SetPeriod(true, b, e, false,
            "записи c " + FormatDateTime("dd-mm-yyyy hh:nn:ss", b) + " по " + FormatDateTime("dd-mm-yyyy hh:nn:ss", e));
}

void TJournalForm::SearchTlBtnClick() {
  SearchTlBtn->setChecked(true);
  if (!FSearchForm) FSearchForm = new TJournalSearchForm(this);
  FSearchForm->move(SearchTlBtn->mapToGlobal(QPoint(0, 24)));
  if (FSearchForm->exec() != QDialog::Accepted) {
    SearchTlBtn->setChecked(FList.Filter.SearchOn);
    return;
  }
  FList.Filter.SearchOn = true;
  FList.Filter.SearchText = FSearchForm->SearchText();
  FList.SearchDescription = " (поиск " + FSearchForm->GetDescription() + ")";
  CloseSearchTlBtn->setEnabled(true);
  ReloadAndFilter();
}

void TJournalForm::CloseSearchTlBtnClick() {
  if (!FSearchForm) return;
  FList.Filter.SearchOn = false;
  FList.SearchDescription.clear();
  SearchTlBtn->setChecked(false);
  CloseSearchTlBtn->setEnabled(false);
  ReloadAndFilter();
}

void TJournalForm::TypeTlBtnClick(int type) {
  if (type < 0 || type > 3) return;
  FList.Filter.Types[type] = !FList.Filter.Types[type];
  TypeTlBtn[type]->setChecked(FList.Filter.Types[type]);
  ApplyFilter();
}

void TJournalForm::AllTypesTlBtnClick() {
  for (int i = 0; i < 4; ++i) {
    FList.Filter.Types[i] = true;
    TypeTlBtn[i]->setChecked(true);
  }
  ApplyFilter();
}

void TJournalForm::SessionTlBtnClick() {
  FSelectSession = std::make_unique<TDESession>();
  if (TDESession* open = FHost.Session()) {
    open->StoreTimesNow();  // the list shows its time as it stands now, not as at its last event
    FSelectSession->OpenShiftId = open->Id;
  }
  FHost.ShowSelectDictionary(*this, *FSelectSession);
}

void TJournalForm::FillReportsMenu() {
  ReportsPopupMenu->clear();
  if (IReporter* reporter = FHost.Reporter())
    reporter->FillReportsMenu(ReportsPopupMenu, [this](const std::string&, int index) { ReportClick(index); });
  ReportTlBtn->setEnabled(!ReportsPopupMenu->actions().isEmpty());
}

void TJournalForm::ReportClick(int index) {
  IReporter* reporter = FHost.Reporter();
  if (!reporter) return;
  StoreSelection();
  reporter->Clear();
  const std::string search = FList.Filter.SearchOn ? FList.SearchDescription + " " : "";
  reporter->AddParam("УСЛОВИЯ_ОТБОРА", search + FList.FilterDescription);
  reporter->AddParam("ТМВ", Options.TMVName);
  TReportData data;
  data.Mode = 0;
  data.Copies = 1;
  TReportResult result;
  reporter->MakeReport(index, data, result);
}

void TJournalForm::PhotoViewCamClick(int slot) {
  PhotoViewCam1MI->setChecked(slot == 0);
  PhotoViewCam2MI->setChecked(slot == 1);
  FDelegate->Options.PhotoSlot = slot;
  DrawGrid->viewport()->update();
}

// ---- Notifications and child pages ----

void TJournalForm::MeasuringNotify(int code, int journalId) {
  switch (code) {
    case 0:
    case 3: UpdateCommandStates(); break;
    case 1: {
      if (journalId != 0) FetchRecord(journalId);
      if (Waiting) {
        RefreshPending = true;
        break;
      }
      if (!ControlWeighing && MoveToNew) {
        MoveToNew = false;
        FList.ClearSelection();
        FList.RememberedId = 0;
      }
      // Rows that showed the newest record go on showing the newest, wherever the cursor stays;
      // but while the operator is about to act on the row under the pointer it stays under it, or
      // a double click opens another record. A pointer merely resting there keeps nothing.
      const TPointedRow pointed = OperatorAboutToAct() ? PointedRow() : TPointedRow{};
      const bool showedNewest = LastRowInSight();
      ApplyFilter();
      if (pointed.Id == 0) {
        if (showedNewest) DrawGrid->scrollToBottom();
        break;
      }
      const int follow = DrawGrid->verticalScrollBar()->value();  // where the selection took the rows
      KeepPointedRow(pointed);
      FHeldFollow = {true, DrawGrid->verticalScrollBar()->value(), showedNewest, follow};
      FRestTimer->start();
      break;
    }
    default: break;
  }
}

void TJournalForm::ChildClosed(int result) {
  if (FSelectSession) {
    const int chosen = FSelectSession->Id;
    FSelectSession.reset();
    if (result != 0) {
      FList.Filter.IntervalOn = false;
      FList.Filter.LastHourOn = false;
      FList.Filter.SessionId = chosen;
      FList.FilterDescription = "за смену № " + std::to_string(chosen);
      LoadRecords();
    }
  }
  int fetched = 0;
  if (StaticPageOpen) {
    StaticPageOpen = false;
    ControlWeighing = false;
    if (result != 0) {  // the saved journal id
      FList.ClearSelection();
      FList.RememberedId = result;
      FetchRecord(result);
      fetched = result;
    }
  }
  // The editor may have changed the record: the selected one, or with none selected (a new
  // record's editor) the loaded record the next filtering selects.
  const TJournalRecord* selected = FList.Selected();
  const int remembered = FList.RememberedId;
  const bool rememberedLoaded = std::any_of(FList.Loaded().begin(), FList.Loaded().end(),
                                            [remembered](const TJournalRecord& r) { return r.Id == remembered; });
  if (result != 0 && selected) FetchRecord(selected->Id);
  else if (result != 0 && remembered != 0 && remembered != fetched && rememberedLoaded) FetchRecord(remembered);
  if (result != 0 || RefreshPending) ApplyFilter();
}

// ---- Record commands ----

void TJournalForm::UpdateCommandStates() {
  const TJournalRecord* r = FList.Selected();
  const bool canStatic = FHost.CanSetStaticRegime();
  const bool blockPrinted = IniBool("config", "BlockPrinted", true);
  RecordAddStaticMI->setEnabled(r && !r->IsStatic && canStatic && !(r->Type == 4 && blockPrinted));
  RecordImportStaticMI->setEnabled(r && FImportStatic);
  RecordEditMI->setEnabled(r != nullptr);
  RecordPhotoMI->setEnabled(r != nullptr);
  RecordDeleteMI->setEnabled(r && FHost.HasRight(RightAdministration));
  NewMeasurementBtn->setEnabled(canStatic);
}

void TJournalForm::StoreSelection() { FList.StoreSelection(); }

void TJournalForm::RecordEditMIClick() {
  const TJournalRecord* r = FList.Selected();
  if (!r || Waiting) return;
  Waiting = true;
  FJournal->Load(r->Id);
  FHost.ShowEditForm(*this, *FJournal);
}

void TJournalForm::RecordPhotoMIClick() {
  if (const TJournalRecord* r = FList.Selected()) ShowPhotoView(r->Time, r->PhotoIds[0], r->PhotoIds[1]);
}

void TJournalForm::RecordDeleteMIClick() {
  if (!RecordDeleteMI->isEnabled()) return;
  platform::TPromptRequest request;
  request.Kind = platform::TPromptKind::Question;
  request.Buttons = platform::TPromptButtons::OkCancel;
  request.Caption = "Подтверждение";
  request.Text = "Вы действительно хотите удалить запись?";
  request.Parent = this;
  if (platform::Prompt(request)) DeleteSelectedRecord();
}

void TJournalForm::DeleteSelectedRecord() {
  const TJournalRecord* r = FList.Selected();
  if (!r) return;
  const int id = r->Id;
  {
    // The tamper-evident entry and the deletion commit together or not at all.
    TTransaction guard(*FJournal->GetDatabase());
    if (TDESession* session = FHost.Session()) session->LogRecordDelete();
    if (!FJournal->Delete(id)) return;
    guard.Commit();
  }
  const int row = FList.SelectedRow();
  const auto& shown = FList.Shown();
  // The following record is selected next; after the last one the new last is.
  FList.RememberedId = row + 1 < static_cast<int>(shown.size()) ? shown[row + 1]->Id : id;
  FList.RemoveLoaded(id);
  FList.ClearSelection();
  ApplyFilter();
}

void TJournalForm::DeleteAllTlBtnClick() {
  const int count = static_cast<int>(FList.Shown().size());
  if (count == 0) return;
  const std::string text = "Данная операция произведёт удаление всех\nвыбранных записей журнала.\n"
                           "Количество удаляемых записей : " + std::to_string(count) +
                           ".\nВы подтверждаете удаление?";
  if (!platform::Question("Внимание!", text, this)) return;
  FilterLbl->setText(ToQString("производится удаление записей, пожалуйста подождите... "));
  FTitlePanel->Place();
  QApplication::processEvents();
  StoreSelection();
  {
    // The tamper-evident log shows every deleted record, as a single delete does; the entries
    // and the deletion commit together or not at all.
    TTransaction guard(*FJournal->GetDatabase());
    if (TDESession* session = FHost.Session())
      for (int i = 0; i < count; ++i) session->LogRecordDelete();
    FJournal->DeleteSelected();
    guard.Commit();
  }
  LoadRecords();
  ApplyFilter();
}

void TJournalForm::RecordAddStaticMIClick() {
  const TJournalRecord* r = FList.Selected();
  if (!r || !RecordAddStaticMI->isEnabled() || StaticPageOpen) return;
  ControlWeighing = true;
  StaticPageOpen = true;
  FHost.StartControlWeighing(*this, r->Id, r->AxleCount, r->RegNumber.c_str(), r->VehicleTypeCode.c_str());
}

void TJournalForm::RecordImportStaticMIClick() {
  if (const TJournalRecord* r = FList.Selected()) FHost.ShowStaticImport(*this, r->Id, r->AxleCount);
}

void TJournalForm::ExportToolBtnClick() {
  StoreSelection();
  FHost.ExportToOutsideDatabase(*this);
}

void TJournalForm::CSVExportToolBtnClick() {
  StoreSelection();
  FHost.ExportToCsv(*this);
}

void TJournalForm::NewMeasurementBtnClick() {
  const std::optional<TVehicleChoice> choice = ChooseVehicleType(this);
  if (!choice) return;
  StaticPageOpen = true;
  FHost.StartControlWeighing(*this, 0, choice->AxleCount, "", choice->Code.c_str());
}

void TJournalForm::NewBtnClick() {
  if (Waiting) return;
  const std::optional<TVehicleChoice> choice = ChooseVehicleType(this);
  if (!choice) return;
  const std::string& typeCode = choice->Code;
  const int axles = choice->AxleCount;
  TDBCursor c(FDatabase);
  c.Prepare("INSERT INTO journal (vtype, type, time_stamp, session_id, axle_count, condition_id, assistant_id) "
            "VALUES (:vtype, :type, :time_stamp, :session_id, :axle_count, :condition_id, :assistant_id )");
  c.BindText("vtype", typeCode);
  c.BindInt("type", 1);
  c.BindText("time_stamp", FormatDateTime("YYYY-MM-DD HH:NN:SS", NowTime()));
  const int sessionId = FHost.Session() ? FHost.Session()->Id : 0;
  c.BindIdOrNull("session_id", sessionId, sessionId == 0);
  c.BindIdOrNull("condition_id", FHost.ConditionId(), FHost.ConditionId() == 0);
  c.BindIdOrNull("assistant_id", FHost.AssistantId(), FHost.AssistantId() == 0);
  c.BindInt("axle_count", axles);
  c.Exec();
  const int id = c.LastInsertId();
  FList.RememberedId = id;
  FList.ClearSelection();
  FetchRecord(id);
  RefreshPending = true;
  Waiting = true;
  FJournal->Load(id);
  FHost.ShowEditForm(*this, *FJournal);
}

void TJournalForm::SavePhotosToolButtonClick() {
  const std::optional<std::string> folder = ChooseFolder(this, "Выбор папки под фотографии");
  if (!folder) return;
  const TPhotoSaving saving = SavePhotos(*folder);
  platform::TPromptRequest request;
  request.Caption = "Экспорт фотографий";
  request.Text = "Сохранено файлов: " + std::to_string(saving.Written);
  request.Parent = this;
  if (!saving.Failures.empty()) {
    request.Kind = platform::TPromptKind::Warning;
    request.Text += "\nНе удалось сохранить файлов: " + std::to_string(saving.Failures.size()) + ":";
    for (const std::string& failure : saving.Failures) request.Text += "\n" + failure;
  }
  platform::Prompt(request);
}

TJournalForm::TPhotoSaving TJournalForm::SavePhotos(const std::string& folder1251) {
  StoreSelection();
  TDBCursor c(FDatabase);
  // The id (last column) names a second photo of the same second and camera apart.
  c.OpenSql(
      "SELECT time_stamp, code, image, id FROM photo WHERE image IS NOT NULL AND id IN (SELECT photo1_id FROM "
      "journal WHERE id IN (SELECT id FROM tmp_selected) AND photo1_id IS NOT NULL UNION SELECT photo2_id FROM "
      "journal WHERE id IN (SELECT id FROM tmp_selected) AND photo2_id IS NOT NULL )");
  std::set<std::string> written;
  TPhotoSaving saving;
  for (; !c.Eof(); c.Next()) {
    int size = 0;
    const unsigned char* data = c.Query().BlobColumn(2, size);
    if (!data) continue;
    const std::string base = folder1251 + "/photo-" +
                             FormatDateTime("YYYY-MM-DD-HH-NN-SS", c.FieldDate("time_stamp", "YYYY-MM-DD HH:NN:SS")) +
                             "-" + std::to_string(c.FieldInt("code"));
    std::string name = base + ".jpg";
    if (written.count(name)) name = base + "-" + std::to_string(c.FieldInt("id")) + ".jpg";
    std::string error;
    if (platform::SaveDocumentFile(name, std::string_view(reinterpret_cast<const char*>(data), size), error)) {
      written.insert(name);
    } else {
      Logger.Error("Journal: photo not saved: %s", error.c_str());
      saving.Failures.push_back(error);
    }
  }
  saving.Written = static_cast<int>(written.size());
  return saving;
}

// ---- Mouse and keys ----

void TJournalForm::GridContextMenu(const QPoint& pos) {
  const QModelIndex index = DrawGrid->indexAt(pos);
  if (index.isValid()) DrawGrid->setCurrentIndex(index);
  RecordPopupMenu->popup(DrawGrid->viewport()->mapToGlobal(pos));
}

bool TJournalForm::GridKey(int key) {
  if (key == Qt::Key_Return || key == Qt::Key_Enter) {
    if (RecordEditMI->isEnabled()) RecordEditMIClick();
    return true;
  }
  if (key == Qt::Key_Delete) {
    if (RecordDeleteMI->isEnabled()) DeleteSelectedRecord();  // the key does not ask
    return true;
  }
  return false;
}

bool TJournalForm::event(QEvent* event) {
  const bool handled = TEmbeddedForm::event(event);
  if (event->type() == TMeasuringNotifyEvent::EventType) {
    const auto* notice = static_cast<TMeasuringNotifyEvent*>(event);
    MeasuringNotify(notice->Code, notice->JournalId);
  }
  return handled;
}

bool TJournalForm::eventFilter(QObject* watched, QEvent* event) {
  if (watched == ReportTlBtn && event->type() == QEvent::KeyPress &&
      static_cast<QKeyEvent*>(event)->key() == Qt::Key_Down && ReportTlBtn->isEnabled()) {
    ReportTlBtn->showMenu();  // every report, from the keyboard
    return true;
  }
  if (watched == DrawGrid && event->type() == QEvent::KeyPress)
    return GridKey(static_cast<QKeyEvent*>(event)->key());
  if (watched == DrawGrid->viewport() && event->type() == QEvent::MouseButtonPress) {
    const auto* mouse = static_cast<QMouseEvent*>(event);
    FPressInPhotoColumn = mouse->position().x() < JournalPhotoColumnWidth;
  }
  if (watched == DrawGrid->viewport() && event->spontaneous()) {
    // The operator's own pointer (Qt's made-up moves, sent when something changes under a pointer
    // at rest, are not spontaneous), by the time the window system stamped it.
    switch (event->type()) {
      case QEvent::MouseMove:
      case QEvent::MouseButtonPress:
      case QEvent::MouseButtonRelease:
      case QEvent::MouseButtonDblClick:
      case QEvent::Wheel:
        FPointerMoment.Note(static_cast<QInputEvent*>(event)->timestamp(), TickNow());
        break;
      default: break;
    }
  }
  return TEmbeddedForm::eventFilter(watched, event);
}
