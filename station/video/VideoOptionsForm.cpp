// The video window's two option pages (see the header).
#include "station/video/VideoOptionsForm.h"

#include <QCheckBox>
#include <QCloseEvent>
#include <QComboBox>
#include <QFrame>
#include <QGridLayout>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QPushButton>
#include <QStyleOptionSlider>
#include <QTabBar>
#include <QVBoxLayout>

#include "core/Options.h"
#include "core/StringTools.h"
#include "core/shell/options/OptionsRegistry.h"
#include "platform/QtText.h"
#include "station/video/VideoForm.h"
#include "station/ocr/RossiPotok6.h"

namespace {

// Sections of the shared ini: the video page writes only under "video", the plate page only under
// "Ocr", and the whole of the latter decides the plate page's Tag.
constexpr const char* VideoSection = "video";
constexpr const char* OcrSection = "Ocr";
// Track bar values are milliseconds from the first axle's moment: plus or minus 10 s, a tick each
// second, arrow keys moving 100 ms and page keys a full second.
constexpr int TrackMin = -10000, TrackMax = 10000, TrackTick = 1000;
// Tab indices; while the built-in unit is chosen the dynamic tab is removed, so 0 is then the only
// index.
constexpr int StaticTab = 0, DynamicTab = 1;

QString Q(const char* text1251) { return platform::ToQString(text1251); }
std::string S(const QString& text) { return platform::FromQString(text); }

// With no ini the list is empty; FormCreate keeps it as the snapshot that FormClose compares
// against.
std::vector<std::pair<std::string, std::string>> OcrSectionValues() {
  return IniFile ? IniFile->ReadSectionValues(OcrSection) : std::vector<std::pair<std::string, std::string>>{};
}

// A page only looked at writes nothing: a value goes to the ini only where it differs from what
// the ini gives for its key (the stored value, or the default the page showed in its place).
void WriteChanged(const char* section, const char* key, const std::string& value, const char* defaultValue) {
  // E.g. no OcrTime key and the page showed "250": ReadString gives "250", equal to the edit's
  // text, so nothing is written.
  if (IniFile->ReadString(section, key, defaultValue) != value) IniFile->WriteString(section, key, value);
}
void WriteChanged(const char* section, const char* key, int value, int defaultValue) {
  if (IniFile->ReadInteger(section, key, defaultValue) != value) IniFile->WriteInteger(section, key, value);
}
void WriteChanged(const char* section, const char* key, bool value, bool defaultValue) {
  if (IniFile->ReadBool(section, key, defaultValue) != value) IniFile->WriteBool(section, key, value);
}

}  // namespace

// ---- "Видео" ----

TVideoOptionsForm::TVideoOptionsForm(QWidget* parent) : QWidget(parent) {
  setObjectName("VideoOptionsForm");
  OptionsGroupBox = new QGroupBox(Q(" Опции "), this);
  OptionsGroupBox->setObjectName("OptionsGroupBox");
  CamRouterCheckBox = new QCheckBox(Q("Видеопереключатель"), OptionsGroupBox);
  CamRouterCheckBox->setObjectName("CamRouterCheckBox");
  SwitchDelayLabel = new QLabel(Q("Время переключения между камерами, мс"), OptionsGroupBox);
  SwitchDelayLabel->setObjectName("SwitchDelayLabel");
  SwitchDelayEdit = new QLineEdit(OptionsGroupBox);
  SwitchDelayEdit->setObjectName("SwitchDelayEdit");
  CameraDelayLabel = new QLabel(Q("Задержка камеры, мс"), OptionsGroupBox);
  CameraDelayLabel->setObjectName("CameraDelayLabel");
  CameraDelayEdit = new QLineEdit(OptionsGroupBox);
  CameraDelayEdit->setObjectName("CameraDelayEdit");
  auto* options = new QGridLayout(OptionsGroupBox);
  options->addWidget(CamRouterCheckBox, 0, 0, 1, 2);
  options->addWidget(SwitchDelayLabel, 1, 0);
  options->addWidget(SwitchDelayEdit, 1, 1);
  options->addWidget(CameraDelayLabel, 2, 0);
  options->addWidget(CameraDelayEdit, 2, 1);

  FrameHostGroupBox = new QGroupBox(Q(" Сервер видеозахвата "), this);
  FrameHostGroupBox->setObjectName("FrameHostGroupBox");
  VideoServerOptionsBtn = new QPushButton(Q("Настройка сервера видеозахвата"), FrameHostGroupBox);
  VideoServerOptionsBtn->setObjectName("VideoServerOptionsBtn");
  auto* server = new QVBoxLayout(FrameHostGroupBox);
  server->addWidget(VideoServerOptionsBtn);
  // The button only forwards to the video window; while none exists a click does nothing.
  connect(VideoServerOptionsBtn, &QPushButton::clicked, this, &TVideoOptionsForm::VideoServerOptionsBtnClick);

  auto* layout = new QVBoxLayout(this);
  layout->addWidget(OptionsGroupBox);
  layout->addWidget(FrameHostGroupBox);
  layout->addStretch();
  // The page is shown as soon as the dialog makes it; its settings are read here so that a page
  // closed before it was ever painted still writes what is stored.
  FormShow();
}

// With no ini the widgets keep their blank state and FormClose writes nothing either. The defaults
// read here ("500", "", false) must match FormClose's, or a page only opened and closed would
// write them.
void TVideoOptionsForm::FormShow() {
  if (!IniFile) return;
  CamRouterCheckBox->setChecked(IniFile->ReadBool(VideoSection, "UseCamRouter", false));
  SwitchDelayEdit->setText(Q(IniFile->ReadString(VideoSection, "SwitchDelay", "500").c_str()));
  CameraDelayEdit->setText(Q(IniFile->ReadString(VideoSection, "CameraDelay", "").c_str()));
}

// Settings are written before the base handler lets the close go on.
void TVideoOptionsForm::closeEvent(QCloseEvent* event) {
  FormClose();
  QWidget::closeEvent(event);
}

void TVideoOptionsForm::FormClose() {
  if (!IniFile) return;
  // Texts are stored as typed; the video window reads one that is no number as its default.
  // (the two delays together, once either differs from the ini's).
  const std::string switchDelay = S(SwitchDelayEdit->text()), cameraDelay = S(CameraDelayEdit->text());
  // E.g. neither key stored and the camera delay typed as "40": the second test differs, so both
  // are written, the switch delay as its shown default "500".
  if (IniFile->ReadString(VideoSection, "SwitchDelay", "500") != switchDelay ||
      IniFile->ReadString(VideoSection, "CameraDelay", "") != cameraDelay) {
    IniFile->WriteString(VideoSection, "SwitchDelay", switchDelay);
    IniFile->WriteString(VideoSection, "CameraDelay", cameraDelay);
  }
  // The switch library is loaded only when the video window is made.
  if (CamRouterCheckBox->isChecked() != IniFile->ReadBool(VideoSection, "UseCamRouter", false)) {
    IniFile->WriteBool(VideoSection, "UseCamRouter", CamRouterCheckBox->isChecked());
    // Only the switch sets Tag; the delays are left to the video window's reload below.
    Tag = 1;
  }
  // With no video window made yet, the settings are only stored.
  if (VideoForm) VideoForm->LoadSettings();
}

void TVideoOptionsForm::VideoServerOptionsBtnClick() {
  if (VideoForm) VideoForm->ShowServerSettings();
}

// ---- the track bar ----

void TTrackBar::SetSelection(int start, int end) {
  // No order is enforced between the two ends; paintEvent draws an inverted pair as a strip no
  // wider than its start.
  FSelStart = start;
  FSelEnd = end;
  update();
}

void TTrackBar::paintEvent(QPaintEvent* event) {
  // The base slider is painted first so the strip lies over its groove.
  QSlider::paintEvent(event);
  QStyleOptionSlider option;
  initStyleOption(&option);
  const QRect groove = style()->subControlRect(QStyle::CC_Slider, &option, QStyle::SC_SliderGroove, this);
  const QRect handle = style()->subControlRect(QStyle::CC_Slider, &option, QStyle::SC_SliderHandle, this);
  // The handle's centre travels the groove width less one handle width, offset by half a handle;
  // e.g. groove from x 0 and 220 wide, handle 20: span 200, and value 0 of the range -10000 to
  // 10000 maps to 10 + 100 = 110.
  const int span = groove.width() - handle.width();
  auto xOf = [&](int value) {
    return groove.left() + handle.width() / 2 +
           QStyle::sliderPositionFromValue(minimum(), maximum(), value, span, option.upsideDown);
  };
  QPainter p(this);
  const int y = groove.center().y();
  const int x0 = xOf(FSelStart), x1 = xOf(FSelEnd);
  // A 5-pixel-high strip (y-2 to y+2, both corners included) in the highlight colour between the
  // two ends.
  p.fillRect(QRect(QPoint(x0, y - 2), QPoint(std::max(x0, x1), y + 2)), palette().highlight());
}

// ---- "Распознавание номеров" ----

TOcrOptionsForm::TOcrOptionsForm(QWidget* parent) : QWidget(parent) {
  setObjectName("OcrOptionsForm");
  auto named = [](QWidget* w, const char* name) {
    w->setObjectName(name);
    return w;
  };
  EnabledCheckBox = new QCheckBox(Q("Распознавание регистрационных номеров ТС"), this);
  named(EnabledCheckBox, "EnabledCheckBox");
  UnitLabel = new QLabel(Q("Модуль"), this);
  named(UnitLabel, "UnitLabel");
  UnitComboBox = new QComboBox(this);
  named(UnitComboBox, "UnitComboBox");
  CameraLabel = new QLabel(Q("Камера"), this);
  named(CameraLabel, "CameraLabel");
  CameraComboBox = new QComboBox(this);
  named(CameraComboBox, "CameraComboBox");
  CameraComboBox->addItems({"1", "2"});
  OcrTimeLabel = new QLabel(Q("Время распознавания, мс"), this);
  named(OcrTimeLabel, "OcrTimeLabel");
  OcrTimeEdit = new QLineEdit(this);
  named(OcrTimeEdit, "OcrTimeEdit");
  OcrTimespanTabControl = new QTabBar(this);
  named(OcrTimespanTabControl, "OcrTimespanTabControl");
  OcrTimespanTabControl->addTab(Q("Статика"));
  OcrTimespanTabControl->addTab(Q("Динамика"));
  // Begin's ticks are below, End's above; in the grid End sits above the zero mark and Begin below
  // it, so both tick rows face the mark.
  BeginTimeShiftTrackBar = new TTrackBar(this);
  named(BeginTimeShiftTrackBar, "BeginTimeShiftTrackBar");
  BeginTimeShiftTrackBar->setTickPosition(QSlider::TicksBelow);
  EndTimeShiftTrackBar = new TTrackBar(this);
  named(EndTimeShiftTrackBar, "EndTimeShiftTrackBar");
  EndTimeShiftTrackBar->setTickPosition(QSlider::TicksAbove);
  for (TTrackBar* bar : {BeginTimeShiftTrackBar, EndTimeShiftTrackBar}) {
    // Both bars share one range so their values compare directly in the push handlers.
    bar->setRange(TrackMin, TrackMax);
    bar->setTickInterval(TrackTick);
    bar->setSingleStep(100);
    bar->setPageStep(TrackTick);
  }
  TimeRangeLabel = new QLabel(this);
  named(TimeRangeLabel, "TimeRangeLabel");
  TimeRangeLabel->setAlignment(Qt::AlignCenter);
  ZeroShape = new QFrame(this);
  named(ZeroShape, "ZeroShape");
  ZeroShape->setFrameShape(QFrame::VLine);
  ZeroShape->setFixedHeight(16);
  ZeroLabel = new QLabel(Q("Момент фиксации первой оси"), this);
  named(ZeroLabel, "ZeroLabel");
  ZeroLabel->setAlignment(Qt::AlignCenter);

  auto* layout = new QGridLayout(this);
  layout->addWidget(EnabledCheckBox, 0, 0, 1, 2);
  layout->addWidget(UnitLabel, 1, 0);
  layout->addWidget(UnitComboBox, 1, 1);
  layout->addWidget(CameraLabel, 2, 0);
  layout->addWidget(CameraComboBox, 2, 1);
  layout->addWidget(OcrTimeLabel, 3, 0);
  layout->addWidget(OcrTimeEdit, 3, 1);
  layout->addWidget(OcrTimespanTabControl, 4, 0, 1, 2);
  layout->addWidget(TimeRangeLabel, 5, 0, 1, 2);
  layout->addWidget(EndTimeShiftTrackBar, 6, 0, 1, 2);
  layout->addWidget(ZeroShape, 7, 0, 1, 2, Qt::AlignHCenter);
  layout->addWidget(BeginTimeShiftTrackBar, 8, 0, 1, 2);
  layout->addWidget(ZeroLabel, 9, 0, 1, 2);
  layout->setColumnStretch(1, 1);
  layout->setRowStretch(10, 1);

  connect(BeginTimeShiftTrackBar, &QSlider::valueChanged, this, &TOcrOptionsForm::BeginTimeShiftTrackBarChange);
  connect(EndTimeShiftTrackBar, &QSlider::valueChanged, this, &TOcrOptionsForm::EndTimeShiftTrackBarChange);
  // Connected before FormCreate: setting the stored Enabled there runs UpdateControls at once.
  connect(EnabledCheckBox, &QCheckBox::toggled, this, &TOcrOptionsForm::EnabledCheckBoxClick);
  // The track bar signals are already connected, but LoadTabWindow blocks them while it sets the
  // stored window.
  FormCreate();
  // Connected only after FormCreate, so filling the list and setting the stored unit call no
  // handler; FormCreate ends with its own UpdateControls instead.
  connect(UnitComboBox, &QComboBox::currentIndexChanged, this, &TOcrOptionsForm::UnitComboBoxChange);
  connect(OcrTimespanTabControl, &QTabBar::currentChanged, this, [this] {
    // Tab changes made by UpdateControls itself (removing the dynamic tab, forcing the static one)
    // neither save nor load.
    if (FSwitching) return;
    // Saving must come first: SaveTabWindow keys by FShownTab, still the tab being left; the other
    // order would write the old bars under the new tab's keys.
    OcrTimespanTabControlChanging();
    OcrTimespanTabControlChange();
  });
}

void TOcrOptionsForm::FormCreate() {
  // Taken before anything on the page can write, so FormClose sees every change made while it was
  // open.
  FInitialValues = OcrSectionValues();
  UnitComboBox->addItem(Q("Встроенный"));
  UnitComboBox->addItem(Q("ПО \"ПОТОК\" User.dll"));
  {
    // The helper goes out of scope at the block's end; a third item is offered only if the library
    // loads from the program folder.
    TRossiPotok6Helper probe;  // loaded only to learn whether the unit can be offered
    if (probe.Load(Options.ExeDir)) UnitComboBox->addItem(Q("ПО \"ПОТОК-6\" SDK"));
  }
  if (IniFile) {
    EnabledCheckBox->setChecked(IniFile->ReadBool(OcrSection, "Enabled", false));
    const int unit = IniFile->ReadInteger(OcrSection, "Unit", 0);
    // An out-of-range stored unit shows no item: e.g. Unit=2 while the library did not load leaves
    // two items and index -1.
    UnitComboBox->setCurrentIndex(unit >= 0 && unit < UnitComboBox->count() ? unit : -1);
    // The stored camera is the item index, so the default 1 selects the second item, "2".
    const int camera = IniFile->ReadInteger(OcrSection, "Camera", 1);
    CameraComboBox->setCurrentIndex(camera >= 0 && camera < CameraComboBox->count() ? camera : -1);
    OcrTimeEdit->setText(Q(IniFile->ReadString(OcrSection, "OcrTime", "250").c_str()));
  }
  // 0 at creation, so the static window is loaded first.
  FShownTab = OcrTimespanTabControl->currentIndex();
  LoadTabWindow();
  UpdateControls();
}

// Keys are e.g. "StaticTimespanBegin" or "DynamicTimespanEnd"; FShownTab, not the tab bar's index,
// decides, so a save during a switch uses the tab being left.
std::string TOcrOptionsForm::TabKey() const { return FShownTab == DynamicTab ? "Dynamic" : "Static"; }

void TOcrOptionsForm::LoadTabWindow() {
  const bool dynamic = FShownTab == DynamicTab;
  // Defaults: the window begins at -1000 ms on both tabs and ends at 3000 ms static, 1000 ms
  // dynamic; SaveTabWindow uses the same ones, so an untouched default window is not written.
  const int begin = IniFile ? IniFile->ReadInteger(OcrSection, TabKey() + "TimespanBegin", -1000) : -1000;
  const int end = IniFile ? IniFile->ReadInteger(OcrSection, TabKey() + "TimespanEnd", dynamic ? 1000 : 3000)
                          : (dynamic ? 1000 : 3000);
  // Set without the mutual push: a stored window is shown as it is.
  const QSignalBlocker b1(BeginTimeShiftTrackBar), b2(EndTimeShiftTrackBar);
  BeginTimeShiftTrackBar->setValue(begin);
  EndTimeShiftTrackBar->setValue(end);
  // Called here because the blocked signals ran neither push handler nor ShowRange.
  ShowRange();
}

void TOcrOptionsForm::SaveTabWindow() {
  if (!IniFile) return;
  // The window is one setting: both ends are written when either differs from the ini's.
  const std::string begin = TabKey() + "TimespanBegin", end = TabKey() + "TimespanEnd";
  const int beginValue = BeginTimeShiftTrackBar->value(), endValue = EndTimeShiftTrackBar->value();
  // E.g. static tab, nothing stored, bars at -1000 and 3000: both reads equal the defaults, so
  // nothing is written.
  if (IniFile->ReadInteger(OcrSection, begin, -1000) == beginValue &&
      IniFile->ReadInteger(OcrSection, end, FShownTab == DynamicTab ? 1000 : 3000) == endValue)
    return;
  IniFile->WriteInteger(OcrSection, begin, beginValue);
  IniFile->WriteInteger(OcrSection, end, endValue);
}

void TOcrOptionsForm::ShowRange() {
  const int begin = BeginTimeShiftTrackBar->value(), end = EndTimeShiftTrackBar->value();
  // Both bars carry the same selection, so the window is highlighted on each.
  BeginTimeShiftTrackBar->SetSelection(begin, end);
  EndTimeShiftTrackBar->SetSelection(begin, end);
  // E.g. begin -1000 and end 3000 give "(-1.0; +3.0)".
  TimeRangeLabel->setText(Q(StringTools::Format("Временной диапазон привязки (%3.1f; +%3.1f), секунды",
                                                begin * 0.001, end * 0.001)
                                .c_str()));
}

void TOcrOptionsForm::BeginTimeShiftTrackBarChange() {
  // E.g. begin dragged to 4000 with end at 3000: end moves to 4000. That setValue calls
  // EndTimeShiftTrackBarChange, which finds the two equal and only repaints, so the handlers never
  // loop.
  if (EndTimeShiftTrackBar->value() < BeginTimeShiftTrackBar->value())
    EndTimeShiftTrackBar->setValue(BeginTimeShiftTrackBar->value());
  ShowRange();
}

void TOcrOptionsForm::EndTimeShiftTrackBarChange() {
  // Mirror of the begin handler: an end dragged below begin pulls begin down with it.
  if (EndTimeShiftTrackBar->value() < BeginTimeShiftTrackBar->value())
    BeginTimeShiftTrackBar->setValue(EndTimeShiftTrackBar->value());
  ShowRange();
}

void TOcrOptionsForm::OcrTimespanTabControlChanging() { SaveTabWindow(); }

void TOcrOptionsForm::OcrTimespanTabControlChange() {
  FShownTab = OcrTimespanTabControl->currentIndex();
  LoadTabWindow();
}

void TOcrOptionsForm::EnabledCheckBoxClick() { UpdateControls(); }
void TOcrOptionsForm::UnitComboBoxChange() { UpdateControls(); }

// The built-in unit reads only in the static cycle, so it offers only the static window.
void TOcrOptionsForm::UpdateControls() {
  const bool e = EnabledCheckBox->isChecked();
  // Index -1 (a stored unit not offered) counts as not built-in, so the dynamic tab stays.
  const bool b = UnitComboBox->currentIndex() == 0;
  // ZeroShape is not in the list and stays enabled.
  for (QWidget* w : std::initializer_list<QWidget*>{UnitLabel, UnitComboBox, CameraLabel, CameraComboBox,
                                                    OcrTimespanTabControl, BeginTimeShiftTrackBar,
                                                    EndTimeShiftTrackBar, TimeRangeLabel, ZeroLabel})
    w->setEnabled(e);
  OcrTimeEdit->setEnabled(e && b);
  OcrTimeLabel->setEnabled(e && b);
  // removeTab and setCurrentIndex emit currentChanged; the flag keeps the tab handler from saving
  // or loading in between.
  FSwitching = true;
  // The count tests make repeated calls harmless: the dynamic tab is removed, or added back, only
  // once.
  if (b && OcrTimespanTabControl->count() == 2) {
    if (OcrTimespanTabControl->currentIndex() == DynamicTab) {
      OcrTimespanTabControl->setCurrentIndex(StaticTab);
      FShownTab = StaticTab;
      // FShownTab is set before loading so the bars show the window stored under the static keys.
      LoadTabWindow();
    }
    OcrTimespanTabControl->removeTab(DynamicTab);
  } else if (!b && OcrTimespanTabControl->count() == 1) {
    // Added back at the end, so it takes index 1 again, DynamicTab.
    OcrTimespanTabControl->addTab(Q("Динамика"));
  }
  FSwitching = false;
}

void TOcrOptionsForm::closeEvent(QCloseEvent* event) {
  FormClose();
  QWidget::closeEvent(event);
}

void TOcrOptionsForm::FormClose() {
  if (!IniFile) return;
  // Each WriteChanged passes the same default its reader in FormCreate used.
  WriteChanged(OcrSection, "Enabled", EnabledCheckBox->isChecked(), false);
  // A stored unit or camera the page could not offer (unit 2 while its library cannot be
  // loaded) shows no item; unless the operator chose one, the stored choice stays for when the
  // library is back.
  if (UnitComboBox->currentIndex() >= 0) WriteChanged(OcrSection, "Unit", UnitComboBox->currentIndex(), 0);
  if (CameraComboBox->currentIndex() >= 0) WriteChanged(OcrSection, "Camera", CameraComboBox->currentIndex(), 1);
  // Stored as typed, like the video page's delays.
  WriteChanged(OcrSection, "OcrTime", S(OcrTimeEdit->text()), "250");
  // Writes only the window of the tab shown now; the other tab's was saved when the operator left
  // it.
  SaveTabWindow();
  if (VideoForm) VideoForm->LoadSettings();
  // Any difference in [Ocr] from the snapshot taken at creation sets Tag, unlike the video page,
  // where only the switch does.
  if (OcrSectionValues() != FInitialValues) Tag = 1;
}

// Factories handed to the options dialog; each returns a new page with no parent.
QWidget* CreateVideoOptionsForm() { return new TVideoOptionsForm; }
QWidget* CreateOcrOptionsForm() { return new TOcrOptionsForm; }

void RegisterVideoOptionsPages() {
  RegisterOptionsWindow(VideoOptionsCaption, CreateVideoOptionsForm);
  RegisterOptionsWindow(OcrOptionsCaption, CreateOcrOptionsForm);
}
