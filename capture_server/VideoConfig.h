// The settings of a local capture device: input, analog TV standard, capture size, image
// controls and the device's flags, applied to the device as the operator changes them and
// stored when the dialog closes.
#pragma once

#include "capture_server/VideoDeviceControls.h"

#include <QDialog>

#include <array>
#include <functional>
#include <optional>
#include <utility>

class QCheckBox;
class QComboBox;
class QSlider;
class QToolButton;
class QPushButton;

class Tvideo_config : public QDialog {
public:
  // The device must outlive the dialog.
  explicit Tvideo_config(IVideoDeviceControls& device, QWidget* parent = nullptr);

  // The size typed in by hand (TResolutionInputForm); tests answer it themselves.
  std::function<std::optional<std::pair<int, int>>(QWidget* parent)> AskSize;

  void FillDeviceList();
  void CaptureDevChange();
  void FillResolutions();
  void TrackChange();
  void VideoSourceChange();
  void VideoFormatChange();
  void ResolutionCmbBoxChange();
  void ResolutionButtonClick();

  // A slider shows the value v of a control with range [min, max] at max + min - v.
  static int SliderPosition(const TProcAmpValue& control) { return control.Maximum + control.Minimum - control.Value; }

protected:
  void closeEvent(QCloseEvent* event) override;  // FormClose
  void done(int result) override;

private:
  void BuildControls();
  void SetControlsEnabled(bool enabled);
  // Each image-control slider with the control it shows.
  std::array<std::pair<QSlider*, TProcAmp>, 6> Sliders() const;
  void SelectSize(const QString& text);
  bool Idle() const { return !FBusy && FRecord; }

  IVideoDeviceControls& FDevice;
  TParamVideo* FRecord = nullptr;  // the device's own record; null until read
  bool FBusy = false;              // set while the controls are being filled
  bool FSaved = false;

  QComboBox* CaptureDev;
  QToolButton* bDriverProps;
  QComboBox* VideoSource;
  QComboBox* VideoFormat;
  QComboBox* ResolutionCmbBox;
  QToolButton* ResolutionButton;
  QSlider* TrBrightness;
  QSlider* TrContrast;
  QSlider* TrSaturation;
  QSlider* TrHue;
  QSlider* TrSharpness;
  QSlider* TrGamma;
  QCheckBox* BlackWhite;
  QCheckBox* BLcompensation;
  QCheckBox* OverlayMixer;
  QCheckBox* PreviewMode;
  QCheckBox* DeinterlaceCheckBox;
  QCheckBox* CheckVideosignalCheckBox;
  QPushButton* FormatBtn;
  QPushButton* CrossbarBtn;
};
