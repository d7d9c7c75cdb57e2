// The traffic-light window and its option page (see the header).
#include "station/video/SvetoforForm.h"

#include <QCheckBox>
#include <QCloseEvent>
#include <QGridLayout>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QSpinBox>
#include <QTimer>

#include <algorithm>
#include <cmath>

#include "core/Options.h"
#include "core/shell/options/OptionsRegistry.h"
#include "platform/QtText.h"

namespace {

// The window and the option page keep all four settings under this one ini section; the three
// state numbers are what is sent to the library and what it answers.
constexpr const char* Section = "svetofor";
constexpr int StateOff = 0, StateRed = 1, StateGreen = 3;
const QColor DarkRed(96, 0, 0);
const QColor DarkGreen(0, 64, 0);

// It also bounds the timers: 1000 s times 1000 is 1,000,000 ms, well inside an int.
constexpr int MaxIntervalSeconds = 1000;  // the option page's range, 0 to this

// Without an ini file every switch reads off, so neither automatic step ever starts.
bool ReadBool(const char* key) { return IniFile && IniFile->ReadBool(Section, key, false); }
// A missing key, and a value that is no number, read 0 (the ini reader logs the latter with the
// value in force): no automatic change of the light that nobody chose.
int ReadInt(const char* key) { return IniFile ? IniFile->ReadInteger(Section, key, 0) : 0; }
// The window and the option page both read the green interval through this one function, so they
// read the same key.
int ReadGreenInterval() { return ReadInt("AutoTurnOffInterval"); }
// An interval in seconds, held to the option page's range: a hand-edited value beyond it would
// overflow the timer's milliseconds.
int InRange(int seconds) { return std::clamp(seconds, 0, MaxIntervalSeconds); }

}  // namespace

// Both timers are single-shot children of the window: each start gives one timeout, and starting
// one that is already running replaces its pending wait.
TSvetoforForm::TSvetoforForm(QWidget* parent) : QWidget(parent) {
  setObjectName("SvetoforForm");
  setWindowTitle(platform::ToQString("Светофор"));
  resize(146, 171);
  // FormPaint fills every pixel of the back buffer, so Qt need not erase the background first.
  setAttribute(Qt::WA_OpaquePaintEvent);
  AutoTurnOnTimer = new QTimer(this);
  AutoTurnOnTimer->setSingleShot(true);
  AutoTurnOnTimer->setTimerType(Qt::PreciseTimer);
  connect(AutoTurnOnTimer, &QTimer::timeout, this, &TSvetoforForm::AutoTurnOnTimerTimer);
  AutoTurnOffTimer = new QTimer(this);
  AutoTurnOffTimer->setSingleShot(true);
  AutoTurnOffTimer->setTimerType(Qt::PreciseTimer);
  connect(AutoTurnOffTimer, &QTimer::timeout, this, &TSvetoforForm::AutoTurnOffTimerTimer);
  RegisterOptionsWindow(SvetoforOptionsCaption, CreateSvetoforOptionsForm);
  FormCreate();
}

TSvetoforForm::~TSvetoforForm() { FormDestroy(); }

// No state is sent here: the library opens the adapter when it is loaded.
void TSvetoforForm::FormCreate() {
  // The buffer is remade at each resize and again in FormPaint whenever its size no longer
  // matches.
  FBackBuffer = QImage(size(), QImage::Format_RGB32);
  FState = StateOff;
  // Without the library or its export FSetState stays null: clicks, timers and the destructor then
  // leave the light alone, and the window only paints the lamps dark.
  FLibrary = platform::TModule::Open(Options.ExeDir, "svetofor.dll");
  if (FLibrary) FSetState = FLibrary->Function<int(int)>(SvetoforSetStateExport);
}

void TSvetoforForm::FormDestroy() {
  // The light is darkened while the library is still loaded; the pointer is cleared before the
  // module goes because it points into it.
  if (FSetState) FSetState(StateOff);
  FSetState = nullptr;
  FLibrary.reset();
}

void TSvetoforForm::SetState(int state) {
  if (!FSetState) return;
  // The lamps follow the library's answer, not the state asked for.
  FState = FSetState(state);
  update();
}

void TSvetoforForm::mousePressEvent(QMouseEvent* event) {
  const QPoint p = event->position().toPoint();
  FormMouseDown(event->button(), p.x(), p.y());
}

void TSvetoforForm::FormMouseDown(Qt::MouseButton button, int x, int y) {
  if (!FSetState) return;
  const int hw = width() / 2, hh = height() / 2;
  int wanted;
  if (hh < hw)
    wanted = x < hw ? StateRed : StateGreen;  // lamps side by side
  else
    wanted = y < hh ? StateRed : StateGreen;  // one above the other
  // The right button darkens the light wherever it is pressed, overriding the half chosen above.
  if (button == Qt::RightButton) wanted = StateOff;
  SetState(wanted);
}

void TSvetoforForm::resizeEvent(QResizeEvent* event) {
  FBackBuffer = QImage(size(), QImage::Format_RGB32);
  QWidget::resizeEvent(event);
  update();
}

void TSvetoforForm::paintEvent(QPaintEvent*) {
  FormPaint();
  QPainter(this).drawImage(0, 0, FBackBuffer);
}

void TSvetoforForm::FormPaint() {
  const int w = width(), h = height();
  // This covers a paint that comes before resizeEvent has remade the buffer.
  if (FBackBuffer.size() != size()) FBackBuffer = QImage(size(), QImage::Format_RGB32);
  if (w <= 0 || h <= 0) return;
  FBackBuffer.fill(Qt::white);
  QPainter p(&FBackBuffer);
  const bool wide = w > h;
  const QRect halves[2] = {wide ? QRect(0, 0, w / 2, h) : QRect(0, 0, w, h / 2),
                           wide ? QRect(w / 2, 0, w - w / 2, h) : QRect(0, h / 2, w, h - h / 2)};
  p.setPen(QPen(Qt::gray, 1));
  p.setBrush(Qt::gray);
  for (const QRect& r : halves) p.drawRect(r.adjusted(0, 0, -1, -1));
  const QColor colours[2] = {FState == StateRed ? QColor(Qt::red) : DarkRed,
                             FState == StateGreen ? QColor(Qt::green) : DarkGreen};  // clLime
  p.setRenderHint(QPainter::Antialiasing);
  p.setPen(QPen(Qt::black, 3));
  for (int i = 0; i < 2; ++i) {
    const QRect& r = halves[i];
    // The lamp's diameter is the smaller of its half's length along the split and the window's
    // other side. For example, at 146 by 171 the halves are 146 by 85 and 146 by 86, so d is 85
    // and each circle is 81 across, inset 2 px for the 3 px pen.
    const int d = std::min(wide ? r.width() : r.height(), wide ? h : w);
    p.setBrush(colours[i]);
    p.drawEllipse(QRect(r.center().x() - d / 2 + 2, r.center().y() - d / 2 + 2, d - 4, d - 4));
  }
}

void TSvetoforForm::AutoTurnOn(TDateTime vehicleTime) {
  if (!ReadBool("AutoTurnOn")) return;
  const int interval = InRange(ReadInt("AutoTurnOnInterval"));
  if (interval < 1) return;
  // The vehicle's time is a local wall time: after the clocks went back it may lie ahead of
  // now, which must not hold the red back beyond the interval.
  const double elapsed = std::max(0.0, (Now() - vehicleTime) * 24 * 60 * 60);
  // The cast truncates the remaining seconds. For example, with an interval of 10 s and the
  // vehicle 3.4 s ago, 6.6 becomes 6 and red comes after 6000 ms.
  const long long rest = static_cast<long long>(interval - elapsed);
  // Once the interval has already passed, red still comes through the timer, 1 ms later.
  AutoTurnOnTimer->start(rest > 0 ? static_cast<int>(rest * 1000) : 1);
}

void TSvetoforForm::AutoTurnOnTimerTimer() {
  AutoTurnOnTimer->stop();
  SetState(StateRed);
  // The wait for green starts when red comes, not at the vehicle; when it is off or 0, red stays
  // until a click.
  if (const int interval = InRange(ReadGreenInterval()); ReadBool("AutoTurnOff") && interval > 0)
    AutoTurnOffTimer->start(interval * 1000);
}

// The prohibiting signal goes off by showing green, not dark.
void TSvetoforForm::AutoTurnOffTimerTimer() {
  AutoTurnOffTimer->stop();
  SetState(StateGreen);
}

// ---- the option page ----

TSvetoforOptionsForm::TSvetoforOptionsForm(QWidget* parent) : QWidget(parent) {
  setObjectName("SvetoforOptionsForm");
  // Each spin box's name is the prefix plus "IntervalUpDown", for example
  // AutoTurnOnIntervalUpDown, and its range is the same one InRange holds the window to.
  auto make = [this](const char* name, QSpinBox*& upDown, QLabel*& label, const char* labelText) {
    upDown = new QSpinBox(this);
    upDown->setObjectName(QString(name) + "IntervalUpDown");
    upDown->setRange(0, MaxIntervalSeconds);
    label = new QLabel(platform::ToQString(labelText), this);
    label->setObjectName(QString(name) + "Label");
  };
  AutoTurnOnCheckBox = new QCheckBox(platform::ToQString("Автоматически включать запрещающий сигнал"), this);
  AutoTurnOnCheckBox->setObjectName("AutoTurnOnCheckBox");
  make("AutoTurnOn", AutoTurnOnIntervalUpDown, AutoTurnOnLabel, "задержка включения, секунды");
  AutoTurnOffCheckBox = new QCheckBox(platform::ToQString("Автоматически выключать запрещающий сигнал"), this);
  AutoTurnOffCheckBox->setObjectName("AutoTurnOffCheckBox");
  make("AutoTurnOff", AutoTurnOffIntervalUpDown, AutoTurnOffLabel, "интервал, секунды");

  auto* layout = new QGridLayout(this);
  layout->addWidget(AutoTurnOnCheckBox, 0, 0, 1, 2);
  layout->addWidget(new QLabel(platform::ToQString("после проезда ТС с перегрузом"), this), 1, 0, 1, 2);
  layout->addWidget(AutoTurnOnIntervalUpDown, 2, 0);
  layout->addWidget(AutoTurnOnLabel, 2, 1);
  layout->addWidget(AutoTurnOffCheckBox, 3, 0, 1, 2);
  layout->addWidget(new QLabel(platform::ToQString("по истечении заданного интервала времени"), this), 4, 0, 1, 2);
  layout->addWidget(AutoTurnOffIntervalUpDown, 5, 0);
  layout->addWidget(AutoTurnOffLabel, 5, 1);
  layout->setColumnStretch(1, 1);
  layout->setRowStretch(6, 1);
  connect(AutoTurnOnCheckBox, &QCheckBox::toggled, this, &TSvetoforOptionsForm::AutoTurnOnCheckBoxClick);
  // Both boxes share one handler, which sets all four enable states from both boxes.
  connect(AutoTurnOffCheckBox, &QCheckBox::toggled, this, &TSvetoforOptionsForm::AutoTurnOnCheckBoxClick);
  FormCreate();
}

void TSvetoforOptionsForm::FormCreate() {
  AutoTurnOnCheckBox->setChecked(ReadBool("AutoTurnOn"));
  AutoTurnOffCheckBox->setChecked(ReadBool("AutoTurnOff"));
  // The spin box clamps a hand-edited value outside 0 to 1000, and closing the page writes that
  // clamped value back.
  AutoTurnOnIntervalUpDown->setValue(ReadInt("AutoTurnOnInterval"));
  AutoTurnOffIntervalUpDown->setValue(ReadGreenInterval());
  // This call is needed because toggled fires only on a change, so an unchecked box at load would
  // otherwise leave its controls enabled.
  AutoTurnOnCheckBoxClick();
}

void TSvetoforOptionsForm::AutoTurnOnCheckBoxClick() {
  AutoTurnOnIntervalUpDown->setEnabled(AutoTurnOnCheckBox->isChecked());
  AutoTurnOnLabel->setEnabled(AutoTurnOnCheckBox->isChecked());
  AutoTurnOffIntervalUpDown->setEnabled(AutoTurnOffCheckBox->isChecked());
  AutoTurnOffLabel->setEnabled(AutoTurnOffCheckBox->isChecked());
}

void TSvetoforOptionsForm::closeEvent(QCloseEvent* event) {
  FormClose();
  QWidget::closeEvent(event);
}

void TSvetoforOptionsForm::FormClose() {
  // Without an ini file, closing the page saves nothing.
  if (!IniFile) return;
  IniFile->WriteBool(Section, "AutoTurnOn", AutoTurnOnCheckBox->isChecked());
  IniFile->WriteBool(Section, "AutoTurnOff", AutoTurnOffCheckBox->isChecked());
  IniFile->WriteInteger(Section, "AutoTurnOnInterval", AutoTurnOnIntervalUpDown->value());
  IniFile->WriteInteger(Section, "AutoTurnOffInterval", AutoTurnOffIntervalUpDown->value());
}

QWidget* CreateSvetoforOptionsForm() { return new TSvetoforOptionsForm; }
