// The dialog in which the operator says what kind of vehicle stands on the scales: the
// combination, the axles of the motor vehicle and of the trailer and which of them form one
// group. It composes the vehicle type code as he clicks and shows its drawing.
#pragma once

#include <QDialog>

#include <string>

class QLabel;
class QPushButton;
class TButtonTabs;

// Run modally; on Accepted read Code and AxleCount.
class TVehicleTypeSelectForm : public QDialog {
  Q_OBJECT

 public:
  enum class TCombination { Single = 0, DrawbarTrain = 1, SemitrailerTrain = 2 };

  explicit TVehicleTypeSelectForm(QWidget* parent = nullptr);

  std::string Code;   // the composed code
  int AxleCount = 0;  // filled on OK

  const QString JoinedText;     // caption of a joint button whose axles form one group
  const QString SeparateText;   // caption of a joint button whose axles are separate
  const int MaxAxles;           // axles of the whole vehicle
  const int MaxTrailerAxles;

  QWidget* Panel;
  QLabel* CombinationLabel;
  TButtonTabs* CombinationTabControl;
  QLabel* AutomobileLabel;
  TButtonTabs* AutomobileAxlesTabControl;
  TButtonTabs* AutomobileUnionTabControl;
  QLabel* TrailerLabel;
  TButtonTabs* TrailerAxlesTabControl;
  TButtonTabs* TrailerUnionTabControl;
  QLabel* SchemaLabel;
  QWidget* PaintBox;
  QPushButton* OkBtn;
  QPushButton* CancelBtn;

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  void CreateControls();
  void FormCreate();
  void CombinationTabControlChange();
  void AutomobileAxlesTabControlChange();
  void TrailerAxlesTabControlChange();
  void UnionTabControlChange(TButtonTabs* control);
  void UpdateCode();
  void PaintBoxPaint();
  void OkBtnClick();

  // Brings the joint buttons to the count; the remaining ones keep their captions.
  void ResizeJoints(TButtonTabs* control, int count);
  TCombination Combination() const;
};
