// The static measuring page of a guided weighing.
#include "station/weighing/StaticMeasuringForm.h"

#include <QLabel>
#include <QPaintEvent>
#include <QPainter>
#include <QVBoxLayout>

#include <algorithm>

#include "core/PaintTools.h"
#include "core/StringTools.h"
#include "core/shell/WorkForm.h"
#include "journal/record/MeasuringNotice.h"
#include "platform/QtText.h"
#include "station/weighing/MeasuringForm.h"

// The page of the guided weighing in progress: StartStaticMeasuringPage sets it, and the
// destructor clears it only while it still names that page.
TStaticMeasuringForm* StaticMeasuringForm = nullptr;

namespace {

// Grey is used for cell borders, the other axles' weight cells and their bars; LightGrey for the
// tonne grid; Yellow marks the next axle's weight cell and Olive its bar.
const QColor Grey(0x80, 0x80, 0x80);
const QColor LightGrey(0xC0, 0xC0, 0xC0);
const QColor Yellow(0xFF, 0xFF, 0x00);
const QColor Olive(0x80, 0x80, 0x00);

}  // namespace

// The paint box copies the page's bitmap, painted afresh, in one step.
class TStaticPaintBox : public QWidget {
 public:
  explicit TStaticPaintBox(TStaticMeasuringForm& form) : QWidget(&form), FForm(form) {
    setObjectName("PaintBox");
    // Each paint covers the whole box from the bitmap, so Qt need not clear the background first.
    setAttribute(Qt::WA_OpaquePaintEvent);
  }

 protected:
  void paintEvent(QPaintEvent*) override {
    // Render repaints FBitmap on every paint event; the image is null while the box has no area.
    const QImage& picture = FForm.Render();
    if (picture.isNull()) return;
    QPainter p(this);
    p.drawImage(0, 0, picture);
  }
  void resizeEvent(QResizeEvent* event) override {
    QWidget::resizeEvent(event);
    // Reallocates the bitmap to the new size before the next paint.
    FForm.FormResize();
  }

 private:
  TStaticMeasuringForm& FForm;
};

TStaticMeasuringForm::TStaticMeasuringForm(const std::string& vehicleType, TMeasuringForm* measuring)
    : VehicleType(vehicleType), FMeasuring(measuring ? measuring : MeasuringForm) {
  setObjectName("StaticMeasuringForm");
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->setSpacing(0);
  TitleLabel = new QLabel(platform::ToQString("Измерение в статическом режиме"), this);
  TitleLabel->setObjectName("TitleLabel");
  QFont bold = TitleLabel->font();
  bold.setBold(true);
  TitleLabel->setFont(bold);
  TitleLabel->setContentsMargins(6, 4, 6, 4);
  layout->addWidget(TitleLabel);
  PaintBox = new TStaticPaintBox(*this);
  layout->addWidget(PaintBox, 1);
  // Each decimal digit is one group and other characters are skipped: "1-22" gives groups {1,2,2},
  // so 5 axles; a digit 0 gives an empty group.
  for (char c : VehicleType)
    if (c >= '0' && c <= '9') GroupSizes.push_back(c - '0');
  int axles = 0;
  for (int size : GroupSizes) axles += size;
  // Unfixed axles hold 0, which WeightText shows as an empty cell.
  AxleWeights.assign(static_cast<size_t>(axles), 0);
  NextAxle = 0;
  Recalculate();
  // Subscribes only after the state is built, so the first notice finds a complete page.
  if (FMeasuring) FMeasuring->Subscribe(this);
}

TStaticMeasuringForm::~TStaticMeasuringForm() {
  if (FMeasuring) FMeasuring->Unsubscribe(this);
  if (StaticMeasuringForm == this) StaticMeasuringForm = nullptr;
}

std::string TStaticMeasuringForm::WeightText(int weightKg) {
  // Example: 7250 gives "7.25"; 0 and negative weights give an empty string.
  return weightKg <= 0 ? std::string() : StringTools::Format("%.2f", weightKg / 1000.0);
}

bool TStaticMeasuringForm::event(QEvent* event) {
  if (event->type() == TMeasuringNotifyEvent::EventType) {
    const auto* notice = static_cast<TMeasuringNotifyEvent*>(event);
    // The measuring window's notices arrive as posted events and are consumed here.
    MeasuringNotify(notice->Code, notice->JournalId, notice->StaticSave);
    return true;
  }
  return TEmbeddedForm::event(event);
}

void TStaticMeasuringForm::MeasuringNotify(int code, int journalId, bool staticSave) {
  // Codes as StaticWeighing.cpp sends them: 1 after a save, 3 when the fixed axle queue changes, 4
  // on cancel, 5 at every weight poll.
  switch (code) {
    case 1:
      // only the guided weighing's own save ends the page, not a packet received meanwhile
      if (staticSave) Finish(journalId);
      break;
    case 3:
      if (!FMeasuring) break;
      // The fixed count is the index of the first unfixed slot; GetAxleWeight returns 0 past the
      // queue, which clears the live reading from the slot it left.
      NextAxle = FMeasuring->GetAxleCount();
      for (size_t i = 0; i < AxleWeights.size(); ++i) AxleWeights[i] = FMeasuring->GetAxleWeight(static_cast<int>(i));
      Recalculate();
      PaintBox->update();
      break;
    // A cancelled weighing finishes with id 0.
    case 4: Finish(0); break;
    case 5:
      if (!FMeasuring) break;
      // the live reading moves with the next axle
      if (NextAxle >= 0 && NextAxle < static_cast<int>(AxleWeights.size()) &&
          FMeasuring->GetStaticWeight() != AxleWeights[static_cast<size_t>(NextAxle)]) {
        AxleWeights[static_cast<size_t>(NextAxle)] = FMeasuring->GetStaticWeight();
        Recalculate();
        PaintBox->update();
      }
      break;
    default: break;
  }
}

void TStaticMeasuringForm::Recalculate() {
  GroupSums.assign(GroupSizes.size(), 0);
  Total = 0;
  size_t axle = 0;
  for (size_t g = 0; g < GroupSizes.size(); ++g)
    for (int i = 0; i < GroupSizes[g]; ++i, ++axle) GroupSums[g] += AxleWeights[axle];
  for (int sum : GroupSums) Total += sum;
}

// ---- painting ----

TStaticMeasuringForm::TLayout TStaticMeasuringForm::Layout() const {
  TLayout l;
  const int w = FBitmap.width(), h = FBitmap.height();
  // At least 1, so a type code without digits does not divide by zero.
  const int n = std::max(1, static_cast<int>(AxleWeights.size()));
  l.LabelWidth = std::clamp(w / 4, 110, 220);
  // Example: width 800 gives LabelWidth 200, and with 5 axles CellWidth is (800 - 200 - 4) / 5 =
  // 119.
  l.CellWidth = std::max(1, (w - l.LabelWidth - 4) / n);
  l.RowHeight = std::clamp(h / 8, 18, 40);
  l.NumbersTop = 4;
  l.WeightsTop = l.NumbersTop + l.RowHeight;
  l.SumsTop = l.WeightsTop + l.RowHeight;
  l.TotalTop = l.SumsTop + l.RowHeight;
  // The four text rows are stacked, and the bars start 8 px below the total row.
  l.BarsTop = l.TotalTop + l.RowHeight + 8;
  l.BarsBottom = h - 4;
  return l;
}

int TStaticMeasuringForm::ScaleTonnes() const {
  int heaviest = 0;
  for (int w : AxleWeights) heaviest = std::max(heaviest, w);
  // Rounds up to whole tonnes: 12300 kg gives 13, and 8000 kg gives the floor of 10.
  return std::max(10, (heaviest + 999) / 1000);
}

const QImage& TStaticMeasuringForm::Render() {
  const QSize size = PaintBox->contentsRect().size().expandedTo(QSize(0, 0));
  // The image is reallocated only when the size changes; a zero size gives a null image, which
  // Render skips.
  if (FBitmap.size() != size) FBitmap = QImage(size, QImage::Format_RGB32);
  if (!FBitmap.isNull()) PaintBoxPaint(FBitmap);
  return FBitmap;
}

void TStaticMeasuringForm::FormResize() {
  const QSize size = PaintBox->contentsRect().size().expandedTo(QSize(0, 0));
  if (FBitmap.size() != size) FBitmap = QImage(size, QImage::Format_RGB32);
  PaintBox->update();
}

void TStaticMeasuringForm::PaintBoxPaint(QImage& bitmap) {
  const int w = bitmap.width(), h = bitmap.height();
  if (w <= 0 || h <= 0) return;
  QPainter p(&bitmap);
  p.setRenderHint(QPainter::TextAntialiasing, true);
  p.fillRect(0, 0, w, h, Qt::white);
  const TLayout l = Layout();
  const int n = static_cast<int>(AxleWeights.size());
  QFont font("Arial");
  font.setPointSize(8);
  p.setFont(font);
  // Font sizes are fitted to the widest expected texts, then capped at 24 pt for cells and 14 pt
  // for captions.
  const int cellSize = GetFitFontSize(p, 0, 0, l.CellWidth - 6, l.RowHeight - 4, "88.88");
  const int labelSize = GetFitFontSize(p, 0, 0, l.LabelWidth - 8, l.RowHeight - 4, "осевые нагрузки, т");
  QFont cellFont = font, labelFont = font;
  cellFont.setPointSize(std::min(cellSize, 24));
  labelFont.setPointSize(std::min(labelSize, 14));
  auto cell = [&](int left, int top, int right, const QColor& fill, const std::string& text, const QFont& f) {
    p.fillRect(QRect(left, top, right - left, l.RowHeight), fill);
    p.setPen(Grey);
    // The border is one pixel narrower and shorter, so it stays inside its own cell.
    p.drawRect(QRect(left, top, right - left - 1, l.RowHeight - 1));
    p.setPen(Qt::black);
    p.setFont(f);
    DrawTextSingleLine(p, left, top, right, top + l.RowHeight, text);
  };
  auto label = [&](int top, const std::string& text) {
    p.setPen(Qt::black);
    p.setFont(labelFont);
    p.drawText(QRect(4, top, l.LabelWidth - 8, l.RowHeight), Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine,
               platform::ToQString(text));
  };
  for (int i = 0; i < n; ++i) {
    const int left = l.CellLeft(i), right = left + l.CellWidth;
    cell(left, l.NumbersTop, right, Qt::white, std::to_string(i + 1), cellFont);
    cell(left, l.WeightsTop, right, i == NextAxle ? Yellow : Grey, WeightText(AxleWeights[static_cast<size_t>(i)]),
         cellFont);
  }
  label(l.WeightsTop, "осевые нагрузки, т");
  int first = 0;
  for (size_t g = 0; g < GroupSizes.size(); ++g) {
    const int last = first + GroupSizes[g];
    // A group's sum spans its axles' cells; an empty group draws nothing and leaves first
    // unchanged.
    if (GroupSizes[g] > 0) cell(l.CellLeft(first), l.SumsTop, l.CellLeft(last), Qt::white, WeightText(GroupSums[g]), cellFont);
    first = last;
  }
  label(l.TotalTop, "общая масса, т");
  QFont bold = cellFont;
  bold.setBold(true);
  // The total spans every axle cell; max(n, 1) keeps one cell for a type without axles.
  cell(l.CellLeft(0), l.TotalTop, l.CellLeft(std::max(n, 1)), Qt::white, WeightText(Total), bold);
  // the bars with a grid line per tonne
  const int scale = ScaleTonnes();
  const int barsHeight = l.BarsBottom - l.BarsTop;
  // With no axles, or no room below the total row, the picture ends here.
  if (barsHeight <= 0 || n == 0) return;
  p.setPen(LightGrey);
  for (int t = 0; t <= scale; ++t) {
    // Example: with barsHeight 200 and scale 10, there is one line every 20 px.
    const int y = l.BarsBottom - barsHeight * t / scale;
    p.drawLine(l.CellLeft(0), y, l.CellLeft(n) - 1, y);
  }
  for (int i = 0; i < n; ++i) {
    const int weight = std::max(0, AxleWeights[static_cast<size_t>(i)]);
    // The 64-bit product cannot overflow: 6500 kg with scale 10 and barsHeight 200 gives 130 px.
    const int height = static_cast<int>(static_cast<long long>(barsHeight) * weight / (scale * 1000LL));
    // The bar fills the middle half of its cell.
    const int left = l.CellLeft(i) + l.CellWidth / 4, right = l.CellLeft(i) + l.CellWidth - l.CellWidth / 4;
    p.fillRect(QRect(left, l.BarsBottom - height, right - left, height), i == NextAxle ? Olive : Grey);
  }
}

// ---- opening the page ----

void StartStaticMeasuringPage(TEmbeddedForm& parent, int journalId, int axleCount, const std::string& regNumber,
                              const std::string& vehicleType, TMeasuringForm* measuring) {
  if (!measuring) measuring = MeasuringForm;
  if (!measuring) {
    // Without a measuring window, the parent gets 0 at once and no page opens.
    parent.ChildClosed(0);
    return;
  }
  // The static regime is asked for, and the guided fields are set, before the page subscribes.
  measuring->StartControlWeighing(journalId, axleCount, regNumber, vehicleType);
  auto* page = new TStaticMeasuringForm(vehicleType, measuring);
  StaticMeasuringForm = page;
  if (!ShowChildForm(parent, page)) {
    // no work area to show it in: the weighing cannot be followed, so it does not start
    measuring->EndControlWeighing();
    parent.ChildClosed(0);
  }
}
