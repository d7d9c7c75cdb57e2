/*
 * A test client of the scales server made of two Qt windows. TTestClientForm registers with the
 * server by posting protocol messages that carry Handle() in wParam. It receives state and axle
 * posts through its message window into OnMessage, polls the weight with a send once a second and
 * keeps a timestamped log. TVehicleForm, opened from the menu, collects reported axles into a
 * nine-row grid with derived speed and spacing, and Save appends them to the journal as
 * tab-separated lines. Its platform width and vehicle names persist in pelosrv_test.ini in the
 * given folder.
 */
#include "scales_server/TestClientForm.h"

#include "platform/PrivateFiles.h"
#include "platform/QtText.h"
#include "platform/UiPrompt.h"
#include "platform/Text1251.h"
#include "core/IniFile.h"
#include "scales_server/PropertiesForm.h"
#include "scales_server/ServerCore.h"

#include <QCloseEvent>
#include <QComboBox>
#include <QDateTime>
#include <QFile>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMenuBar>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QTableWidget>
#include <QTimer>
#include <QVBoxLayout>

#include <cstdio>
#include <fstream>

namespace pelo {

using platform::FromQString;
using platform::ToQString;

// Millimetres per millisecond equal metres per second, and times 3.6 that gives km/h; e.g. a 600
// mm platform crossed in 100 ms gives 6 m/s, 21.6 km/h. A zero T2 gives 0 instead of dividing by
// zero.
double AxleSpeed(int platformWidthMm, unsigned t2Ms) { return t2Ms ? platformWidthMm / static_cast<double>(t2Ms) * 3.6 : 0; }

int AxleSpacing(double previousSpeed, double speed, unsigned t1Ms) {
  // The mean of the two axle speeds in km/h, divided by 3.6, is mm per ms; times T1 in ms that
  // gives the distance in mm, rounded by adding 0.5. E.g. 21.6 and 18.0 km/h average 19.8, which
  // is 5.5 mm/ms, and with T1 = 80 ms that gives 440 mm.
  return static_cast<int>((previousSpeed + speed) / 2 / 3.6 * t1Ms + 0.5);
}

// ---- TVehicleForm ----

TVehicleForm::TVehicleForm(TTestClientForm& client, const std::string& folder)
    : QWidget(nullptr), FClient(client), FIniPath(folder + "pelosrv_test.ini") {
  setObjectName("VehicleForm");
  setWindowTitle(ToQString("Транспортное средство"));
  auto* g = new QGridLayout(this);
  g->addWidget(new QLabel(ToQString("ширина платформы, мм")), 0, 0);
  FWidthEdit = new QLineEdit;
  FWidthEdit->setObjectName("PlatformWidthEdit");
  g->addWidget(FWidthEdit, 0, 1);
  g->addWidget(new QLabel(ToQString("общий вес")), 1, 0);
  FWeightLbl = new QLabel;
  FWeightLbl->setObjectName("WeightLbl");
  g->addWidget(FWeightLbl, 1, 1);
  g->addWidget(new QLabel(ToQString("транспортное средство")), 2, 0);
  FVehicleCmbBox = new QComboBox;
  FVehicleCmbBox->setObjectName("VehicleCmbBox");
  FVehicleCmbBox->setEditable(true);
  g->addWidget(FVehicleCmbBox, 2, 1);
  g->addWidget(new QLabel(ToQString("примечение (скорость, км/ч)")), 3, 0);
  FRemEdit = new QLineEdit;
  FRemEdit->setObjectName("RemEdit");
  g->addWidget(FRemEdit, 3, 1);
  auto* dir = new QGroupBox(ToQString("движение ТС"));
  dir->setObjectName("DirRadioGroup");
  auto* dl = new QHBoxLayout(dir);
  auto* forward = new QRadioButton(ToQString("вперёд"));
  forward->setObjectName("ForwardItem");
  forward->setChecked(true);
  FBackward = new QRadioButton(ToQString("назад"));
  FBackward->setObjectName("BackwardItem");
  dl->addWidget(forward);
  dl->addWidget(FBackward);
  g->addWidget(dir, 4, 0);
  auto* sdir = new QGroupBox(ToQString("направление движения по весам"));
  sdir->setObjectName("ScalesDirRadioGroup");
  auto* sl = new QHBoxLayout(sdir);
  auto* d1 = new QRadioButton(ToQString("направление 1"));
  d1->setChecked(true);
  FDirection2 = new QRadioButton(ToQString("направление 2"));
  FDirection2->setObjectName("Direction2Item");
  sl->addWidget(d1);
  sl->addWidget(FDirection2);
  g->addWidget(sdir, 4, 1);
  // Nine rows, one per axle: AddAxle saves and clears the grid before a tenth.
  FGrid = new QTableWidget(9, 5);
  FGrid->setObjectName("AxesGrid");
  FGrid->setHorizontalHeaderLabels({ToQString("вес, кг"), ToQString("T1, мс"), ToQString("T2, мс"),
                                    ToQString("V, км/ч"), ToQString("L, мм")});
  g->addWidget(FGrid, 5, 0, 1, 2);
  auto* buttons = new QHBoxLayout;
  struct {
    const char* Text;
    const char* Name;
    std::function<void()> Action;
  } defs[] = {
      {"?", "HelpBtn",
       [this] {
         platform::Information(
             "Подсказка",
             "Колонки таблицы: \n\tT1 - время, после съезда предыдущей оси, мс\n\tT2 - время нахождения оси "
             "на платформе, мс\n\tV - скорость проезда (по данным наезда), км/ч\n\tL - межосевое "
             "расстояние, мм\n\nЗаписи сохраняются в текстовый журнал:\njournal.log в папке "
             "программы.\nТекст журнала предназначен для вставки в Excel.",
             this);
       }},
      {"сброс оси", "ResetAxleBtn", [this] { ResetAxle(); }},
      {"сброс", "ResetBtn", [this] { Reset(); }},
      {"сохранить", "SaveBtn", [this] { Save(); }},
  };
  for (auto& d : defs) {
    auto* b = new QPushButton(ToQString(d.Text));
    b->setObjectName(d.Name);
    connect(b, &QPushButton::clicked, this, d.Action);
    buttons->addWidget(b);
  }
  g->addLayout(buttons, 6, 0, 1, 2);

  // Reset fills every cell with an empty item, which Save relies on when it reads the cells' text.
  Reset();
  FWidthEdit->clear();
  FRemEdit->clear();
  FJournal.SetFileName(folder + "journal");
  FJournal.KeepCodePage1251();
  // The header's tab-separated columns match the order in which Save writes each axle's line.
  FJournal.Message("\t ТС \t ход ТС \t №оси \t напрвление \t примечание \t вес \t T1 \t T2 \t V \t L \t");
  TIniFile ini(FIniPath);
  FWidthEdit->setText(ToQString(ini.ReadString("config", "PlatformWidth", "")));
  // Vehicle names are read from keys 0 to 9 and the read stops at the first empty or missing one.
  for (int i = 0; i <= 9; ++i) {
    std::string name = ini.ReadString("vehicles", std::to_string(i), "");
    if (name.empty()) break;
    FVehicleCmbBox->addItem(ToQString(name));
  }
}

TVehicleForm::~TVehicleForm() {
  TIniFile ini(FIniPath);
  ini.WriteString("config", "PlatformWidth", FromQString(FWidthEdit->text()));
  // Every entry in the list is written back, including names that Save added this session.
  for (int i = 0; i < FVehicleCmbBox->count(); ++i)
    ini.WriteString("vehicles", std::to_string(i), FromQString(FVehicleCmbBox->itemText(i)));
  ini.UpdateFile();
}

void TVehicleForm::AddAxle(unsigned weight, unsigned t1, unsigned t2) {
  // The grid is full with nine axles, so those axles are written to the journal and the grid is
  // cleared before this one goes in row 0.
  if (FCount == 9) Save();
  FTotal += static_cast<int>(weight);
  bool ok = false;
  int width = FWidthEdit->text().toInt(&ok);
  // A width that is not a number counts as 0, giving speed 0 and spacing 0.
  if (!ok) width = 0;
  double v = AxleSpeed(width, t2);
  // The first axle has no previous one, so its spacing is 0; later ones use the speed stored for
  // the row above.
  int spacing = FCount > 0 ? AxleSpacing(FSpeeds[FCount - 1], v, t1) : 0;
  // Kept for the spacing of the next axle; ResetAxle leaves it, and the next AddAxle overwrites
  // the same slot.
  FSpeeds[FCount] = v;
  char speed[32];
  std::snprintf(speed, sizeof speed, "%.1f", v);
  const QString cells[5] = {QString::number(weight), QString::number(t1), QString::number(t2), speed,
                            QString::number(spacing)};
  for (int c = 0; c < 5; ++c) FGrid->setItem(FCount, c, new QTableWidgetItem(cells[c]));
  FWeightLbl->setText(QString::number(FTotal) + ToQString(" кг"));
  ++FCount;
}

void TVehicleForm::ResetAxle() {
  if (FCount == 0) return;
  --FCount;
  // The total is corrected from the weight shown in the removed row.
  if (auto* item = FGrid->item(FCount, 0)) FTotal -= item->text().toInt();
  for (int c = 0; c < 5; ++c) FGrid->setItem(FCount, c, new QTableWidgetItem(""));
  FWeightLbl->setText(QString::number(FTotal) + ToQString(" кг"));
}

void TVehicleForm::Reset() {
  // The server is told only when axles had been entered; clearing an empty grid sends nothing.
  if (FCount > 0) platform::SendMessage(FClient.Server(), WM_PELO_GET_PARAM, PARAM_CMD_AUX, 0);
  for (int r = 0; r < 9; ++r)
    for (int c = 0; c < 5; ++c) FGrid->setItem(r, c, new QTableWidgetItem(""));
  FCount = 0;
  FTotal = 0;
  FWeightLbl->clear();
}

void TVehicleForm::Save() {
  if (FCount == 0) return;
  // The vehicle's total goes to the client log before Reset clears it.
  FClient.AddLog("ТС " + std::to_string(FTotal) + " кг");
  std::string name = FromQString(FVehicleCmbBox->currentText());
  // A typed name not yet in the list is added, so the destructor stores it in the ini file.
  if (FVehicleCmbBox->findText(ToQString(name)) < 0) FVehicleCmbBox->addItem(ToQString(name));
  std::string width = FromQString(FWidthEdit->text());
  std::string remark = FromQString(FRemEdit->text());
  for (int i = 1; i <= FCount; ++i) {
    std::string line = "\t" + name;
    // Driven backwards, axles are numbered from the last: with three axles, row 1 is axle 3.
    line += FBackward->isChecked() ? "\tназад\t" + std::to_string(FCount - i + 1) : "\tвперёд\t" + std::to_string(i);
    line += FDirection2->isChecked() ? "\tнапр. 2\t" : "\tнапр. 1\t";
    line += remark + "\t";
    for (int c = 0; c < 5; ++c) line += FromQString(FGrid->item(i - 1, c)->text()) + "\t";
    line += width + "\t";
    FJournal.Message("%s", line.c_str());
  }
  // Clearing also sends PARAM_CMD_AUX, since FCount is still above 0 here.
  Reset();
}

// ---- TTestClientForm ----

TTestClientForm::TTestClientForm(platform::THandle server, const std::string& folder)
    : QWidget(nullptr), FServer(server), FFolder(folder) {
  setObjectName("TestClientForm");
  setWindowTitle(ToQString(std::string("Тестирование весов ") + VersionLabel()));
  // Messages posted or sent to this client's window reach OnMessage, whose return value is the
  // answer to a send.
  FWindow = std::make_unique<platform::TMsgWindow>(
      FDispatcher, [this](uint32_t m, uint32_t w, uint32_t l) { return OnMessage(m, w, l); });
  auto* layout = new QVBoxLayout(this);
  auto* menuBar = new QMenuBar(this);
  auto* menu = menuBar->addMenu(ToQString("Журнал"));
  auto* save = menu->addAction(ToQString("Сохранить"), this, [this] { SaveLog(); });
  save->setObjectName("LogSaveMI");
  auto* fix = menu->addAction(ToQString("Фисация веса"), this, [this] { FixWeight(); });
  fix->setObjectName("FixWeightMI");
  auto* vehicle = menu->addAction(ToQString("Транспортное средство"), this, [this] { OpenVehicleForm(); });
  vehicle->setObjectName("VehicleMI");
  layout->setMenuBar(menuBar);
  FStatusLbl = new QLabel;
  FStatusLbl->setObjectName("StatusLbl");
  layout->addWidget(FStatusLbl);
  FWeightLbl = new QLabel;
  FWeightLbl->setObjectName("WeightLbl");
  FWeightLbl->installEventFilter(this);
  layout->addWidget(FWeightLbl);
  auto* buttons = new QHBoxLayout;
  auto* connectBtn = new QPushButton(ToQString("подключить"));
  connectBtn->setObjectName("ConnectBtn");
  auto* disconnectBtn = new QPushButton(ToQString("отключить"));
  disconnectBtn->setObjectName("DisconnectBtn");
  auto* optionsBtn = new QPushButton(ToQString("настройки"));
  optionsBtn->setObjectName("OptionsBtn");
  buttons->addWidget(connectBtn);
  buttons->addWidget(disconnectBtn);
  buttons->addWidget(optionsBtn);
  layout->addLayout(buttons);
  FRegimeGroup = new QGroupBox(ToQString(" режим "));
  FRegimeGroup->setObjectName("RegimeRadioGroup");
  auto* rl = new QHBoxLayout(FRegimeGroup);
  FStaticItem = new QRadioButton(ToQString("статический"));
  FStaticItem->setObjectName("StaticItem");
  FDynamicItem = new QRadioButton(ToQString("динамический"));
  FDynamicItem->setObjectName("DynamicItem");
  rl->addWidget(FStaticItem);
  rl->addWidget(FDynamicItem);
  layout->addWidget(FRegimeGroup);
  FLogMemo = new QPlainTextEdit;
  FLogMemo->setObjectName("LogMemo");
  FLogMemo->setReadOnly(true);
  layout->addWidget(FLogMemo);
  FWeightTimer = new QTimer(this);
  FWeightTimer->setInterval(1000);
  // A send, so the reply is the server's GetWeight result; FLastWeight is what FixWeight logs.
  connect(FWeightTimer, &QTimer::timeout, this, [this] {
    FLastWeight = static_cast<int>(platform::SendMessage(FServer, WM_PELO_GET_WEIGHT, 0, 0));
    FWeightLbl->setText(QString::number(FLastWeight) + ToQString(" кг"));
  });
  connect(connectBtn, &QPushButton::clicked, this, [this] { platform::PostMessage(FServer, WM_PELO_CONNECT, Handle(), 0); });
  connect(disconnectBtn, &QPushButton::clicked, this,
          [this] { platform::PostMessage(FServer, WM_PELO_DISCONNECT, Handle(), 0); });
  connect(optionsBtn, &QPushButton::clicked, this, [this] { platform::PostMessage(FServer, WM_PELO_OPEN_GUI, 0, 0); });
  connect(FStaticItem, &QRadioButton::clicked, this, [this] { ChooseRegime(0); });
  connect(FDynamicItem, &QRadioButton::clicked, this, [this] { ChooseRegime(1); });
  // Starts in the disconnected look: timer stopped, regime group disabled, both regime buttons
  // hidden.
  OnState(SCALES_DISCONNECTED);
}

TTestClientForm::~TTestClientForm() {
  // A non-empty log is saved on destruction as well as from the menu.
  if (!FLogMemo->toPlainText().isEmpty()) SaveLog();
  // The vehicle form holds a reference to this form, so it is destroyed and writes its ini file
  // before the rest of this form goes.
  FVehicle.reset();
}

void TTestClientForm::AddLog(const std::string& text) {
  FLogMemo->appendPlainText(QTime::currentTime().toString("HH:mm:ss ") + ToQString(text));
}

void TTestClientForm::SaveLog() {
  // Into the program's folder beside journal.log, wherever the server was started from.
  std::string name = FFolder + FromQString(QDateTime::currentDateTime().toString("'log_'yyyy_MM_dd_HH_mm_ss'.txt'"));
  std::string text;
  // Every line, including the last, ends with a CR LF pair.
  for (const QString& line : FLogMemo->toPlainText().split('\n')) text += FromQString(line) + "\r\n";
  std::string error;
  // A failure is not raised: its text is added to the log memo.
  if (!platform::ReplacePrivateFileContents(name, text, error)) AddLog(error);
}

void TTestClientForm::FixWeight() {
  platform::SendMessage(FServer, WM_PELO_GET_PARAM, PARAM_CMD_FIX_WEIGHT, 0);
  // Logs the weight from the last poll, not a value read at this moment.
  AddLog(std::to_string(FLastWeight) + " кг");
}

bool TTestClientForm::eventFilter(QObject* watched, QEvent* e) {
  if (watched == FWeightLbl && e->type() == QEvent::MouseButtonDblClick) {
    FixWeight();
    // Returning true consumes the double-click so the label does not handle it.
    return true;
  }
  return QWidget::eventFilter(watched, e);
}

void TTestClientForm::OpenVehicleForm() {
  // Created once and reused; closing it only hides it.
  if (!FVehicle) FVehicle = std::make_unique<TVehicleForm>(*this, FFolder);
  FVehicle->show();
}

void TTestClientForm::showEvent(QShowEvent* e) {
  // Posted on every showing; the server treats a repeated login as the same client.
  platform::PostMessage(FServer, WM_PELO_LOGIN, Handle(), 0);
  QWidget::showEvent(e);
}

void TTestClientForm::closeEvent(QCloseEvent* e) {
  // After logout the server no longer sends to this client, even while its window exists.
  platform::PostMessage(FServer, WM_PELO_LOGOUT, Handle(), 0);
  e->accept();   // hidden, kept for the next opening
}

void TTestClientForm::ChooseRegime(int regime) {
  platform::PostMessage(FServer, WM_PELO_CHANGE_REGIME, Handle(), static_cast<uint32_t>(regime));
  // Only static mode polls the weight; in dynamic mode weights arrive with the axle reports.
  if (regime == 0) FWeightTimer->start();
  else FWeightTimer->stop();
  FWeightLbl->clear();
}

void TTestClientForm::OnState(int state) {
  FWeightLbl->clear();
  if (state == SCALES_CONNECTED) {
    FStatusLbl->setText(ToQString("весы подключены"));
    FWeightTimer->start();
    // Sends, so the server answers before the buttons are laid out; only supported regimes are
    // shown.
    bool canStatic = platform::SendMessage(FServer, WM_PELO_GET_PARAM, PARAM_CAN_STATIC, 0) != 0;
    bool canDynamic = platform::SendMessage(FServer, WM_PELO_GET_PARAM, PARAM_CAN_DYNAMIC, 0) != 0;
    FStaticItem->setVisible(canStatic);
    FDynamicItem->setVisible(canDynamic);
    FRegimeGroup->setEnabled(true);
    // Static is preferred when both are available; with neither, no regime is chosen or sent.
    QRadioButton* first = canStatic ? FStaticItem : canDynamic ? FDynamicItem : nullptr;
    if (first) {
      first->setChecked(true);
      ChooseRegime(first == FStaticItem ? 0 : 1);
    }
    return;
  }
  FStatusLbl->setText(ToQString(state == SCALES_CONNECTING ? "подключение..." : "весы отключены"));
  FWeightTimer->stop();
  FRegimeGroup->setEnabled(false);
  for (auto* item : {FStaticItem, FDynamicItem}) {
    // A checked auto-exclusive radio button cannot be unchecked on its own, so exclusivity is
    // dropped around setChecked(false).
    item->setAutoExclusive(false);
    item->setChecked(false);
    item->setAutoExclusive(true);
    // The buttons stay visible while connecting and are hidden only when fully disconnected.
    if (state == SCALES_DISCONNECTED) item->setVisible(false);
  }
}

uint32_t TTestClientForm::OnMessage(uint32_t msg, uint32_t wParam, uint32_t lParam) {
  if (msg == WM_PELO_STATE) {
    OnState(static_cast<int>(wParam));
  } else if (msg == WM_PELO_AXLE) {
    const TAxleReport axle = UnpackAxle(wParam, lParam);
    const unsigned weight = axle.Weight, t2 = axle.T2, t1 = axle.T1;
    static const char* const kMarks[] = {"---", "-->", "<--", ""};
    // The mark is looked up by the reported direction; the times are shown as T2 first, then T1.
    AddLog(std::string(kMarks[axle.Direction]) + " ось " + std::to_string(weight) + " кг [ " + std::to_string(t2) +
           " мс, " + std::to_string(t1) + " мс ]");
    FWeightLbl->setText(QString::number(weight) + ToQString(" кг"));
    // Axles reach the grid only while the vehicle form exists.
    if (FVehicle) FVehicle->AddAxle(weight, t1, t2);
  }
  // Posts need no answer, so every message is answered with 0.
  return 0;
}

}  // namespace pelo
