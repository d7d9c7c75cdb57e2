// The choice of a local capture device to add to the camera list; devices already in the
// list are shown marked and cannot be chosen.
#pragma once

#include <QDialog>

#include <string>
#include <vector>

class IDeviceCatalog;
class QLabel;
class QListWidget;
class QPushButton;

class TDsCaptureAddForm : public QDialog {
public:
  // The catalog must outlive the dialog.
  TDsCaptureAddForm(IDeviceCatalog& catalog, std::vector<std::string> namesInUse, QWidget* parent = nullptr);

  // The device chosen by OK.
  const std::string& ChosenName() const { return FChosenName; }

  void FillList();
  // Enabled exactly when an entry is selected and its device is not in use.
  void UpdateOkButton();
  void UpdateListButtonClick();
  void ListBoxDblClick();
  void OkButtonClick();

private:
  IDeviceCatalog& FCatalog;
  std::vector<std::string> FNamesInUse;
  std::string FChosenName;
  QLabel* ListTitleLabel;
  QListWidget* ListBox;
  QPushButton* OkButton;
  QPushButton* CancelButton;
  QPushButton* UpdateListButton;
};
