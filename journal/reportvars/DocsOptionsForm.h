// The options page "Оформление": the documents a journal record offers (sections
// "DocTemplate." + code of "config.ini" without report=1), their properties, template files
// and the counters of their next numbers ("rlk.ini" [DocCounters]). Every command writes its
// ini file at once.
#pragma once

#include <QWidget>

#include <functional>
#include <optional>
#include <string>

class IReporter;
class QPushButton;
class QTableWidget;

class TDocsOptionsForm : public QWidget {
  Q_OBJECT
 public:
  // reporter: for the template picker (not owned; may be null, then no picker is offered).
  explicit TDocsOptionsForm(IReporter* reporter, QWidget* parent = nullptr);

  QTableWidget* DocsStringGrid;
  QPushButton *AddDocButton, *EditDocButton, *RemoveDocButton, *EditSnButton, *SetTemplateButton,
      *ResetTemplateButton;

  // The dialogs the commands open; tests replace them. EditDocument: the property dialog for a
  // code (0 new), true when saved. AskCounter: the input box prefilled with the text, nullopt
  // on cancel. PickTemplate: the template picker preselecting the file, true when chosen.
  std::function<bool(int code)> EditDocument;
  std::function<std::optional<std::string>(const std::string& text)> AskCounter;
  std::function<bool(std::string& fileName)> PickTemplate;

  void FillDocsGrid();
  int CurrentCode() const;  // the current row's document code, 0 for none
  void AddDocButtonClick();
  void EditDocButtonClick();
  void RemoveDocButtonClick();
  void EditSnButtonClick();
  void SetTemplateButtonClick();
  void ResetTemplateButtonClick();

 protected:
  // Fits the name and template columns whenever the grid changes size.
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  void FitColumns();
  void UpdateButtons();
  void SetTemplateFile(const std::string& fileName);

  IReporter* FReporter;  // not owned
};

// The page's factory for the options dialog.
QWidget* CreateDocsOptionsPage(IReporter* reporter);
