// The settings of a network camera: its caption and address, with the history of the last
// ten addresses confirmed (shared by all network cameras, in "FrameHost.ini").
#pragma once

#include <QDialog>

#include <string>

class QComboBox;
class QLineEdit;
class QPushButton;
class TIniFile;

class TNetCaptureSettingsForm : public QDialog {
public:
  static constexpr int HistoryLimit = 10;

  // The ini must outlive the dialog; OK writes the history into it (the caller saves the file).
  TNetCaptureSettingsForm(TIniFile& ini, QWidget* parent = nullptr);

  std::string CaptionText() const;
  std::string UrlText() const;
  void SetCaptionText(const std::string& caption);
  void SetUrlText(const std::string& url);

  // Enabled exactly for an "http://" or "rtsp://" address and a caption that is not blank.
  void UpdateOkButton();
  void UrlComboBoxChange();
  void UrlToCaptionButtonClick();
  void OkButtonClick();

protected:
  void showEvent(QShowEvent* event) override;  // FormActivate

private:
  TIniFile& FIni;
  std::string FLastUrl;  // the address seen last, followed by the caption until it is edited
  QLineEdit* CaptionEdit;
  QComboBox* UrlComboBox;
  QPushButton* OkButton;
  QPushButton* CancelButton;
  QPushButton* UrlToCaptionButton;
};

// The address with "user:password@" shown as "***@", as a caption or a log line may show it.
std::string UrlWithoutCredentials(const std::string& url);
