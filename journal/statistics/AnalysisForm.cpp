// The statistics window. Plotting clears both series, sets the title, counts the chosen
// diagram's rows over the period and shows its bars on Series1 (vertical) or Series2
// (horizontal) with fresh axes; the picture menu works on whatever the chart shows.
// States: no diagram plotted (both series hidden) -> plotted [PlotBtnClick with an item chosen];
// PlotBtnClick without an item hides both series again and only sets the title.
#include "journal/statistics/AnalysisForm.h"

#include <QBarCategoryAxis>
#include <QBarSeries>
#include <QBarSet>
#include <QCategoryAxis>
#include <QBuffer>
#include <QChart>
#include <QChartView>
#include <QClipboard>
#include <QComboBox>
#include <QDateEdit>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QHorizontalBarSeries>
#include <QImage>
#include <QLabel>
#include <QLocale>
#include <QMenuBar>
#include <QMimeData>
#include <QPainter>
#include <QPrinter>
#include <QPushButton>
#include <QSvgGenerator>
#include <QValueAxis>
#include <QVBoxLayout>

#include <algorithm>
#include <mutex>

#include "core/Logger.h"
#include "core/shell/QtDates.h"
#include "core/shell/WindowPlace.h"
#include "platform/FileIO.h"
#include "platform/QtText.h"
#include "platform/Text1251.h"
#include "platform/UiMetafile.h"
#include "platform/UiPrompt.h"

namespace {

// Shared by every statistics window. SetPrinterSetup swaps the hook under this lock, and
// PrintMIClick copies it under the same lock before using it.
std::mutex PrinterSetupLock;
TAnalysisForm::TPrinterSetup PrinterSetup;

// Sets the object name and returns the same widget, so a widget can be created and named in one
// expression.
template <typename T>
T* Named(T* widget, const char* name) {
  widget->setObjectName(name);
  return widget;
}

// Up to this many vertical bars each has its label; more have one on every fifth bar.
constexpr std::size_t LabelEveryBar = 30;

// A tick step of 1, 2 or 5 times a power of ten that gives at most ten steps up to the top.
int TickStep(int top) {
  // Tries 1, 2 and 5 times growing powers of ten until ten steps reach the top. For a top of 37:
  // 10 and 20 are too small, 50 is enough, so the step is 5. A top of 10 or less gives 1. The long
  // long power keeps 10*m*power from overflowing for any int top.
  for (long long power = 1;; power *= 10)
    for (long long m : {1, 2, 5})
      if (top <= 10 * m * power) return int(m * power);
}

std::string ExtensionOf(const std::string& fileName) {
  const std::size_t slash = fileName.find_last_of('/');
  const std::size_t dot = fileName.find_last_of('.');
  // A dot before the last slash belongs to a folder name, so "a.b/c" has no extension. Only '/' is
  // taken as a separator.
  if (dot == std::string::npos || (slash != std::string::npos && dot < slash)) return "";
  // Upper-cased with its dot, so "chart.Bmp" gives ".BMP", which is the form SavePicture compares
  // against.
  return platform::UpperCase1251(fileName.substr(dot));
}

void RemoveAxes(QChart* chart) {
  // removeAxis only detaches an axis from the chart, so each removed axis is deleted here.
  for (QAbstractAxis* axis : chart->axes()) {
    chart->removeAxis(axis);
    delete axis;
  }
}

void Warn(QWidget* parent, const std::string& text) {
  platform::Prompt({platform::TPromptKind::Warning, platform::TPromptButtons::Ok, "Внимание", text, parent});
}

}  // namespace

// The form is modal. The caller regains control only when the window is closed.
void ShowAnalysisForm(CppSQLite3DB& db, QWidget* parent) {
  TAnalysisForm form(db, parent);
  form.exec();
}

void ShowAnalysisForm(CppSQLite3DB& db, QWidget* parent, TDateTime begin, TDateTime end) {
  TAnalysisForm form(db, parent);
  form.SetPeriod(begin, end);
  form.exec();
}

TAnalysisForm::TAnalysisForm(CppSQLite3DB& db, QWidget* parent) : QDialog(parent), FDb(db) {
  setObjectName("AnalysisForm");
  setWindowTitle(platform::ToQString("Анализ данных"));
  resize(900, 600);
  BuildControls();
  BuildChart();
  BuildMenu();
  // The period starts as the week that ends today.
  const QDate today = ToQDate(Date());
  DateTimePicker2->setDate(today);
  DateTimePicker1->setDate(today.addDays(-7));
  // FDiagrams follows the combo box item by item, so a combo index is also an index into
  // FDiagrams.
  for (const TDiagramSpec& spec : Diagrams) {
    FDiagrams.push_back({spec.Name, spec.Kind});
    ChartTypeCmbBox->addItem(platform::ToQString(spec.Name));
  }
  ChartTypeCmbBox->setCurrentIndex(-1);  // nothing chosen until the operator picks a diagram
  CentreOver(*this, parent);
}

TAnalysisForm::~TAnalysisForm() = default;

void TAnalysisForm::BuildControls() {
  DateTimePicker1 = Named(new QDateEdit(this), "DateTimePicker1");
  DateTimePicker2 = Named(new QDateEdit(this), "DateTimePicker2");
  for (QDateEdit* d : {DateTimePicker1, DateTimePicker2}) {
    d->setCalendarPopup(true);
    d->setLocale(QLocale(QLocale::Russian, QLocale::Russia));
    d->setDisplayFormat("dd.MM.yyyy");
  }
  ChartTypeCmbBox = Named(new QComboBox(this), "ChartTypeCmbBox");
  ChartTypeCmbBox->setSizeAdjustPolicy(QComboBox::AdjustToContents);
  PlotBtn = Named(new QPushButton(platform::ToQString("построить"), this), "PlotBtn");
  auto* panel = Named(new QWidget(this), "TopPanel");
  auto* row = new QHBoxLayout(panel);
  row->addWidget(new QLabel(platform::ToQString("с"), panel));
  row->addWidget(DateTimePicker1);
  row->addWidget(new QLabel(platform::ToQString("по"), panel));
  row->addWidget(DateTimePicker2);
  row->addWidget(new QLabel(platform::ToQString("тип диаграммы"), panel));
  row->addWidget(ChartTypeCmbBox, 1);
  row->addWidget(PlotBtn);
  connect(PlotBtn, &QPushButton::clicked, this, &TAnalysisForm::PlotBtnClick);
}

void TAnalysisForm::BuildChart() {
  auto* chart = new QChart();
  chart->setBackgroundBrush(Qt::white);
  chart->setBackgroundRoundness(0);
  chart->legend()->hide();
  QFont titleFont("Arial");
  titleFont.setBold(true);
  titleFont.setPointSize(11);
  chart->setTitleFont(titleFont);
  // Both series are made and added once and are never deleted. ShowOnly later decides which one
  // the chart holds.
  Series1 = Named(new QBarSeries(chart), "Series1");
  Series2 = Named(new QHorizontalBarSeries(chart), "Series2");
  for (QAbstractBarSeries* s : {static_cast<QAbstractBarSeries*>(Series1), static_cast<QAbstractBarSeries*>(Series2)}) {
    s->setLabelsVisible(false);
    s->setBarWidth(0.7);
    chart->addSeries(s);
  }
  Chart = Named(new QChartView(chart, this), "Chart");
  Chart->setRenderHint(QPainter::Antialiasing);
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  // The top panel was made by BuildControls, which is why the constructor must run BuildControls
  // before BuildChart.
  layout->addWidget(findChild<QWidget*>("TopPanel"));
  layout->addWidget(Chart, 1);
  ClearSeries();
}

void TAnalysisForm::BuildMenu() {
  auto* bar = Named(new QMenuBar(this), "MainMenu");
  QMenu* picture = bar->addMenu(platform::ToQString("Изображение"));
  PrintMI = Named(picture->addAction(platform::ToQString("Печатать")), "PrintMI");
  QMenu* copy = picture->addMenu(platform::ToQString("Копировать в буфер"));
  CopyBitmapMI = Named(copy->addAction(platform::ToQString("Растровое изображение")), "CopyBitmapMI");
  CopyVectorMI = Named(copy->addAction(platform::ToQString("Векторное изображение")), "CopyVectorMI");
  SaveMI = Named(picture->addAction(platform::ToQString("Сохранить")), "SaveMI");
  // This uses the layout made by BuildChart, so BuildMenu must come after it.
  layout()->setMenuBar(bar);
  connect(PrintMI, &QAction::triggered, this, &TAnalysisForm::PrintMIClick);
  connect(CopyBitmapMI, &QAction::triggered, this, &TAnalysisForm::CopyBitmapMIClick);
  connect(CopyVectorMI, &QAction::triggered, this, &TAnalysisForm::CopyVectorMIClick);
  connect(SaveMI, &QAction::triggered, this, &TAnalysisForm::SaveMIClick);
}

QChart* TAnalysisForm::TheChart() const { return Chart->chart(); }

void TAnalysisForm::SetPeriod(TDateTime begin, TDateTime end) {
  DateTimePicker1->setDate(ToQDate(begin));
  DateTimePicker2->setDate(ToQDate(end));
}

// Returns the hook it replaced, so a caller can put it back later.
TAnalysisForm::TPrinterSetup TAnalysisForm::SetPrinterSetup(TPrinterSetup setup) {
  std::lock_guard lock(PrinterSetupLock);
  std::swap(PrinterSetup, setup);
  return setup;
}

// Only the series shown is in the chart: the chart puts the bar series it holds side by side,
// so the hidden one would take half of every bar's width.
void TAnalysisForm::ShowOnly(QAbstractBarSeries* shown) {
  QChart* chart = TheChart();
  for (QAbstractBarSeries* s : {static_cast<QAbstractBarSeries*>(Series1), static_cast<QAbstractBarSeries*>(Series2)}) {
    const bool held = chart->series().contains(s);
    if (s != shown && held) {
      chart->removeSeries(s);
      s->setParent(chart);  // the chart still owns it
    } else if (s == shown && !held) {
      chart->addSeries(s);
    }
  }
}

// Axes come off first, then the series, then the bars. The new empty axes are added while no
// series is in the chart, so none is attached to them.
void TAnalysisForm::ClearSeries() {
  QChart* chart = TheChart();
  RemoveAxes(chart);
  ShowOnly(nullptr);
  Series1->clear();
  Series2->clear();
  Series1->setVisible(false);
  Series2->setVisible(false);
  FBars.clear();
  // Empty axes stand until a diagram is plotted.
  auto* left = new QValueAxis(chart);
  auto* bottom = new QValueAxis(chart);
  for (QValueAxis* a : {left, bottom}) a->setLabelsVisible(false);
  chart->addAxis(left, Qt::AlignLeft);
  chart->addAxis(bottom, Qt::AlignBottom);
}

void TAnalysisForm::PlotBtnClick() {
  // Clearing comes first, so the early return below still leaves both series hidden, with only the
  // new title set.
  ClearSeries();
  const TDateTime begin = FromQDate(DateTimePicker1->date());
  const TDateTime end = FromQDate(DateTimePicker2->date());
  FTitle = platform::FromQString(ChartTypeCmbBox->currentText()) + "\n" + "с " + FormatDateTime("yyyy.mm.dd", begin) +
           "  по " + FormatDateTime("yyyy.mm.dd", end);
  // The chart shows its title as rich text: the line break and the double blank must be spelled out.
  TheChart()->setTitle(platform::ToQString(FTitle).toHtmlEscaped().replace("\n", "<br>").replace("  ", "&nbsp; "));
  const int index = ChartTypeCmbBox->currentIndex();
  // The index is -1 while no diagram has been chosen.
  if (index < 0 || index >= static_cast<int>(FDiagrams.size())) return;
  Plot(FDiagrams[static_cast<std::size_t>(index)].Kind);
}

// Counts the chosen diagram's rows over the picked period and turns the counts into bars. It puts
// them in one bar set on the series that matches the diagram's orientation.
void TAnalysisForm::Plot(TDiagramKind kind) {
  const TDiagramSpec& spec = DiagramSpec(kind);
  const std::vector<int> bins =
      CountBins(FDb, kind, FromQDate(DateTimePicker1->date()), FromQDate(DateTimePicker2->date()));
  FBars = BarsOf(kind, bins);
  auto* set = new QBarSet(QString());
  set->setColor(ToQColor(BarGreen));
  set->setBorderColor(Qt::black);
  set->setSelectedColor(ToQColor(BarYellow));
  for (std::size_t i = 0; i < FBars.size(); ++i) {
    set->append(FBars[i].Value);
    // A non-green bar is coloured by selecting it. A set has one selected colour, which this bar's
    // colour replaces.
    if (FBars[i].Color != BarGreen) {
      set->setSelectedColor(ToQColor(FBars[i].Color));  // the one bar of another colour
      set->selectBar(static_cast<int>(i));
    }
  }
  QAbstractBarSeries* series = spec.Horizontal ? static_cast<QAbstractBarSeries*>(Series2) : Series1;
  series->append(set);
  // The series must be in the chart before SetAxes attaches axes to it.
  ShowOnly(series);
  SetAxes(spec, FBars);
  series->setVisible(true);
}

void TAnalysisForm::SetAxes(const TDiagramSpec& spec, const std::vector<TBar>& bars) {
  QChart* chart = TheChart();
  RemoveAxes(chart);
  QAbstractAxis* labels = nullptr;
  if (!spec.Horizontal && bars.size() > LabelEveryBar) {
    // Too many bars for a label under each (the total weight's 69, the speed's 59 were all "…"):
    // every fifth bar is labelled, at its middle, and every label has room to show whole.
    auto* every5 = new QCategoryAxis(chart);
    every5->setLabelsPosition(QCategoryAxis::AxisLabelsPositionOnValue);
    // Bar i stands centred at i, so the range from -0.5 to n-0.5 gives every bar its full slot.
    every5->setRange(-0.5, double(bars.size()) - 0.5);
    every5->setStartValue(-0.5);
    // Labels go on indices 4, 9, 14 and so on. With 69 bars that makes 13 labels, the last at
    // index 64.
    for (std::size_t i = 4; i < bars.size(); i += 5) every5->append(platform::ToQString(bars[i].Label), double(i));
    labels = every5;
  } else {
    auto* each = new QBarCategoryAxis(chart);
    for (const TBar& bar : bars) each->append(platform::ToQString(bar.Label));
    labels = each;
  }
  // Starting at 1 keeps the count axis from 0 to 1 when every count is zero or there are no bars.
  int top = 1;
  for (const TBar& bar : bars) top = std::max(top, bar.Value);
  auto* counts = new QValueAxis(chart);
  const int step = TickStep(top);
  // Rounds the top up to a whole step: a top of 37 with a step of 5 gives a range of 0 to 40.
  counts->setRange(0, (top + step - 1) / step * step);
  counts->setTickType(QValueAxis::TicksDynamic);
  counts->setTickAnchor(0);
  counts->setTickInterval(step);
  counts->setLabelFormat("%d");
  // For a horizontal diagram the axes swap places: labels go on the left and counts along the
  // bottom.
  QAbstractAxis* left = spec.Horizontal ? labels : counts;
  QAbstractAxis* bottom = spec.Horizontal ? static_cast<QAbstractAxis*>(counts) : labels;
  left->setTitleText(platform::ToQString(spec.LeftTitle));
  bottom->setTitleText(platform::ToQString(spec.BottomTitle));
  chart->addAxis(left, Qt::AlignLeft);
  chart->addAxis(bottom, Qt::AlignBottom);
  QAbstractBarSeries* series = spec.Horizontal ? static_cast<QAbstractBarSeries*>(Series2) : Series1;
  series->attachAxis(left);
  series->attachAxis(bottom);
}

QImage TAnalysisForm::ChartImage() const {
  // An opaque image filled with white, so the exported bitmap has no transparent areas.
  QImage image(Chart->size(), QImage::Format_RGB32);
  image.fill(Qt::white);
  QPainter painter(&image);
  painter.setRenderHint(QPainter::Antialiasing);
  Chart->render(&painter, QRectF(image.rect()), Chart->viewport()->rect());
  return image;
}

namespace {

// Renders the chart's viewport into a metafile of the chart's own size and returns that file's
// bytes.
QByteArray Metafile(QChartView* chart, platform::TMetafileFormat format) {
  platform::TMetafileDevice device(format, chart->size());
  QPainter painter(&device);
  chart->render(&painter, QRectF(QPointF(0, 0), QSizeF(chart->size())), chart->viewport()->rect());
  painter.end();
  return device.Bytes();
}

}  // namespace

QByteArray TAnalysisForm::ChartEmf() const { return Metafile(Chart, platform::TMetafileFormat::Emf); }
QByteArray TAnalysisForm::ChartWmf() const { return Metafile(Chart, platform::TMetafileFormat::Wmf); }

QByteArray TAnalysisForm::ChartSvg() const {
  QByteArray bytes;
  QBuffer buffer(&bytes);
  buffer.open(QIODevice::WriteOnly);
  QSvgGenerator svg;
  svg.setOutputDevice(&buffer);
  svg.setSize(Chart->size());
  svg.setViewBox(QRect(QPoint(0, 0), Chart->size()));
  svg.setTitle(TheChart()->title());
  QPainter painter(&svg);
  Chart->render(&painter, QRectF(QPointF(0, 0), QSizeF(Chart->size())), Chart->viewport()->rect());
  painter.end();
  return bytes;
}

void TAnalysisForm::PrintMIClick() {
  QPrinter printer(QPrinter::HighResolution);
  // The page turns to match the chart's shape, so a wide chart prints across a landscape page.
  printer.setPageOrientation(Chart->width() > Chart->height() ? QPageLayout::Landscape : QPageLayout::Portrait);
  TPrinterSetup setup;
  {
    std::lock_guard lock(PrinterSetupLock);
    setup = PrinterSetup;
  }
  // Lets a caller adjust the printer before printing starts. With no hook set, the default printer
  // is used.
  if (setup) setup(printer);
  QPainter painter;
  if (!painter.begin(&printer)) {
    Logger.Error("Диаграмма статистики: не удаётся открыть принтер");
    Warn(this, "Не удалось начать печать диаграммы.");
    return;
  }
  // A margin of 10 device units on every side of the page.
  const QRectF target(10, 10, printer.width() - 20, printer.height() - 20);
  Chart->render(&painter, target, Chart->viewport()->rect());
  // A failed end aborts the print job and is only shown to the user. A failed begin is also
  // logged.
  if (!painter.end()) {
    printer.abort();
    Warn(this, "Не удалось напечатать диаграмму.");
  }
}

void TAnalysisForm::CopyBitmapMIClick() { QGuiApplication::clipboard()->setImage(ChartImage()); }

void TAnalysisForm::CopyVectorMIClick() {
  // The clipboard takes ownership of this object, which is why it is allocated on the heap and
  // never deleted here.
  auto* data = new QMimeData();
  const QByteArray emf = ChartEmf();
  // The same EMF bytes go under two MIME names, with an SVG form beside them, so more programs can
  // paste a vector picture.
  data->setData("image/x-emf", emf);
  data->setData("image/emf", emf);
  data->setData("image/svg+xml", ChartSvg());
  QGuiApplication::clipboard()->setMimeData(data);
}

void TAnalysisForm::SaveMIClick() {
  platform::TFileDialogRequest request;
  request.Kind = platform::TFileDialogKind::Save;
  request.Filter = "*.bmp (*.bmp);;*.emf (*.emf);;*.wmf (*.wmf)";
  request.DefaultSuffix = "bmp";
  request.Parent = this;
  const std::optional<std::string> name = platform::ChooseFile(request);
  if (name) SavePicture(*name);
}

// Picks the format from the extension. Returns false only after a failed write, once it is logged
// and shown. An unknown extension writes nothing and still returns true.
bool TAnalysisForm::SavePicture(const std::string& fileName) {
  const std::string extension = ExtensionOf(fileName);
  QByteArray bytes;
  if (extension == ".BMP") {
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    ChartImage().save(&buffer, "BMP");
  } else if (extension == ".WMF") {
    bytes = ChartWmf();
  } else if (extension == ".EMF") {
    bytes = ChartEmf();
  } else {
    return true;  // a name of another kind saves nothing
  }
  std::string error;
  if (platform::SaveDocumentFile(fileName, std::string_view(bytes.constData(), std::size_t(bytes.size())), error))
    return true;
  Logger.Error("Диаграмма статистики не сохранена в %s: %s", fileName.c_str(), error.c_str());
  Warn(this, "Не удалось сохранить файл " + fileName + ":\n" + error);
  return false;
}
