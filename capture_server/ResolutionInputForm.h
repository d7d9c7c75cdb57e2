// Manual entry of a capture size: width and height in pixels, both above 0.
#pragma once

#include <QDialog>

class QLineEdit;
class QPushButton;

class TResolutionInputForm : public QDialog {
public:
  explicit TResolutionInputForm(QWidget* parent = nullptr);

  int ResultWidth() const { return FWidth; }
  int ResultHeight() const { return FHeight; }

  // Both edits as integers (both 0 when either is not one); OK needs both above 0.
  void EditChange();

private:
  int FWidth = 0;
  int FHeight = 0;
  QLineEdit* WidthEdit;
  QLineEdit* HeightEdit;
  QPushButton* OkButton;
  QPushButton* CancelButton;
};
