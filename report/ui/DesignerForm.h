// The template designer: the pages of a template with their bands and objects on a canvas,
// a property panel for the selected object or band, adding and deleting objects and bands,
// editing texts and scripts, undo and redo, saving. Tools of the caller plug in as buttons
// that change the template through ModifyTemplate.
#pragma once

#include "report/model/ReportModel.h"
#include "report/ui/DesignerCanvas.h"

#include <QDialog>

#include <functional>
#include <string>
#include <vector>

class QAction;
class QComboBox;
class QLabel;
class QPlainTextEdit;
class QTabBar;
class QTableWidget;
class QToolBar;

namespace Report {

class TReportDesignerForm : public QDialog {
  Q_OBJECT

 public:
  static constexpr std::size_t MaxUndoSteps = 200;
  using TTool = std::function<void(TReportDesignerForm& designer)>;

  // Edits a copy of the template; Save writes it to fileName (1251).
  TReportDesignerForm(TTemplate report, std::string fileName1251, QWidget* parent = nullptr);

  const TTemplate& Template() const { return FTemplate; }
  bool IsModified() const { return FModified; }
  int CurrentPage() const { return FPageIndex; }
  void SetCurrentPage(int index);
  TDesignerCanvas* Canvas() const { return FCanvas; }

  // A tool's change: one undo step, then the page and the panel are redrawn.
  void ModifyTemplate(const std::function<void(TTemplate&)>& change);
  void RedrawPage();
  QAction* AddTool(const std::string& caption1251, const QIcon& icon, TTool onClick);

  void AddObject(TObjectKind kind);  // into the selected band (or the first), selected afterwards
  void AddBand(TBandKind kind);
  void DeleteSelected();             // the selected object, or the selected band with its objects
  bool Undo();
  bool Redo();
  bool CanUndo() const { return !FUndo.empty(); }
  bool CanRedo() const { return !FRedo.empty(); }
  // Writes the file; a failure is told through the prompt service and gives false.
  bool Save();

 protected:
  void closeEvent(QCloseEvent* event) override;
  void keyPressEvent(QKeyEvent* event) override;

 private:
  void BuildToolBars();
  void PushUndo();
  TPage* Page();
  TReportObject* SelectedObject();
  void FillPanel();
  void PropertyEdited(int row, int column);
  void TextEdited();
  void ScriptEdited();
  void UpdateActions();
  bool ConfirmClose();

  TTemplate FTemplate;
  std::string FFileName;
  int FPageIndex = 0;
  bool FModified = false;
  bool FFilling = false;    // the panel is being filled: its change signals are not edits
  bool FTextUndone = false; // the text editors took their undo step for the current selection
  std::vector<TTemplate> FUndo, FRedo;

  TDesignerCanvas* FCanvas;
  QTabBar* PagesTabBar;
  QTableWidget* PropertiesTable;
  QPlainTextEdit* TextEdit;
  QPlainTextEdit* ScriptEdit;
  QLabel* StatusLabel;
  QToolBar* ToolsBar;
  QComboBox* BandKindCmbBox;
  QAction* SaveAction;
  QAction* UndoAction;
  QAction* RedoAction;
  QAction* DeleteAction;
};

}  // namespace Report
