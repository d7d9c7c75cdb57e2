// Every change takes a snapshot of the whole template first (PushUndo); undo swaps the
// current template with the last snapshot. Templates are small (kilobytes), so whole copies
// keep undo simple and exact. The text editors take one snapshot per selection, so typing a
// text is one undo step.
#include "report/ui/DesignerForm.h"

#include "platform/QtText.h"
#include "platform/UiPrompt.h"
#include "report/model/TemplateFile.h"

#include <QAction>
#include <QCloseEvent>
#include <QComboBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QPlainTextEdit>
#include <QScrollArea>
#include <QSplitter>
#include <QTabBar>
#include <QTableWidget>
#include <QToolBar>
#include <QVBoxLayout>

namespace Report {
namespace {

constexpr const char* Caption = "Дизайнер отчёта";

struct TKindAction {
  TObjectKind Kind;
  const char* Caption;
  const char* Name;
};
// Each entry yields one toolbar action. The Name becomes the QAction's objectName.
constexpr TKindAction ObjectActions[] = {
    {TObjectKind::Memo, "Текст", "AddMemoAction"},         {TObjectKind::Picture, "Рисунок", "AddPictureAction"},
    {TObjectKind::Line, "Линия", "AddLineAction"},         {TObjectKind::Shape, "Фигура", "AddShapeAction"},
    {TObjectKind::CheckBox, "Флажок", "AddCheckBoxAction"}, {TObjectKind::BarCode, "Штрихкод", "AddBarCodeAction"},
    {TObjectKind::RichText, "RTF", "AddRichTextAction"},   {TObjectKind::Chart, "Диаграмма", "AddChartAction"},
};

// "Memo1", "Memo2" ...: the first name of the kind that no object of the template has.
std::string UniqueName(const TTemplate& report, TObjectKind kind) {
  // The first letter is upper-cased, with the byte cast to unsigned char so a byte above 0x7F is
  // valid for toupper. Numbering starts at 1 and fills gaps across the whole template: with Memo1
  // and Memo3 present, the result is Memo2.
  std::string base = ObjectKindName(kind);
  base[0] = char(std::toupper(static_cast<unsigned char>(base[0])));
  for (int i = 1;; ++i) {
    std::string name = base + std::to_string(i);
    if (!report.FindObject(name)) return name;
  }
}

}  // namespace

TReportDesignerForm::TReportDesignerForm(TTemplate report, std::string fileName1251, QWidget* parent)
    : QDialog(parent), FTemplate(std::move(report)), FFileName(std::move(fileName1251)) {
  setObjectName("TReportDesignerForm");
  setWindowTitle(platform::ToQString(Caption) + " - " + platform::ToQString(FFileName));
  // A template with no pages gets one, so Page() has a page to return at index 0.
  if (FTemplate.Pages.empty()) FTemplate.Pages.emplace_back().Name = "Page1";
  resize(1200, 800);

  // The layout is created before BuildToolBars, which calls layout() to add the toolbars, so they
  // sit above the tab bar.
  auto* layout = new QVBoxLayout(this);
  BuildToolBars();
  PagesTabBar = new QTabBar(this);
  PagesTabBar->setObjectName("PagesTabBar");
  for (const TPage& page : FTemplate.Pages) PagesTabBar->addTab(platform::ToQString(page.Name));
  layout->addWidget(PagesTabBar);

  auto* splitter = new QSplitter(this);
  auto* scroll = new QScrollArea(splitter);
  // The canvas reads the current page and takes the undo snapshot through these callbacks, so both
  // always act on this form's current FTemplate.
  FCanvas = new TDesignerCanvas(scroll, [this] { return Page(); }, [this] { PushUndo(); });
  scroll->setWidget(FCanvas);
  scroll->setBackgroundRole(QPalette::Dark);
  auto* panel = new QWidget(splitter);
  auto* panelLayout = new QVBoxLayout(panel);
  PropertiesTable = new QTableWidget(0, 2, panel);
  PropertiesTable->setObjectName("PropertiesTable");
  PropertiesTable->setHorizontalHeaderLabels({platform::ToQString("Свойство"), platform::ToQString("Значение")});
  PropertiesTable->horizontalHeader()->setStretchLastSection(true);
  PropertiesTable->verticalHeader()->hide();
  TextEdit = new QPlainTextEdit(panel);
  TextEdit->setObjectName("TextEdit");
  ScriptEdit = new QPlainTextEdit(panel);
  ScriptEdit->setObjectName("ScriptEdit");
  StatusLabel = new QLabel(panel);
  StatusLabel->setObjectName("StatusLabel");
  panelLayout->addWidget(PropertiesTable, 3);
  panelLayout->addWidget(new QLabel(platform::ToQString("Текст"), panel));
  panelLayout->addWidget(TextEdit, 2);
  panelLayout->addWidget(new QLabel(platform::ToQString("Скрипт"), panel));
  panelLayout->addWidget(ScriptEdit, 2);
  panelLayout->addWidget(StatusLabel);
  splitter->setSizes({860, 340});
  layout->addWidget(splitter, 1);

  // Tabs are added before this connection, so building the tab bar does not call SetCurrentPage.
  connect(PagesTabBar, &QTabBar::currentChanged, this, &TReportDesignerForm::SetCurrentPage);
  connect(FCanvas, &TDesignerCanvas::SelectionChanged, this, &TReportDesignerForm::FillPanel);
  // A drag emits Changed on each step, and the property table is refilled each time to show the
  // new geometry.
  connect(FCanvas, &TDesignerCanvas::Changed, this, &TReportDesignerForm::FillPanel);
  connect(FCanvas, &TDesignerCanvas::DeleteRequested, this, &TReportDesignerForm::DeleteSelected);
  connect(FCanvas, &TDesignerCanvas::EditTextRequested, this, [this] { TextEdit->setFocus(); });
  // Filling the table and the editors emits these signals too. FFilling makes the handlers ignore
  // those emissions.
  connect(PropertiesTable, &QTableWidget::cellChanged, this, &TReportDesignerForm::PropertyEdited);
  connect(TextEdit, &QPlainTextEdit::textChanged, this, &TReportDesignerForm::TextEdited);
  connect(ScriptEdit, &QPlainTextEdit::textChanged, this, &TReportDesignerForm::ScriptEdited);
  RedrawPage();
}

void TReportDesignerForm::BuildToolBars() {
  auto* bar = new QToolBar(this);
  bar->setObjectName("DesignerToolBar");
  layout()->addWidget(bar);
  // The helper creates an action with a caption and an objectName, and connects its trigger to the
  // given callable.
  auto add = [&](const char* caption, const char* name, auto slot) {
    QAction* action = bar->addAction(platform::ToQString(caption));
    action->setObjectName(name);
    connect(action, &QAction::triggered, this, slot);
    return action;
  };
  SaveAction = add("Сохранить", "SaveAction", [this] { Save(); });
  UndoAction = add("Отменить", "UndoAction", [this] { Undo(); });
  RedoAction = add("Повторить", "RedoAction", [this] { Redo(); });
  DeleteAction = add("Удалить", "DeleteAction", [this] { DeleteSelected(); });
  bar->addSeparator();
  for (const TKindAction& k : ObjectActions) add(k.Caption, k.Name, [this, kind = k.Kind] { AddObject(kind); });
  bar->addSeparator();
  BandKindCmbBox = new QComboBox(bar);
  BandKindCmbBox->setObjectName("BandKindCmbBox");
  // Items are added in enum order from 0 up to PageFooter, so currentIndex converts straight back
  // to TBandKind below.
  for (int i = 0; i <= int(TBandKind::PageFooter); ++i) BandKindCmbBox->addItem(BandKindName(TBandKind(i)));
  bar->addWidget(BandKindCmbBox);
  add("Добавить бэнд", "AddBandAction", [this] { AddBand(TBandKind(BandKindCmbBox->currentIndex())); });
  // ToolsBar is left empty here and receives the actions added through AddTool.
  ToolsBar = new QToolBar(this);
  ToolsBar->setObjectName("ToolsBar");
  layout()->addWidget(ToolsBar);
}

TPage* TReportDesignerForm::Page() {
  // Returns null when the index is out of range.
  return FPageIndex < int(FTemplate.Pages.size()) ? &FTemplate.Pages[std::size_t(FPageIndex)] : nullptr;
}

TReportObject* TReportDesignerForm::SelectedObject() {
  TSelection s = FCanvas->Selection();
  TPage* page = Page();
  if (!page || s.Band < 0 || s.Object < 0) return nullptr;
  return &page->Bands[std::size_t(s.Band)].Objects[std::size_t(s.Object)];
}

void TReportDesignerForm::SetCurrentPage(int index) {
  if (index < 0 || index >= int(FTemplate.Pages.size())) return;
  FPageIndex = index;
  // The selection indexes belong to the old page, so they are cleared before redrawing.
  FCanvas->Select({});
  RedrawPage();
}

void TReportDesignerForm::PushUndo() {
  // A full copy of the template is pushed. Past MaxUndoSteps the oldest copy is dropped. Any new
  // change clears the redo list.
  FUndo.push_back(FTemplate);
  if (FUndo.size() > MaxUndoSteps) FUndo.erase(FUndo.begin());
  FRedo.clear();
  FModified = true;
  UpdateActions();
}

bool TReportDesignerForm::Undo() {
  if (FUndo.empty()) return false;
  // The current template moves to the redo list. The template is marked modified even when undoing
  // back to the saved state.
  FRedo.push_back(std::move(FTemplate));
  FTemplate = std::move(FUndo.back());
  FUndo.pop_back();
  FModified = true;
  // RedrawPage lets the canvas drop a selection that the restored template no longer has, and it
  // refreshes the actions.
  RedrawPage();
  return true;
}

bool TReportDesignerForm::Redo() {
  if (FRedo.empty()) return false;
  FUndo.push_back(std::move(FTemplate));
  FTemplate = std::move(FRedo.back());
  FRedo.pop_back();
  FModified = true;
  RedrawPage();
  return true;
}

void TReportDesignerForm::ModifyTemplate(const std::function<void(TTemplate&)>& change) {
  // The snapshot is taken before the callback runs, so the change can be undone.
  PushUndo();
  change(FTemplate);
  RedrawPage();
}

void TReportDesignerForm::RedrawPage() {
  // The restored template may have fewer pages than the current index, in which case the view
  // falls back to page 0.
  if (FPageIndex >= int(FTemplate.Pages.size())) FPageIndex = 0;
  FCanvas->Refresh();
  FillPanel();
  UpdateActions();
}

QAction* TReportDesignerForm::AddTool(const std::string& caption1251, const QIcon& icon, TTool onClick) {
  QAction* action = ToolsBar->addAction(icon, platform::ToQString(caption1251));
  // The callback is moved into the slot and receives the form, so it can use the form's public
  // methods.
  connect(action, &QAction::triggered, this, [this, onClick = std::move(onClick)] { onClick(*this); });
  return action;
}

void TReportDesignerForm::AddObject(TObjectKind kind) {
  TSelection s = FCanvas->Selection();
  // An empty page first gets a MasterData band, which is its own undo step. Adding the first
  // object therefore takes two undo steps.
  if (!Page() || Page()->Bands.empty()) AddBand(TBandKind::MasterData);
  // s was read before any band was added, so on an empty page it is -1 and the object goes to the
  // new band 0.
  const int band = s.Band >= 0 ? s.Band : 0;
  PushUndo();
  TReportObject object;
  object.Kind = kind;
  object.Name = UniqueName(FTemplate, kind);
  object.Left = object.Top = TDesignerCanvas::GridPx * 2;
  // A checkbox is 16 × 16, a line is 120 × 0, and other kinds are 120 × 20, all placed two grid
  // steps (8 px) from the band's corner.
  object.Width = kind == TObjectKind::CheckBox ? 16 : 120;
  object.Height = kind == TObjectKind::Line ? 0 : kind == TObjectKind::CheckBox ? 16 : 20;
  auto& objects = Page()->Bands[std::size_t(band)].Objects;
  objects.push_back(object);
  FCanvas->Refresh();
  FCanvas->Select({band, int(objects.size()) - 1});
  UpdateActions();
}

void TReportDesignerForm::AddBand(TBandKind kind) {
  PushUndo();
  TBand band;
  band.Kind = kind;
  // The name is the kind name followed by the page's new band count, so on a page with two bands
  // it ends in 3.
  band.Name = std::string(BandKindName(kind)) + std::to_string(Page()->Bands.size() + 1);
  Page()->Bands.push_back(band);
  FCanvas->Refresh();
  FCanvas->Select({int(Page()->Bands.size()) - 1, -1});
  UpdateActions();
}

void TReportDesignerForm::DeleteSelected() {
  TSelection s = FCanvas->Selection();
  if (s.Band < 0) return;
  PushUndo();
  auto& bands = Page()->Bands;
  // Deleting a band also removes every object in it.
  if (s.Object >= 0) bands[std::size_t(s.Band)].Objects.erase(bands[std::size_t(s.Band)].Objects.begin() + s.Object);
  else bands.erase(bands.begin() + s.Band);
  FCanvas->Select({});
  RedrawPage();
}

void TReportDesignerForm::FillPanel() {
  // FFilling blocks the change handlers while the widgets are loaded. Resetting FTextUndone makes
  // the next text or script edit take a new snapshot.
  FFilling = true;
  FTextUndone = false;
  TSelection s = FCanvas->Selection();
  std::vector<std::pair<std::string, std::string>> attributes;
  const TReportObject* object = SelectedObject();
  // The shown item follows a priority: the selected object first, then the selected band, then the
  // page.
  if (object) attributes = ObjectAttributes(*object);
  else if (s.Band >= 0) attributes = BandAttributes(Page()->Bands[std::size_t(s.Band)]);
  else if (Page()) attributes = PageAttributes(*Page());  // nothing selected: the page itself
  PropertiesTable->setRowCount(int(attributes.size()));
  for (int row = 0; row < int(attributes.size()); ++row) {
    auto* name = new QTableWidgetItem(QString::fromStdString(attributes[std::size_t(row)].first));
    name->setFlags(name->flags() & ~Qt::ItemIsEditable);
    PropertiesTable->setItem(row, 0, name);
    PropertiesTable->setItem(row, 1, new QTableWidgetItem(platform::ToQString(attributes[std::size_t(row)].second)));
  }
  TextEdit->setEnabled(object != nullptr);
  ScriptEdit->setEnabled(object != nullptr);
  const QString text = object ? platform::ToQString(object->Memo) : QString();
  const QString script = object ? platform::ToQString(object->Script) : QString();
  // An editor is only reloaded when its content differs, so the cursor and the editor's own
  // history stay when nothing changed.
  if (TextEdit->toPlainText() != text) TextEdit->setPlainText(text);
  if (ScriptEdit->toPlainText() != script) ScriptEdit->setPlainText(script);
  FFilling = false;
  UpdateActions();
}

void TReportDesignerForm::PropertyEdited(int row, int column) {
  if (FFilling || column != 1) return;
  const std::string name = PropertiesTable->item(row, 0)->text().toStdString();
  const std::string value = platform::FromQString(PropertiesTable->item(row, 1)->text());
  TSelection s = FCanvas->Selection();
  bool ok = false;
  // The value is applied to a copy first. A rejected value then takes no snapshot and leaves the
  // model untouched.
  if (TReportObject* object = SelectedObject()) {
    TReportObject changed = *object;
    if ((ok = SetObjectAttribute(changed, name, value))) {
      PushUndo();
      *SelectedObject() = changed;
    }
  } else if (s.Band >= 0) {
    TBand changed = Page()->Bands[std::size_t(s.Band)];
    if ((ok = SetBandAttribute(changed, name, value))) {
      PushUndo();
      Page()->Bands[std::size_t(s.Band)] = changed;
    }
  } else if (Page()) {
    TPage changed = *Page();
    if ((ok = SetPageAttribute(changed, name, value))) {
      PushUndo();
      *Page() = changed;
    }
  }
  // On failure the status shows the value that was rejected. The refill below then puts the
  // model's value back into the cell.
  StatusLabel->setText(ok ? QString() : platform::ToQString("Недопустимое значение: " + value));
  FCanvas->Refresh();
  FillPanel();
}

void TReportDesignerForm::TextEdited() {
  TReportObject* object = SelectedObject();
  if (FFilling || !object) return;
  // Only the first text or script edit after a panel fill takes a snapshot. Later keystrokes
  // overwrite that same step.
  if (!FTextUndone) PushUndo(), FTextUndone = true;
  // The editor's text is passed through SplitLines and JoinLines before it is stored in Memo.
  SelectedObject()->Memo = JoinLines(SplitLines(platform::FromQString(TextEdit->toPlainText())));
  FCanvas->update();
}

void TReportDesignerForm::ScriptEdited() {
  TReportObject* object = SelectedObject();
  if (FFilling || !object) return;
  // This shares FTextUndone with TextEdited, so text and script edits on one selection form a
  // single undo step.
  if (!FTextUndone) PushUndo(), FTextUndone = true;
  SelectedObject()->Script = JoinLines(SplitLines(platform::FromQString(ScriptEdit->toPlainText())));
}

void TReportDesignerForm::UpdateActions() {
  UndoAction->setEnabled(CanUndo());
  RedoAction->setEnabled(CanRedo());
  // Delete needs a selected band or object. Save needs a file name.
  DeleteAction->setEnabled(FCanvas && FCanvas->Selection().Band >= 0);
  SaveAction->setEnabled(!FFileName.empty());
}

bool TReportDesignerForm::Save() {
  try {
    SaveTemplateFile(FTemplate, FFileName);
  } catch (const std::exception& e) {
    platform::Prompt({platform::TPromptKind::Warning, platform::TPromptButtons::Ok, Caption,
                      "Шаблон не сохранён: " + std::string(e.what()), this});
    return false;
  }
  FModified = false;
  return true;
}

bool TReportDesignerForm::ConfirmClose() {
  if (!FModified) return true;
  // Declining the question closes without saving. Accepting it closes only if Save succeeds.
  if (!platform::Question(Caption, "Шаблон изменён. Сохранить изменения?", this)) return true;
  return Save();
}

void TReportDesignerForm::closeEvent(QCloseEvent* event) {
  if (ConfirmClose()) event->accept();
  else event->ignore();
}

void TReportDesignerForm::keyPressEvent(QKeyEvent* event) {
  // Undo, redo and save use the platform's standard key sequences. They reach this handler when
  // the focused canvas passes them on.
  if (event->matches(QKeySequence::Undo)) return void(Undo());
  if (event->matches(QKeySequence::Redo)) return void(Redo());
  if (event->matches(QKeySequence::Save)) return void(Save());
  // Escape is handled here because the QDialog default rejects the dialog without a closeEvent.
  // close() goes through closeEvent and its unsaved-changes question.
  if (event->key() == Qt::Key_Escape) return void(close());
  QDialog::keyPressEvent(event);
}

}  // namespace Report
