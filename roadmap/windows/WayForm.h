// The side panel of the map editor that shows and edits its current way: length, significance,
// pavement, the normal and seasonal road norms and the road objects. Edits reach the way at once
// and its file element when the editor hands over another way or none.
#pragma once

#include "roadmap/Way.h"

#include <QWidget>

#include <functional>

class QComboBox;
class QLineEdit;
class QListWidget;
class QPushButton;
class TRoadObjectForm;

class TWayForm : public QWidget {
  Q_OBJECT

 public:
  explicit TWayForm(QWidget* parent = nullptr);
  ~TWayForm() override;

  QLineEdit* KmEdit;
  QComboBox* SignificanceCmbBox;
  QComboBox* PavementComboBox;
  QComboBox* NormCmbBox;          // the normal season's norm
  QComboBox* SeasonNormComboBox;  // the spring season's norm
  QListWidget* RoadObjectListBox;
  QPushButton* AddObjectBtn;
  QPushButton* DelObjectBtn;
  TRoadObjectForm* RoadObjectForm;  // one dialog for every way
  std::function<void()> OnChange;

  // Writes back the way shown, then shows the given one (none hides the panel).
  void SetWay(RoadMap::TWay* way);
  RoadMap::TWay* ShownWay() const { return FWay; }
  bool Changed() const { return FChanged; }

 private:
  void FillNorms();
  void FillObjects();
  void ShowNorm(QComboBox* list, int32_t code);
  void KmEditChange();
  void SignificanceCmbBoxClick(int index);
  void PavementComboBoxClick(int index);
  void NormCmbBoxClick(QComboBox* list);
  void AddObjectBtnClick();
  void DelObjectBtnClick();
  void Changing();

  RoadMap::TWay* FWay = nullptr;
  bool FChanged = false;
};
