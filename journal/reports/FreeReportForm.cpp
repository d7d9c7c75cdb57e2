// Report window over the report engine.
//
// IDLE (hidden; the last loaded template and its properties stay) -> RUNNING [MakeReport:
// load, prepare under the progress window, then preview (modal) / print / design] -> IDLE.
// FRequest and FResult are set only while RUNNING. FPrinting is true only while the
// preview's print command runs, so that only pages sent to a printer set Printed.
#include "journal/reports/FreeReportForm.h"

#include "core/Exception.h"
#include "core/Logger.h"
#include "core/StringTools.h"
#include "journal/reports/ReportTemplatePropertiesForm.h"
#include "journal/reports/TemplateTools.h"
#include "journal/reports/MoneyText.h"
#include "platform/Files.h"
#include "platform/QtText.h"
#include "platform/Text1251.h"
#include "platform/UiPrompt.h"
#include "report/layout/PictureFile.h"
#include "report/layout/ReportBuilder.h"
#include "report/model/TemplateFile.h"
#include "report/ui/DesignerForm.h"
#include "report/ui/PreviewWidget.h"
#include "report/ui/ReportDialogs.h"
#include "resources/ReportTemplatesResource.h"

#include <QApplication>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPrinter>
#include <QStyle>
#include <QTableWidget>
#include <QTimer>
#include <QToolButton>
#include <QVBoxLayout>

#include "journal/reports/FreeReportProgressForm.h"

namespace {

constexpr std::string_view FileScheme = "file://";
constexpr std::string_view ResourceScheme = "res://";
// Zoom percents of combo items 0 to 2, in the order the items are added: "200%", "100%", "50%".
const double ScaleItems[] = {200, 100, 50};  // the fixed zooms of the first three items

// Process-wide replacements, empty unless set: a printer setup run before direct printing, hooks
// run once the preview or designer is shown, and a dialog used in place of AskReplace.
TFreeReportForm::TPrinterSetup DirectPrinterSetup;
std::function<void(TFreeReportForm&)> PreviewShownHook;
TFreeReportForm::TReplaceDialog ReplaceDialog;
std::function<void(Report::TReportDesignerForm&)> DesignerShownHook;

// The designer's "Заменить..." dialog: a text to find and its replacement.
bool AskReplace(std::string& find, std::string& replace, QWidget* parent) {
  // Widgets are parented to the dialog and freed with it; cancelling leaves find and replace
  // untouched and returns false.
  QDialog dialog(parent);
  dialog.setObjectName("ReplaceDlg");
  dialog.setWindowTitle(platform::ToQString("Заменить"));
  auto* layout = new QFormLayout(&dialog);
  auto* findEdit = new QLineEdit(platform::ToQString(find), &dialog);
  auto* replaceEdit = new QLineEdit(platform::ToQString(replace), &dialog);
  layout->addRow(platform::ToQString("Образец:"), findEdit);
  layout->addRow(platform::ToQString("Заменить на:"), replaceEdit);
  auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, &dialog);
  QObject::connect(buttons, &QDialogButtonBox::accepted, &dialog, &QDialog::accept);
  QObject::connect(buttons, &QDialogButtonBox::rejected, &dialog, &QDialog::reject);
  layout->addRow(buttons);
  if (dialog.exec() != QDialog::Accepted) return false;
  find = platform::FromQString(findEdit->text());
  replace = platform::FromQString(replaceEdit->text());
  return true;
}

// The picture format of a file by its upper-cased extension; "" for one not loaded at all,
// "-" for the Windows vector formats, which no loader here reads.
std::string PictureFormat(const std::string& path) {
  // The last dot decides, so "a.b.jpeg" gives "JPEG"; the extension is upper-cased first, so
  // ".jpg" and ".JPG" match alike. A name with no dot gives "".
  const std::size_t dot = path.rfind('.');
  const std::string ext = dot == std::string::npos ? "" : platform::UpperCase1251(path.substr(dot));
  if (ext == ".BMP") return "BMP";
  if (ext == ".ICO") return "ICO";
  if (ext == ".JPG" || ext == ".JPEG") return "JPEG";
  if (ext == ".EMF" || ext == ".WMF") return "-";
  return "";
}

}  // namespace

// Each of the four setters swaps in the new value and returns the previous one, so a caller can
// put it back; passing an empty one switches the behaviour off.
TFreeReportForm::TPrinterSetup TFreeReportForm::SetDirectPrinterSetup(TPrinterSetup setup) {
  std::swap(setup, DirectPrinterSetup);
  return setup;
}

std::function<void(TFreeReportForm&)> TFreeReportForm::SetPreviewShownHook(std::function<void(TFreeReportForm&)> hook) {
  std::swap(hook, PreviewShownHook);
  return hook;
}

std::function<void(Report::TReportDesignerForm&)> TFreeReportForm::SetDesignerShownHook(
    std::function<void(Report::TReportDesignerForm&)> hook) {
  std::swap(hook, DesignerShownHook);
  return hook;
}

TFreeReportForm::TReplaceDialog TFreeReportForm::SetReplaceDialog(TReplaceDialog dialog) {
  std::swap(dialog, ReplaceDialog);
  return dialog;
}

TFreeReportForm::TFreeReportForm(QWidget* parent) : QDialog(parent) {
  setObjectName("FreeReportForm");
  setWindowTitle(platform::ToQString("Предварительный просмотр"));
  setMinimumSize(390, 200);
  BuildControls();
  // The progress window lives as long as the form and runs every preparation.
  FProgress = std::make_unique<TFreeReportProgressForm>();
}

TFreeReportForm::~TFreeReportForm() = default;

void TFreeReportForm::BuildControls() {
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  auto* buttonPanel = new QWidget(this);
  buttonPanel->setObjectName("ButtonPanel");
  auto* buttons = new QHBoxLayout(buttonPanel);
  // Each button is added to the panel in call order; an empty hint sets no tooltip.
  auto button = [&](QToolButton*& b, const char* name, const char* caption, const char* hint) {
    b = new QToolButton(buttonPanel);
    b->setObjectName(name);
    b->setText(platform::ToQString(caption));
    b->setAutoRaise(true);
    if (*hint) b->setToolTip(platform::ToQString(hint));
    buttons->addWidget(b);
  };
  button(PrintBtn, "PrintBtn", "Печатать", "[Enter]");
  button(EditBtn, "EditBtn", "Править", "[F2]");
  button(SaveBtn, "SaveBtn", "Сохранить", "");
  button(ExitBtn, "ExitBtn", "Закрыть", "[Esc]");
  ScaleLbl = new QLabel(platform::ToQString("Масштаб"), buttonPanel);
  ScaleLbl->setObjectName("ScaleLbl");
  buttons->addWidget(ScaleLbl);
  ScaleComboBox = new QComboBox(buttonPanel);
  ScaleComboBox->setObjectName("ScaleComboBox");
  ScaleComboBox->setEditable(true);
  ScaleComboBox->setInsertPolicy(QComboBox::NoInsert);
  for (const char* item : {"200%", "100%", "50%", "по ширине страницы", "страница целиком", "две страницы"})
    ScaleComboBox->addItem(platform::ToQString(item));
  // No item is selected; the box just shows the text "100%".
  ScaleComboBox->setCurrentIndex(-1);
  ScaleComboBox->setEditText("100%");
  buttons->addWidget(ScaleComboBox);
  buttons->addStretch(1);
  layout->addWidget(buttonPanel);
  FPreview = new Report::TPreviewWidget(this);
  FPreview->setObjectName("frPreview");
  layout->addWidget(FPreview, 1);

  connect(PrintBtn, &QToolButton::clicked, this, [this] { PrintBtnClick(); });
  connect(EditBtn, &QToolButton::clicked, this, [this] { EditBtnClick(); });
  connect(SaveBtn, &QToolButton::clicked, this, [this] { SaveBtnClick(); });
  connect(ExitBtn, &QToolButton::clicked, this, &QDialog::reject);
  // activated handles a chosen list item; returnPressed handles text typed into the box.
  connect(ScaleComboBox, &QComboBox::activated, this, [this](int index) { ScaleComboBoxSelect(index); });
  connect(ScaleComboBox->lineEdit(), &QLineEdit::returnPressed, this, [this] { ScaleComboBoxApply(); });
}

void TFreeReportForm::LoadTemplate(const std::string& url) {
  if (url.starts_with(FileScheme)) {
    const std::string path(StringTools::Trim(std::string_view(url).substr(FileScheme.size())));
    if (path.empty()) throw Exception("Не задан файл шаблона.");
    FTemplate = Report::LoadTemplateFile(path);
    FFileName = path;
  } else if (url.starts_with(ResourceScheme)) {
    const std::string name = url.substr(ResourceScheme.size());
    const std::optional<std::string_view> text = BuiltInReportTemplate(name);
    if (!text) throw Exception(StringTools::Format("Resource %s of type FRF not found", name.c_str()));
    FTemplate = Report::LoadTemplateText(std::string(*text), name);
    FFileName.clear();
  } else {
    RLK_THROW("Шаблон не найден '%s'", url.c_str());
  }
  // The properties come from the JSON in the template's properties object, or are cleared when it
  // has none, so nothing carries over from the previous template.
  const Report::TReportObject* object = FTemplate.FindObject(TemplatePropertiesObject);
  if (object)
    FProperties.LoadJson(object->Memo);
  else
    FProperties.Clear();
}

void TFreeReportForm::GetTemplateProperties(const std::string& url, TReportTemplateProperties& properties) {
  // This replaces the form's current template too.
  LoadTemplate(url);
  properties = FProperties;
}

void TFreeReportForm::MakeReport(TReportData& data, TReportResult& result) {
  // Everything from one run is reset here; FRequest and FResult point at the caller's objects only
  // until TReset's destructor clears them on every way out, including throws and the return from
  // Design.
  FPrinting = false;
  FRequest = &data;
  FResult = &result;
  result.Ok = true;
  result.Printed = false;
  result.Text.clear();
  struct TReset {
    TFreeReportForm* Form;
    ~TReset() { Form->FRequest = nullptr, Form->FResult = nullptr; }
  } reset{this};

  LoadTemplate(data.TemplateUrl);
  // Mode 2 opens the designer without preparing; mode 0 previews and mode 1 prints after
  // preparing; other modes only prepare.
  if (data.Mode == 2) return Design();
  // Run returns false when Prepare failed; its text, or a generic one, becomes the thrown
  // exception.
  if (!FProgress->Run([this] { return Prepare(); })) {
    if (FErrorText.empty()) FErrorText = "Сбой подготовки отчёта";
    throw Exception(FErrorText);
  }
  if (data.Mode == 0) ShowPreview();
  if (data.Mode == 1) PrintDirect();
}

// The preparation step: never throws; a failure leaves its text in FErrorText.
bool TFreeReportForm::Prepare() {
  try {
    FErrorText.clear();
    // The report is prepared from a copy: the properties object's memo is emptied and macros are
    // expanded only in that copy, so FTemplate keeps both for the designer and later runs.
    Report::TTemplate report = FTemplate;
    if (Report::TReportObject* object = report.FindObject(TemplatePropertiesObject)) object->Memo.clear();
    TemplateTools::ExpandMacros(report, FProperties.Macros);
    // Shared, so the preview widget holds the same prepared report that printing and editing use.
    FPrepared = std::make_shared<Report::TPreparedReport>(Report::PrepareReport(report, Callbacks()));
    return true;
  } catch (const std::exception& e) {
    FErrorText = e.what();
  } catch (...) {
    FErrorText = "Сбой подготовки отчёта";
  }
  return false;
}

Report::TReportCallbacks TFreeReportForm::Callbacks() {
  Report::TReportCallbacks c;
  // GetVariable checks FRequest; First, Next and Eof use it without a check and rely on running
  // inside MakeReport, where it is set.
  c.GetVariable = [this](const std::string& name, Report::TValue& value) {
    return FRequest && FRequest->OnGetVariable && FRequest->OnGetVariable(name, value);
  };
  c.GetPicture = [this](const std::string& name, QImage& picture) {
    LoadPicture(name, picture);
    return !picture.isNull();
  };
  c.UserFunction = [this](const std::string& upperName, const std::vector<std::string>& texts,
                          const std::vector<Report::TValue>&, Report::TValue& result) {
    // CURRENCYSTR is the only user function; missing arguments are taken as empty texts.
    if (upperName != "CURRENCYSTR") return false;
    result = CurrencyStr(texts.size() > 0 ? texts[0] : "", texts.size() > 1 ? texts[1] : "");
    return true;
  };
  c.First = [this](const std::string&) { if (FRequest->OnFirst) FRequest->OnFirst(); };
  c.Next = [this](const std::string&) { if (FRequest->OnNext) FRequest->OnNext(); };
  // A request without OnEof is at its end at once, so no data rows are produced.
  c.Eof = [this](const std::string&) { return !FRequest->OnEof || FRequest->OnEof(); };
  c.Progress = [this](int page) { FProgress->SetPage(page); };
  return c;
}

void TFreeReportForm::LoadPicture(const std::string& name, QImage& picture) {
  picture = QImage();
  if (!name.starts_with(FileScheme)) {
    if (FRequest && FRequest->OnGetPicture) FRequest->OnGetPicture(name, picture);
    return;
  }
  const std::string path = name.substr(FileScheme.size());
  if (!platform::PathExists(path)) return;  // a missing picture is no error; a FIFO or folder is
  const std::string format = PictureFormat(path);
  // An extension with no loader gives no picture and no log entry.
  if (format.empty()) return;
  // Read without blocking, only from a regular file of bounded size: the name comes from a
  // template, which may name a FIFO or a device.
  std::string error = "file '" + path + "' holds a Windows vector picture, which cannot be shown";
  // For the Windows vector formats the preset text is logged; for a failed load, the text the
  // loader leaves in error.
  if (format == "-" || !Report::LoadPictureFile(path, format.c_str(), picture, error)) {
    picture = QImage();
    Logger.Error("Load picture error %s", (path + ": " + error).c_str());
  }
}

std::string TFreeReportForm::CurrencyStr(const std::string& variableText, const std::string& formatText) {
  try {
    const std::string name(StringTools::Trim(variableText));
    std::string format(StringTools::Trim(formatText));
    // Quotes around the format are cut off: "  'x'  " is trimmed to "'x'" and, being longer than
    // two characters, becomes "x"; a format of two or fewer characters is kept.
    if (format.size() > 2) format = format.substr(1, format.size() - 2);
    Report::TValue value;
    if (!FRequest || !FRequest->OnGetVariable || !FRequest->OnGetVariable(name, value)) return "";
    const double sum = value.ToNumber();
    // An unknown variable, or a sum of zero or below, gives "", and any exception is logged at
    // trace level and gives "" too.
    if (sum > 0) return MoneyWords(sum, format);
  } catch (const std::exception& e) {
    Logger.Trace("CURRENCYSTR: %s", e.what());
  }
  return "";
}

void TFreeReportForm::ShowPreview() {
  // Editing follows the request's AllowEdit.
  EditBtn->setEnabled(FRequest->AllowEdit);
  FPreview->SetReport(FPrepared);
  setWindowState(windowState() | Qt::WindowMaximized);
  // Posted with a zero timer, the hook runs from exec's event loop after the preview is shown;
  // exec blocks until the form closes.
  if (PreviewShownHook) QTimer::singleShot(0, this, [this] { PreviewShownHook(*this); });
  exec();
}

void TFreeReportForm::PrintDirect() {
  QPrinter printer(QPrinter::HighResolution);
  // Copies of 0 or below print one copy.
  printer.setCopyCount(std::max(1, FRequest->Copies));
  // The setup hook may change the printer before printing; Printed is set only after PrintReport
  // returns.
  if (DirectPrinterSetup) DirectPrinterSetup(printer);
  Report::PrintReport(*FPrepared, printer);
  FResult->Printed = true;
}

void TFreeReportForm::Design() {
  // The designer edits FTemplate with the file name, which is empty for a built-in template; the
  // three tools are added before it is shown.
  Report::TReportDesignerForm designer(FTemplate, FFileName, this);
  designer.AddTool("Заменить...", style()->standardIcon(QStyle::SP_FileDialogContentsView),
                   [this](Report::TReportDesignerForm& d) { ReplaceTool(d); });
  designer.AddTool("Загрузить список переменных", style()->standardIcon(QStyle::SP_DialogOpenButton),
                   [this](Report::TReportDesignerForm& d) { LoadVariablesTool(d); });
  designer.AddTool("Свойства шаблона", style()->standardIcon(QStyle::SP_FileDialogInfoView),
                   [this](Report::TReportDesignerForm& d) { PropertiesTool(d); });
  // Posted like the preview hook, so it runs after the designer's exec starts.
  if (DesignerShownHook) QTimer::singleShot(0, &designer, [&designer] { DesignerShownHook(designer); });
  designer.exec();
}

void TFreeReportForm::ReplaceTool(Report::TReportDesignerForm& designer) {
  std::string find, replace;
  // A replacement set through SetReplaceDialog is used instead of AskReplace; cancelling changes
  // nothing.
  if (!(ReplaceDialog ? ReplaceDialog : AskReplace)(find, replace, &designer)) return;
  designer.ModifyTemplate([&](Report::TTemplate& t) { TemplateTools::ReplaceInObjects(t, find, replace); });
}

void TFreeReportForm::LoadVariablesTool(Report::TReportDesignerForm& designer) {
  const std::optional<std::string> file =
      platform::ChooseFile({platform::TFileDialogKind::Open, "", "", "*.txt (*.txt)", "", &designer});
  // Cancelling the file dialog, or a file that cannot be read, changes nothing.
  if (!file) return;
  const std::optional<std::string> text = platform::ReadWholeFile(*file);
  if (!text) return;
  designer.ModifyTemplate([&](Report::TTemplate& t) { TemplateTools::LoadVariableList(t, *text); });
}

void TFreeReportForm::PropertiesTool(Report::TReportDesignerForm& designer) {
  // The properties JSON is edited as text; the template changes only if the properties form is
  // accepted.
  const Report::TReportObject* object = designer.Template().FindObject(TemplatePropertiesObject);
  std::string json = object ? object->Memo : std::string();
  if (!TReportTemplatePropertiesForm::Execute(json, &designer)) return;
  designer.ModifyTemplate([&](Report::TTemplate& t) {
    // Looked up again inside the edit, since t is the template ModifyTemplate hands over.
    Report::TReportObject* target = t.FindObject(TemplatePropertiesObject);
    // A missing properties object is created at -1000,-1000 with fill 0xFF00FF before its memo is
    // set.
    if (!target) {
      target = &t.CreateMemo(TemplatePropertiesObject);
      target->Left = target->Top = -1000;
      target->Fill = 0xFF00FF;
    }
    target->Memo = json;
  });
}

void TFreeReportForm::ScaleComboBoxSelect(int index) {
  // Indexes follow the order of the combo's items; -1 or any other index changes nothing.
  switch (index) {
    case 0: case 1: case 2: FPreview->SetZoom(ScaleItems[index]); break;
    case 3: FPreview->SetZoomMode(Report::TZoomMode::PageWidth); break;
    case 4: FPreview->SetZoomMode(Report::TZoomMode::WholePage); break;
    case 5: FPreview->SetZoomMode(Report::TZoomMode::TwoPages); break;
    default: break;
  }
}

void TFreeReportForm::ScaleComboBoxApply() {
  // A typed text equal to an item acts as choosing it.
  const int index = ScaleComboBox->findText(ScaleComboBox->currentText());
  if (index >= 0) return ScaleComboBoxSelect(index);
  std::string digits;
  // Only digits count: "150 %" reads as 150 and "1,5" as 15; more than six digits are treated as
  // nothing to read.
  for (char c : platform::FromQString(ScaleComboBox->currentText()))
    if (c >= '0' && c <= '9') digits += c;
  if (digits.empty() || digits.size() > 6) return;  // nothing to read: the zoom stays
  FPreview->SetZoom(std::stod(digits));
  // The box then shows the zoom the preview reports, rounded, with "%".
  ScaleComboBox->setEditText(QString::number(qRound(FPreview->Zoom())) + "%");
}

void TFreeReportForm::PrintBtnClick() {
  if (!FPrepared) return;
  // FPrinting is true only during PrintWithDialog, so its page callback sets Printed only for
  // pages sent to the printer.
  FPrinting = true;
  Report::PrintWithDialog(*FPrepared, this, [this](int) {
    if (FPrinting && FResult) FResult->Printed = true;
  });
  FPrinting = false;
  // Once anything was printed the form closes as accepted; a cancelled print leaves the preview
  // open.
  if (FResult && FResult->Printed) accept();
}

// The prepared report's editor: the texts of the shown page, changed in place.
void TFreeReportForm::EditBtnClick() {
  if (!FPrepared || !EditBtn->isEnabled()) return;
  const int pageIndex = FPreview->CurrentPage();
  // No prepared page shown: nothing to edit.
  if (pageIndex < 0 || pageIndex >= int(FPrepared->Pages.size())) return;
  Report::TPreparedPage& page = FPrepared->Pages[pageIndex];
  QDialog dialog(this);
  dialog.setObjectName("PreparedPageEditor");
  dialog.setWindowTitle(platform::ToQString("Править"));
  auto* layout = new QVBoxLayout(&dialog);
  auto* table = new QTableWidget(0, 1, &dialog);
  table->horizontalHeader()->setStretchLastSection(true);
  table->horizontalHeader()->hide();
  // Maps each table row to its item's index on the page, since only text items get a row.
  std::vector<std::size_t> items;
  for (std::size_t i = 0; i < page.Items.size(); ++i) {
    if (page.Items[i].Kind != Report::TDrawKind::Text) continue;
    items.push_back(i);
    table->insertRow(table->rowCount());
    table->setItem(table->rowCount() - 1, 0, new QTableWidgetItem(platform::ToQString(page.Items[i].Text)));
  }
  layout->addWidget(table);
  auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, &dialog);
  connect(buttons, &QDialogButtonBox::accepted, &dialog, &QDialog::accept);
  connect(buttons, &QDialogButtonBox::rejected, &dialog, &QDialog::reject);
  layout->addWidget(buttons);
  dialog.resize(600, 500);
  if (dialog.exec() != QDialog::Accepted) return;
  // The texts are written back only on OK, into the prepared report the preview shows, which is
  // then repainted.
  for (std::size_t row = 0; row < items.size(); ++row)
    page.Items[items[row]].Text = platform::FromQString(table->item(int(row), 0)->text());
  FPreview->viewport()->update();
}

void TFreeReportForm::SaveBtnClick() {
  if (!FPrepared) return;
  try {
    // A failed save is logged and shown as a warning; it does not leave the form.
    Report::SaveWithDialog(*FPrepared, this);
  } catch (const std::exception& e) {
    Logger.Error("Сбой сохранения отчёта: %s", e.what());
    platform::Prompt({platform::TPromptKind::Warning, platform::TPromptButtons::Ok, "Ошибка", e.what(), this});
  }
}

void TFreeReportForm::keyPressEvent(QKeyEvent* event) {
  // Focus inside the scale box, its line edit included, makes Enter apply the typed zoom;
  // elsewhere Enter prints.
  const bool inScaleBox = ScaleComboBox->isAncestorOf(QApplication::focusWidget()) ||
                          QApplication::focusWidget() == ScaleComboBox;
  switch (event->key()) {
    case Qt::Key_Return:
    case Qt::Key_Enter:
      if (inScaleBox) return ScaleComboBoxApply();
      return PrintBtnClick();
    case Qt::Key_F2:
      // F2 edits only when editing is allowed; other keys, Esc among them, go to QDialog.
      if (EditBtn->isEnabled()) EditBtnClick();
      return;
    default: QDialog::keyPressEvent(event);
  }
}

void TFreeReportForm::showEvent(QShowEvent* event) {
  QDialog::showEvent(event);
  // Focus starts on the preview rather than the editable scale box, so Enter prints.
  FPreview->setFocus();
}
