// The dictionary browser: lists, searches and maintains the records of any dictionary
// entity. Browse mode (from a menu) offers add, edit, delete and remove-all; selection mode
// (for a link row) picks a record into the entity and finishes with 1. Everything specific to
// a dictionary comes from its entity and its DictConfig.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "core/shell/EmbeddedForm.h"
#include "database/dictionaries/DictRecordModel.h"

class QGroupBox;
class QLabel;
class QLineEdit;
class QTableView;
class QToolButton;
class TDictConfig;

class TDictForm : public TEmbeddedForm {
  Q_OBJECT

 public:
  using TDictRecord = TDictRecordModel::TDictRecord;

  // The entity is not owned (in browse mode the page is given it with SetOwnedEntity).
  TDictForm(TDatabaseEntity* entity, bool selectMode);
  ~TDictForm() override;

  TDictConfig& Config;
  const bool SelectMode;
  std::unique_ptr<TDatabaseEntity> EditedEntity;  // the object of the open add or edit page
  std::vector<std::string> Words;                 // the current search words, upper-cased
  int SelectedId = 0;                             // the record to select when the list is next filled

  int TotalCount() const { return FModel->TotalCount(); }
  int ShownCount() const { return FModel->ShownCount(); }
  const std::vector<TDictRecord>& Records() const { return FModel->Records(); }
  // The id of the current row; 0 when nothing is listed.
  int SelectedRecordId() const;

  void ChildClosed(int result) override;

  void LoadRecords();
  void ShowRecords();

  void AddBtnClick();
  void EditBtnClick();
  void DelBtnClick();
  void RemoveAllBtnClick();
  void SelectBtnClick();
  void CancelBtnClick();
  void GridDblClick();

  QWidget* TopPanel;
  QLabel* CaptionLbl;
  QToolButton* SelectBtn;
  QToolButton* CancelBtn;
  QWidget* ToolPanel;
  QToolButton* AddBtn;
  QToolButton* EditBtn;
  QToolButton* DelBtn;
  QToolButton* RemoveAllBtn;
  QGroupBox* SearchGroupBox;
  QLineEdit* SearchEdit;
  QLabel* CountLbl;
  QTableView* Grid;

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;
  void showEvent(QShowEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;

 private:
  void BuildControls();
  void ApplyConfig();
  void FormResize();
  int LeastColumnWidth(int column) const;
  int CellsWidth(int column) const;   // the widest of the column's first listed cells
  // Whether the fill columns' weighted shares of the free width show the cells whole (more: what
  // each needs beyond its least width).
  bool SharesShowEveryCell(int free, const std::vector<int>& more) const;
  // Adds the free width to the sharing columns by their weights; what is left over to the last.
  void ShareByFill(int free, const std::vector<bool>& sharing, std::vector<int>& width) const;
  void SelectGridRow(int row);
  // Deletes the selected record after the operator confirmed it.
  void DeleteSelected();
  bool GridKeyDown(int key);
  bool SearchEditKeyDown(int key);

  TDictRecordModel* FModel;
  bool FFilling = false;  // the list is being refilled
  int FRow = 0;           // the grid's current row (also without columns)
};
