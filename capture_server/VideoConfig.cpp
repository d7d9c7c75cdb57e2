/*
 * Shows a capture device's settings record in a dialog and hands each change back to the device.
 * FillDeviceList picks the device entry and calls CaptureDevChange, which reads the record through
 * GetCapsDevice and fills every control. Each control's signal then leads to a handler that
 * returns early unless Idle (not filling, record present), copies the controls into FRecord and
 * calls SetCaps or SetCaptureSize. FRecord stays owned by the device; the dialog only points at
 * it. Closing or finishing the dialog saves the device's settings once.
 */
#include "capture_server/VideoConfig.h"

// While the controls are being filled (FBusy) their change signals do nothing; every other
// change goes straight to the device through SetCaps or SetCaptureSize. The TV standard is
// only recorded when chosen: it reaches the device with the next applied change.

#include "capture_server/ResolutionInputForm.h"
#include "platform/QtText.h"

#include <QCheckBox>
#include <QCloseEvent>
#include <QComboBox>
#include <QGridLayout>
#include <QGroupBox>
#include <QLabel>
#include <QPushButton>
#include <QSlider>
#include <QToolButton>
#include <QVBoxLayout>

#include <algorithm>
#include <cstdio>

using platform::FromQString;
using platform::ToQString;

namespace {

// The position of each name is the FormatVideo index of its standard; with 18 names here, the
// "UNKNOWN" entry added after them lands at index 18, which is UnknownVideoStandard.
const char* const VideoStandards[] = {"NTSC_M", "NTSC_MJ", "NTSC_433", "PAL_B", "PAL_D", "PAL_H", "PAL_I",
                                      "PAL_M", "PAL_N", "PAL_60", "SECAM_B", "SECAM_D", "SECAM_G", "SECAM_H",
                                      "SECAM_K", "SECAM_K1", "SECAM_L", "SECAM_L1"};

// Writes the same "W x H" form that ResolutionCmbBoxChange reads back with sscanf("%d x %d"), so
// an entry made here always parses.
QString SizeText(int width, int height) { return QString("%1 x %2").arg(width).arg(height); }

// Inserts the text in sorted place unless it is there; returns its index.
int AddSorted(QComboBox* box, const QString& text) {
  // An exact match keeps a size already listed by the device from appearing twice when the
  // record's own size is added.
  const int existing = box->findText(text, Qt::MatchExactly);
  if (existing >= 0) return existing;
  // The order is by text, not by number: "1024 x 768" goes before "320 x 240" because '1' sorts
  // before '3'.
  int at = 0;
  while (at < box->count() && QString::compare(box->itemText(at), text, Qt::CaseInsensitive) < 0) ++at;
  box->insertItem(at, text);
  return at;
}

QCheckBox* MakeCheckBox(QWidget* parent, const char* name, const char* text) {
  auto* box = new QCheckBox(ToQString(text), parent);
  box->setObjectName(name);
  return box;
}

QComboBox* MakeComboBox(QWidget* parent, const char* name) {
  auto* box = new QComboBox(parent);
  box->setObjectName(name);
  return box;
}

}  // namespace

Tvideo_config::Tvideo_config(IVideoDeviceControls& device, QWidget* parent)
    : QDialog(parent, Qt::Dialog | Qt::WindowStaysOnTopHint), FDevice(device) {
  setObjectName("video_config");
  setWindowTitle(ToQString("Настройка устройства видеозахвата"));
  // The default answer opens the manual size form modally; a cancelled form gives nullopt, and
  // ResolutionButtonClick then does nothing.
  AskSize = [](QWidget* owner) -> std::optional<std::pair<int, int>> {
    TResolutionInputForm form(owner);
    if (form.exec() != QDialog::Accepted) return std::nullopt;
    return std::pair{form.ResultWidth(), form.ResultHeight()};
  };
  BuildControls();
  // Every control except the device list stays disabled until CaptureDevChange has a record to
  // show.
  SetControlsEnabled(false);
}

void Tvideo_config::BuildControls() {
  auto* layout = new QVBoxLayout(this);
  auto* deviceRow = new QHBoxLayout;
  CaptureDev = MakeComboBox(this, "CaptureDev");
  bDriverProps = new QToolButton(this);
  bDriverProps->setObjectName("bDriverProps");
  bDriverProps->setText("...");
  deviceRow->addWidget(CaptureDev, 1);
  deviceRow->addWidget(bDriverProps);
  layout->addLayout(deviceRow);

  const auto group = [&](const char* title, QWidget* content, QWidget* extra = nullptr) {
    auto* box = new QGroupBox(ToQString(title), this);
    auto* row = new QHBoxLayout(box);
    row->addWidget(content, 1);
    if (extra) row->addWidget(extra);
    layout->addWidget(box);
  };
  VideoSource = MakeComboBox(this, "VideoSource");
  group(" источник видео ", VideoSource);
  VideoFormat = MakeComboBox(this, "VideoFormat");
  // Item indexes match VideoStandards one for one, so currentIndex can be stored directly as
  // FormatVideo.
  for (const char* standard : VideoStandards) VideoFormat->addItem(QString(standard).leftJustified(8, ' '));
  VideoFormat->addItem("UNKNOWN");
  group(" формат видео ", VideoFormat);
  ResolutionCmbBox = MakeComboBox(this, "ResolutionCmbBox");
  ResolutionButton = new QToolButton(this);
  ResolutionButton->setObjectName("ResolutionButton");
  ResolutionButton->setText("...");
  ResolutionButton->setToolTip(ToQString("Задать разрешение вручную"));
  group(" разрешение ", ResolutionCmbBox, ResolutionButton);

  auto* sliders = new QGridLayout;
  const auto slider = [&](const char* name, const char* label, int row) {
    auto* s = new QSlider(Qt::Horizontal, this);
    s->setObjectName(name);
    s->setTickPosition(QSlider::TicksBelow);
    sliders->addWidget(new QLabel(ToQString(label), this), row, 0);
    sliders->addWidget(s, row, 1);
    return s;
  };
  TrBrightness = slider("TrBrightness", "яркость", 0);
  TrContrast = slider("TrContrast", "контрастность", 1);
  TrSaturation = slider("TrSaturation", "насыщенность", 2);
  TrHue = slider("TrHue", "оттенок", 3);
  TrSharpness = slider("TrSharpness", "чёткость", 4);
  TrGamma = slider("TrGamma", "гамма", 5);
  layout->addLayout(sliders);

  BlackWhite = MakeCheckBox(this, "BlackWhite", "цветное изображение");
  BLcompensation = MakeCheckBox(this, "BLcompensation", "компенсация засветки");
  OverlayMixer = MakeCheckBox(this, "OverlayMixer", "не использовать Overlay");
  PreviewMode = MakeCheckBox(this, "PreviewMode", "не использовать Preview");
  DeinterlaceCheckBox = MakeCheckBox(this, "DeinterlaceCheckBox", "устранять \"эффект гребёнки\"");
  CheckVideosignalCheckBox = MakeCheckBox(this, "CheckVideosignalCheckBox", "проверять наличие сигнала");
  CheckVideosignalCheckBox->setToolTip(ToQString(
      "Некоторые камеры не предоставляют такой информации, из-за чего картинка может \"тормозить\" либо вообще "
      "отсутствовать."));
  for (QCheckBox* box : {BlackWhite, BLcompensation, OverlayMixer, PreviewMode, DeinterlaceCheckBox, CheckVideosignalCheckBox})
    layout->addWidget(box);
  FormatBtn = new QPushButton(ToQString("формат потока"), this);
  FormatBtn->setObjectName("FormatBtn");
  // Both buttons stay hidden but are still switched on and off by SetControlsEnabled.
  FormatBtn->hide();
  CrossbarBtn = new QPushButton(ToQString("источник"), this);
  CrossbarBtn->setObjectName("CrossbarBtn");
  CrossbarBtn->hide();

  // Any slider or any of these four boxes makes TrackChange rewrite the whole record from all
  // controls, not only the one that changed.
  for (QSlider* s : {TrBrightness, TrContrast, TrSaturation, TrHue, TrSharpness, TrGamma})
    connect(s, &QSlider::valueChanged, this, [this] { TrackChange(); });
  for (QCheckBox* box : {BlackWhite, BLcompensation, OverlayMixer, PreviewMode})
    connect(box, &QCheckBox::toggled, this, [this] { TrackChange(); });
  connect(VideoSource, &QComboBox::currentIndexChanged, this, [this] { VideoSourceChange(); });
  connect(VideoFormat, &QComboBox::currentIndexChanged, this, [this] { VideoFormatChange(); });
  connect(ResolutionCmbBox, &QComboBox::currentIndexChanged, this, [this] { ResolutionCmbBoxChange(); });
  connect(ResolutionButton, &QToolButton::clicked, this, [this] { ResolutionButtonClick(); });
  // These two settings do not belong to the record, so they need only FBusy to be clear, not a
  // record.
  connect(DeinterlaceCheckBox, &QCheckBox::toggled, this, [this](bool on) {
    if (!FBusy) FDevice.SetDeinterlace(on);
  });
  connect(CheckVideosignalCheckBox, &QCheckBox::toggled, this, [this](bool on) {
    if (!FBusy) FDevice.SetCheckVideoSignal(on);
  });
  connect(bDriverProps, &QToolButton::clicked, this, [this] { FDevice.ShowDriverPages(); });
  connect(FormatBtn, &QPushButton::clicked, this, [this] { FDevice.ShowStreamFormatPages(); });
  connect(CrossbarBtn, &QPushButton::clicked, this, [this] { FDevice.ShowCrossbarPages(); });
}

std::array<std::pair<QSlider*, TProcAmp>, 6> Tvideo_config::Sliders() const {
  // The pairs are matched by name, not by enum order: TProcAmp puts Hue before Saturation, while
  // the sliders run the other way.
  return {{{TrBrightness, TProcAmp::Brightness},
           {TrContrast, TProcAmp::Contrast},
           {TrSaturation, TProcAmp::Saturation},
           {TrHue, TProcAmp::Hue},
           {TrSharpness, TProcAmp::Sharpness},
           {TrGamma, TProcAmp::Gamma}}};
}

void Tvideo_config::SetControlsEnabled(bool enabled) {
  // CaptureDev is not in this list, so its enabled state is set separately.
  for (QWidget* w : std::initializer_list<QWidget*>{
           VideoSource, VideoFormat, ResolutionCmbBox, ResolutionButton, TrBrightness, TrContrast, TrSaturation, TrHue,
           TrSharpness, TrGamma, BlackWhite, BLcompensation, OverlayMixer, PreviewMode, DeinterlaceCheckBox,
           CheckVideosignalCheckBox, FormatBtn, CrossbarBtn, bDriverProps})
    w->setEnabled(enabled);
}

void Tvideo_config::FillDeviceList() {
  CaptureDev->clear();
  const auto names = FDevice.EnumerateDevices();
  for (const std::string& name : names) CaptureDev->addItem(ToQString(name));
  const auto own = std::find(names.begin(), names.end(), FDevice.DeviceName());
  // No match, or an empty list, selects the first entry. No signal of CaptureDev is connected, so
  // the record is read by the explicit call below.
  CaptureDev->setCurrentIndex(own == names.end() ? 0 : static_cast<int>(own - names.begin()));
  if (!names.empty()) CaptureDevChange();
}

void Tvideo_config::CaptureDevChange() {
  // setCurrentIndex, setValue and setChecked below all fire signals; with FBusy set their handlers
  // return without touching the device.
  FBusy = true;
  VideoSource->clear();
  FRecord = FDevice.GetCapsDevice();
  // The device's sizes are listed first, so AddSorted below finds the record's size among them
  // instead of inserting a duplicate.
  FillResolutions();
  // Without a record there is nothing to show, crossbar or not.
  if (FRecord && (!FRecord->Inputs.empty() || !FDevice.HasCrossbar())) {
    for (std::size_t i = 0; i < FRecord->Inputs.size(); ++i)
      VideoSource->addItem(QString::number(i) + ": " + ToQString(FRecord->Inputs[i]));
    // A Switcher of -1 leaves no input selected.
    VideoSource->setCurrentIndex(FRecord->Switcher);
    VideoFormat->setCurrentIndex(FRecord->FormatVideo);
    ResolutionCmbBox->setCurrentIndex(AddSorted(ResolutionCmbBox, SizeText(FRecord->Width, FRecord->Height)));
    for (const auto& [slider, which] : Sliders()) {
      const TProcAmpValue& control = FRecord->Control(which);
      // The tick is a tenth of the range, e.g. 0..255 gives 25 and a page step of 12.
      const int tick = static_cast<int>((control.Maximum - control.Minimum) * 0.1);
      // The range is set before the value so the value is not clamped to the previous control's
      // range.
      slider->setRange(control.Minimum, control.Maximum);
      slider->setTickInterval(tick);
      slider->setValue(SliderPosition(control));
      slider->setPageStep(tick / 2);
    }
    BlackWhite->setChecked(FRecord->Control(TProcAmp::ColorEnable).Value != 0);
    BLcompensation->setChecked(FRecord->Control(TProcAmp::BacklightCompensation).Value != 0);
    OverlayMixer->setChecked(FRecord->NoOverlay != 0);
    PreviewMode->setChecked(FRecord->NoPreview != 0);
    DeinterlaceCheckBox->setChecked(FDevice.Deinterlace());
    CheckVideosignalCheckBox->setChecked(FDevice.CheckVideoSignal());
    SetControlsEnabled(true);
    // Once a record is shown, the device cannot be switched from this dialog.
    CaptureDev->setEnabled(false);
  }
  FBusy = false;
}

void Tvideo_config::FillResolutions() {
  // clear() and the inserts would otherwise fire ResolutionCmbBoxChange and send a size nobody
  // chose to the device.
  const QSignalBlocker quiet(ResolutionCmbBox);
  ResolutionCmbBox->clear();
  std::vector<std::string> sizes;
  FDevice.ListResolutions(sizes);
  for (const std::string& size : sizes) AddSorted(ResolutionCmbBox, ToQString(size));
}

void Tvideo_config::TrackChange() {
  if (!Idle()) return;
  FRecord->Switcher = VideoSource->currentIndex();
  if (VideoFormat->isEnabled()) FRecord->FormatVideo = VideoFormat->currentIndex();
  for (const auto& [slider, which] : Sliders()) {
    TProcAmpValue& control = FRecord->Control(which);
    // This reverses SliderPosition: with range 0..255, a slider at 55 stores 200.
    control.Value = control.Maximum + control.Minimum - slider->value();
  }
  // The boxes store 1 or 0 into the control values.
  FRecord->Control(TProcAmp::ColorEnable).Value = BlackWhite->isChecked();
  FRecord->Control(TProcAmp::BacklightCompensation).Value = BLcompensation->isChecked();
  FRecord->NoOverlay = OverlayMixer->isChecked();
  FRecord->NoPreview = PreviewMode->isChecked();
  FDevice.SetCaps(*FRecord);
}

void Tvideo_config::VideoSourceChange() {
  if (!Idle()) return;
  FRecord->Switcher = VideoSource->currentIndex();
  FDevice.SetCaps(*FRecord);
  // A different input may offer different sizes, so the list is read again after the switch is
  // applied.
  FillResolutions();
}

void Tvideo_config::VideoFormatChange() {
  if (!Idle()) return;
  FRecord->Switcher = VideoSource->currentIndex();
  if (VideoFormat->isEnabled()) FRecord->FormatVideo = VideoFormat->currentIndex();
  // The size list is refreshed for the new standard, though the standard itself has not been
  // applied here.
  FillResolutions();
}

void Tvideo_config::ResolutionCmbBoxChange() {
  if (!Idle()) return;
  int first = 0, second = 0;
  const std::string text = FromQString(ResolutionCmbBox->currentText().trimmed());
  if (std::sscanf(text.c_str(), "%d x %d", &first, &second) != 2) return;  // two numbers are needed
  // A zero or negative width becomes 320, and a missing height comes from integer math: "640 x 0"
  // gives 640 x 480, "0 x 0" gives 320 x 240.
  const int width = first > 0 ? first : 320;
  const int height = second > 0 ? second : width / 4 * 3;
  // The record goes to the device before the size, so the size is asked for with the current input
  // and settings in place.
  FDevice.SetCaps(*FRecord);
  FDevice.SetCaptureSize(width, height);
}

void Tvideo_config::ResolutionButtonClick() {
  // An empty AskSize counts as a cancelled form.
  const auto size = AskSize ? AskSize(this) : std::nullopt;
  if (!size) return;
  SelectSize(SizeText(size->first, size->second));
}

void Tvideo_config::SelectSize(const QString& text) {
  const QSignalBlocker quiet(ResolutionCmbBox);  // applied only when the list itself reports a change
  ResolutionCmbBox->setCurrentIndex(AddSorted(ResolutionCmbBox, text));
}

void Tvideo_config::closeEvent(QCloseEvent* event) {
  // FSaved makes the save happen once, whether the dialog ends through the window's close or
  // through done(), in either order.
  if (!FSaved) FDevice.SaveToRegistry();
  FSaved = true;
  QDialog::closeEvent(event);
}

void Tvideo_config::done(int result) {
  if (!FSaved) FDevice.SaveToRegistry();
  FSaved = true;
  QDialog::done(result);
}
