// "Шаблоны": the templates of one subfolder of the configuration folder ("Reports" for the
// options page "Отчёты", "Docs" for the document template picker), with adding (copying a file
// in), opening in the designer and deleting.
#pragma once

#include <QDialog>

#include <memory>
#include <string>
#include <vector>

class IReporter;
class QListWidget;
class QPushButton;

class TReportTemplatesForm : public QDialog {
  Q_OBJECT

 public:
  struct TTemplateItem {
    std::string FileName;  // without the folder
    std::string Path;      // folder + name
    std::string Caption;   // the template's Caption property, trimmed
  };

  // reporter: reads the captions and opens the designer (not owned; it outlives the form).
  explicit TReportTemplatesForm(IReporter& reporter, QWidget* parent = nullptr);

  std::string SubFolder = "Docs";
  std::string SelectedFile;

  // The picker: preselects the file of exactly that name; true and the chosen name on OK.
  bool Execute(std::string& fileName);
  void FillTemplates();
  const std::vector<TTemplateItem>& Items() const { return FItems; }
  std::string Folder() const;

  void AddButtonClick();
  void EditButtonClick();
  void RemoveButtonClick();
  void SelectButtonClick();
  void UpdateButtons();

  QListWidget* TemplatesListBox;
  QPushButton* AddButton;
  QPushButton* EditButton;
  QPushButton* RemoveButton;
  QPushButton* SelectButton;

 private:
  const TTemplateItem* Selected() const;

  IReporter& FReporter;
  std::vector<TTemplateItem> FItems;
};

// The options page "Отчёты": the list over "Reports" without the select button, filled at once.
QWidget* CreateReportTemplatesPage(IReporter& reporter);
