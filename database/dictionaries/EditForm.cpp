// The record editor. Rows are flattened from the entity's EditConfig into Rows (BuildRows);
// every change runs UpdateState, which gates saving and rebuilds or repaints what changed.
// A save runs the entity's Save in one transaction: committed when it succeeds, rolled back
// when it is refused or throws, so nothing half-saved remains.
//
// Editing: row selected [SelectRow] -> memo open for text, number and date rows
//          -> value applied [EndEdit: Enter, Up/Down, leaving the memo, Esc, Ctrl+S].
// Page: open -> child page open for a link row [OpenLink: Waiting] -> open [ChildClosed]
//       -> finished [save: 1; cancel: 1 on a linked record reloaded, else Saved].
#include "database/dictionaries/EditForm.h"

#include <algorithm>
#include <map>

#include <QAbstractTableModel>
#include <QCalendarWidget>
#include <QApplication>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QHelpEvent>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QPlainTextEdit>
#include <QPointer>
#include <QScrollArea>
#include <QScrollBar>
#include <QSplitter>
#include <QStyledItemDelegate>
#include <QTableView>
#include <QToolButton>
#include <QToolTip>
#include <QVBoxLayout>

#include "core/PaintTools.h"
#include "core/StringTools.h"
#include "core/shell/CalendarForm.h"
#include "core/shell/QtDates.h"
#include "database/CppSQLite3Exception.h"
#include "database/dictionaries/DictionaryPages.h"
#include "database/dictionaries/EditPictures.h"
#include "database/dictionaries/PageParts.h"
#include "database/entities/DatabaseEntity.h"
#include "platform/Clock.h"
#include "platform/QtText.h"

// The grid's rows: the model only counts them; the form draws every cell.
class TEditRowModel : public QAbstractTableModel {
 public:
  using QAbstractTableModel::QAbstractTableModel;
  // The model holds nothing but a row count. A reset makes the grid ask for every row again, and
  // the delegate then paints each cell from Rows.
  void Reset(int rows) {
    beginResetModel();
    FRows = rows;
    endResetModel();
  }
  int rowCount(const QModelIndex& parent = {}) const override { return parent.isValid() ? 0 : FRows; }
  // Column 0 holds the caption and column 1 the value.
  int columnCount(const QModelIndex& parent = {}) const override { return parent.isValid() ? 0 : 2; }
  QVariant data(const QModelIndex&, int) const override { return {}; }

 private:
  int FRows = 0;
};

namespace {

// Every row has at least this height. SharedPictureHeight also counts shown rows in this unit.
constexpr int RowHeightPx = 20;
// Each nesting level moves the caption this far right. CaptionRoom and the expander hit test in
// GridMouseUp use the same step.
constexpr int DepthIndentPx = 32;
// The picture keeps its whole height while this many rows show below it; a shorter page takes
// rows away first, down to this many, until the picture's window is UsablePictureHeightPx high (at
// 800 x 600 eight rows left it a strip of 40 units that showed neither the table nor the photo),
// and then shares out the rest. The picture keeps its height and scrolls in its window, and the
// operator moves the split.
constexpr int MinShownRows = 8;
constexpr int LeastShownRows = 4;
constexpr int UsablePictureHeightPx = 100;
// The least height of the picture's window, unless the picture itself is lower.
constexpr int MinPictureHeightPx = 40;
// The picture heights the operator set by moving the split, by the editor's title, for the rest of
// the run: every record of a kind opens with the split its last one was left with.
std::map<std::string, int>& KeptPictureHeights() {
  static std::map<std::string, int> kept;
  return kept;
}
// A long caption never narrows the values below half the grid (nor the captions below this).
constexpr int MinNameColumnPx = 120;
// The hint label's one-line height; UpdateParamHint never makes it lower.
constexpr int ParamHintHeightPx = 18;
// ShowCalendar ignores a request this many milliseconds or less after the calendar closed.
constexpr std::uint32_t CalendarReopenGuardMs = 500;
const QColor Silver(0xC0, 0xC0, 0xC0);
const QColor NameFill(239, 239, 232);
const QColor NameSelected(239, 241, 108);
const QColor BoxFill(246, 246, 238);
const QColor BoxFrame(216, 216, 196);

// Turns a 1251 string into a QString.
QString Q(const std::string& text1251) { return platform::ToQString(text1251); }

// The calendar shared by every editor; only the editor that opened it last gets its result.
QPointer<TCalendarForm>& SharedCalendar() {
  // The QPointer turns null when the calendar widget is destroyed, so ShowCalendar then makes a
  // new one.
  static QPointer<TCalendarForm> calendar;
  return calendar;
}

void ForgetCalendarHandler() {
  // Whichever editor's callback is set is dropped, so a later close calls no editor until
  // ShowCalendar sets one again.
  if (TCalendarForm* calendar = SharedCalendar()) calendar->OnClose = nullptr;
}

class TEditGridDelegate : public QStyledItemDelegate {
 public:
  TEditGridDelegate(TEditForm* form) : QStyledItemDelegate(form), FForm(form) {}
  void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override {
    // The style option's selection state is ignored; GridDrawCell decides what counts as selected
    // from CurrentIndex.
    FForm->GridDrawCell(*painter, index.column(), index.row(), option.rect);
  }

 private:
  TEditForm* FForm;
};

// The picture panel: the entity's drawing, made off screen and copied in one step.
class TPictureBox : public QWidget {
 public:
  TPictureBox(TEditForm* form) : QWidget(form), FForm(form) {
    // Qt skips erasing the box before painting, because PaintBoxPaint covers it with one whole
    // image.
    setAttribute(Qt::WA_OpaquePaintEvent);
  }

 protected:
  void paintEvent(QPaintEvent*) override {
    QPainter painter(this);
    FForm->PaintBoxPaint(painter);
  }

 private:
  TEditForm* FForm;
};

// These rows get the inline memo. Spin numbers change only by arrow keys, and every other kind
// acts on keys and clicks alone.
bool IsEditorRow(const TEditParam& row) {
  switch (row.Kind()) {
    case TEditParamType::Text:
    case TEditParamType::Date: return true;
    case TEditParamType::Number: return !static_cast<const TEditParamNum&>(row).Spin;
    default: return false;
  }
}

// The width a list row's pictures (its arrows and a mark per item) take at the right of its cell;
// none where the cell is too narrow for them.
int ListPicturesWidth(const TEditParamList& row, int cellWidth) {
  // Example: 3 items take 3 * 12 + 32 = 68 units. In a cell 68 units wide or narrower the width is
  // 0, and DrawListCell draws no pictures.
  const int w = static_cast<int>(row.Items.size()) * 12 + 32;
  return w < cellWidth ? w : 0;
}

}  // namespace

int TEditForm::SharedPictureHeight(int room, int pictureHeight) {
  // Worked through with pictureHeight 300. With room 400: usable = min(300, 100, 320) = 100,
  // picture = max(240, 100) = 240, so the result is 240. With room 200: usable = 100, picture =
  // max(40, 100) = 100. With room 100: usable = min(300, 100, 20) = 20, picture = 20, which is
  // clamped up to 40.
  const int usable = std::min({pictureHeight, UsablePictureHeightPx, room - LeastShownRows * RowHeightPx});
  const int picture = std::max(room - MinShownRows * RowHeightPx, usable);
  return std::clamp(picture, std::min(pictureHeight, MinPictureHeightPx), pictureHeight);
}

// A row's value as one line of text: the text, its font and the room it has in a value cell of
// the given width beside the cell's pictures. Text rows wrap and passwords show nothing: no line.
TEditForm::TValueLine TEditForm::ValueLine(const TEditParam& row, int cellWidth) const {
  TValueLine line;
  line.Font = Grid->font();
  // The default room matches the text line DrawValueCell uses, which starts 6 units in and is
  // rect.width() - 8 wide.
  line.Room = cellWidth - 8;
  switch (row.Kind()) {
    case TEditParamType::Text:
    // A negative room means Cut() is false and Shown() returns the whole text.
    case TEditParamType::None: line.Room = -1; return line;
    case TEditParamType::Number:
      // Room is left for the two arrows, which are drawn 34 and 18 units from the right edge.
      if (row.Enabled && static_cast<const TEditParamNum&>(row).Spin) line.Room = cellWidth - 44;   // the arrows
      break;
    case TEditParamType::Command: line.Font.setItalic(true); break;
    case TEditParamType::Link: {
      // A link row is itself an entity. When the cast fails, the row's DisplayText is shown.
      auto* link = dynamic_cast<TDatabaseEntity*>(const_cast<TEditParam*>(&row));
      line.Text = Q(link ? link->GetText() : row.DisplayText);
      line.Room = cellWidth - 28;   // the arrow
      return line;
    }
    case TEditParamType::Boolean:
      line.Font.setItalic(true);
      // A required flag without a value shows no note; DrawValueCell writes its red mark instead.
      line.Text = row.IsNull && row.Required ? QString() : Q(row.Note);
      line.Room = cellWidth - 24;
      return line;
    case TEditParamType::List: {
      const int pictures = ListPicturesWidth(static_cast<const TEditParamList&>(row), cellWidth);
      // Example: in a 200-unit cell with 3 items, the room is 200 - 7 - 68 = 125. Without pictures
      // it is 191.
      line.Room = pictures > 0 ? cellWidth - 7 - pictures : cellWidth - 9;
      break;
    }
    case TEditParamType::Date:
      // A disabled date shows no calendar button, so it keeps the whole room.
      if (row.Enabled) line.Room = cellWidth - 30;   // the calendar's button
      break;
    case TEditParamType::Group: line.Font.setBold(true); break;
    case TEditParamType::Info: break;
  }
  line.Text = Q(row.DisplayText);
  return line;
}

bool TEditForm::TValueLine::Cut() const {
  // A value counts as cut only when it has a measured room, is not empty and is wider than that
  // room in its own font.
  return Room >= 0 && !Text.isEmpty() && QFontMetrics(Font).horizontalAdvance(Text) > Room;
}

QString TEditForm::TValueLine::Shown() const {
  // A value with no room limit is returned whole. Any other value is shortened with a trailing
  // ellipsis to fit.
  return Room < 0 ? Text : QFontMetrics(Font).elidedText(Text, Qt::ElideRight, std::max(Room, 0));
}

// Config binds to the entity's EditConfig at once, so entity must not be null. The model is
// parented to the form.
TEditForm::TEditForm(TDatabaseEntity* entity) : Config(entity->EditConfig), FModel(new TEditRowModel(this)) {
  Entity = entity;
  setObjectName("EditForm");
  setAutoFillBackground(true);  // the page paints all of itself; only the picture skips the erase
  BuildControls();
  // The caption's suffix is chosen by whether the entity is null.
  const std::string caption = Config.Title + " " + (Entity->IsNull ? "(добавление)" : "(редактирование)");
  setWindowTitle(Q(caption));
  CaptionLbl->setText(Q(caption));
  SaveCmd.Caption = "сохранить";
  SaveCmd.DisplayText = "закрыть окно, сохранить изменения [Ctrl+s]";
  // Both command rows call the same handlers as the buttons, so Enter or a click on a row acts
  // like its button.
  SaveCmd.AddListener([this](TEditParam*) { SaveBtnClick(); });
  // Saving stays off until UpdateState finds every row acceptable.
  SaveCmd.Enabled = false;
  CancelCmd.Caption = "отменить";
  CancelCmd.DisplayText = "закрыть окно, не сохранять изменения [Esc]";
  CancelCmd.AddListener([this](TEditParam*) { CancelBtnClick(); });
  // A newly opened editor takes the shared calendar's result away from any earlier one.
  ForgetCalendarHandler();
}

TEditForm::~TEditForm() { ForgetCalendarHandler(); }

void TEditForm::BuildControls() {
  SaveBtn = MakeToolButton(this, "SaveBtn", "сохранить", "сохранить [Ctrl+s]");
  SaveBtn->setEnabled(false);
  CancelBtn = MakeToolButton(this, "CancelBtn", "отмена", "отмена [Esc]");
  TopPanel = MakeTopPanel(this, CaptionLbl, SaveBtn, CancelBtn);

  PictureSplitter = new QSplitter(Qt::Vertical, this);
  PictureSplitter->setObjectName("PictureSplitter");
  // Neither the picture nor the rows can be dragged down to nothing.
  PictureSplitter->setChildrenCollapsible(false);
  PictureScroll = new QScrollArea(PictureSplitter);
  PictureScroll->setObjectName("PictureScroll");
  PictureScroll->setFrameShape(QFrame::NoFrame);
  PictureScroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  PictureScroll->setWidgetResizable(true);   // as wide as its window; its height is the picture's
  // The window may shrink to 40 units, or to the picture's own height if that is lower.
  PictureScroll->setMinimumHeight(std::min(Config.PictureHeight, MinPictureHeightPx));
  PaintBox = new TPictureBox(this);
  PaintBox->setObjectName("PaintBox");
  // The fixed height makes a lower window scroll the picture vertically; the width follows the
  // window.
  PaintBox->setFixedHeight(Config.PictureHeight);
  PictureScroll->setWidget(PaintBox);
  // With no picture the window is hidden, and SplitPictureAndRows returns early.
  PictureScroll->setVisible(Config.PictureHeight > 0);

  auto label = [this](const char* name, int height, QColor color) {
    auto* l = new QLabel(this);
    l->setObjectName(name);
    l->setFixedHeight(height);
    l->setAlignment(Qt::AlignCenter);
    l->setWordWrap(true);
    l->setAutoFillBackground(true);
    QPalette pal = l->palette();
    pal.setColor(QPalette::Window, color);
    l->setPalette(pal);
    return l;
  };
  HintLbl = label("HintLbl", 30, QColor(212, 212, 207));
  HintLbl->setText(Q("[Esc] - отмена; [вверх], [вниз] - выбор параметра;"));
  ParamHintLbl = label("ParamHintLbl", ParamHintHeightPx, QColor(203, 203, 203));

  Grid = new QTableView(this);
  Grid->setObjectName("Grid");
  Grid->setModel(FModel);
  Grid->setItemDelegate(new TEditGridDelegate(this));
  Grid->horizontalHeader()->hide();
  Grid->verticalHeader()->hide();
  Grid->verticalHeader()->setSectionResizeMode(QHeaderView::Fixed);
  Grid->verticalHeader()->setDefaultSectionSize(RowHeightPx);
  Grid->setShowGrid(false);
  Grid->setFrameShape(QFrame::NoFrame);
  Grid->setSelectionBehavior(QAbstractItemView::SelectRows);
  Grid->setSelectionMode(QAbstractItemView::SingleSelection);
  Grid->setEditTriggers(QAbstractItemView::NoEditTriggers);
  Grid->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  QPalette gridPal = Grid->palette();
  gridPal.setColor(QPalette::Base, NameFill);
  Grid->setPalette(gridPal);

  // The editors are children of the grid's viewport, so visualRect coordinates place them directly
  // over a cell.
  TextEdit = new QPlainTextEdit(Grid->viewport());
  TextEdit->setObjectName("TextEdit");
  TextEdit->setFrameShape(QFrame::NoFrame);
  TextEdit->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  TextEdit->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  PasswordEdit = new QLineEdit(Grid->viewport());
  PasswordEdit->setObjectName("PasswordEdit");
  PasswordEdit->setFrame(false);
  PasswordEdit->setEchoMode(QLineEdit::Password);
  // Both editors stay hidden until SelectRow opens one. The event filter gets their keys and focus
  // losses.
  for (QWidget* editor : {static_cast<QWidget*>(TextEdit), static_cast<QWidget*>(PasswordEdit)}) {
    QPalette pal = editor->palette();
    pal.setColor(QPalette::Base, EditColor);
    editor->setPalette(pal);
    editor->hide();
    editor->installEventFilter(this);
  }

  auto* rows = new QWidget(PictureSplitter);
  rows->setObjectName("RowsPanel");
  auto* rowsLayout = new QVBoxLayout(rows);
  rowsLayout->setContentsMargins(0, 0, 0, 0);
  rowsLayout->setSpacing(0);
  rowsLayout->addWidget(HintLbl);
  rowsLayout->addWidget(ParamHintLbl);
  rowsLayout->addWidget(Grid, 1);
  PictureSplitter->addWidget(PictureScroll);
  PictureSplitter->addWidget(rows);
  // Any extra height goes to the rows, not the picture.
  PictureSplitter->setStretchFactor(1, 1);
  // only the operator's own moves (setSizes signals nothing)
  connect(PictureSplitter, &QSplitter::splitterMoved, this,
          [this] { KeptPictureHeights()[Config.Title] = PictureSplitter->sizes().value(0); });

  auto* page = new QVBoxLayout(this);
  page->setContentsMargins(0, 0, 0, 0);
  page->setSpacing(0);
  page->addWidget(TopPanel);
  page->addWidget(PictureSplitter, 1);

  connect(SaveBtn, &QToolButton::clicked, this, &TEditForm::SaveBtnClick);
  connect(CancelBtn, &QToolButton::clicked, this, &TEditForm::CancelBtnClick);
  connect(Grid->selectionModel(), &QItemSelectionModel::currentChanged, this, [this](const QModelIndex& current) {
    // BuildRows sets the current index itself while FBuilding is set and then calls SelectRow
    // once. Changes made before the page shows are ignored.
    if (Shown && !FBuilding && current.isValid()) SelectRow(current.row());
  });
  connect(Grid, &QTableView::clicked, this, [this](const QModelIndex& index) {
    // Clicking the value of the row that is already current reopens its memo, since currentChanged
    // does not fire for the same row.
    if (Shown && !ActiveEditor && index.column() == 1 && index.row() == CurrentIndex()) SelectRow(index.row());
  });
  // Scrolling keeps an open memo over its cell.
  connect(Grid->verticalScrollBar(), &QScrollBar::valueChanged, this, [this] { PlaceEditor(CurrentIndex()); });
  // The grid gets key events, and its viewport gets mouse, resize and tooltip events.
  Grid->installEventFilter(this);
  Grid->viewport()->installEventFilter(this);
}

void TEditForm::showEvent(QShowEvent* event) {
  TEmbeddedForm::showEvent(event);
  // The rows are rebuilt each time the page shows, so changes made on a child page appear. Shown
  // is set only afterwards.
  BuildRows();
  LayoutColumns();
  Shown = true;
  // A memo opened by SelectRow keeps the focus.
  if (!ActiveEditor) Grid->setFocus();
}

void TEditForm::hideEvent(QHideEvent* event) {
  Shown = false;
  TEmbeddedForm::hideEvent(event);
}

void TEditForm::resizeEvent(QResizeEvent* event) {
  TEmbeddedForm::resizeEvent(event);
  LayoutColumns();
}

void TEditForm::CollectRows(const TEditParamList_t& rows, int depth) {
  for (TEditParam* row : rows) {
    // Hidden rows get their depth too, though they are not listed.
    row->Depth = static_cast<std::uint8_t>(depth);
    // A hidden group hides its children as well. A collapsed group lists itself but not its
    // children.
    if (!row->Visible) continue;
    Rows.push_back(row);
    if (row->Kind() == TEditParamType::Group) {
      auto* group = static_cast<TEditParamNode*>(row);
      if (group->Expanded) CollectRows(group->Children, depth + 1);
    }
  }
}

void TEditForm::BuildRows() {
  FBuilding = true;
  Rows.clear();
  CollectRows(Config.Rows, 0);
  // The save and cancel rows always end the list, after every entity row.
  Rows.push_back(&SaveCmd);
  Rows.push_back(&CancelCmd);
  QFont bold = Grid->font();
  bold.setBold(true);
  const QFontMetrics plain(Grid->font()), strong(bold);
  int widest = 0;
  for (TEditParam* row : Rows) {
    const QFontMetrics& fm = row->Kind() == TEditParamType::Group ? strong : plain;
    // The indent counts toward a caption's width, and group captions are measured bold as they are
    // drawn.
    widest = std::max(widest, fm.horizontalAdvance(Q(row->Caption)) + row->Depth * DepthIndentPx);
  }
  CaptionsWidth = widest + 28;
  // A row the entity asks to focus wins over the current one. When neither is listed, for example
  // a child of a group that just collapsed, row 0 becomes current.
  TEditParam* focus = Config.FocusRow ? Config.FocusRow : CurrentRow;
  const auto found = std::find(Rows.begin(), Rows.end(), focus);
  const int index = found == Rows.end() ? 0 : static_cast<int>(found - Rows.begin());
  FModel->Reset(static_cast<int>(Rows.size()));
  // FBuilding keeps currentChanged from calling SelectRow here.
  Grid->setCurrentIndex(FModel->index(index, 0));
  FBuilding = false;
  LayoutColumns();
  // The flags are cleared before UpdateState, which otherwise would call BuildRows again without
  // end.
  Config.RowsChanged = 0;
  Config.FocusRow = nullptr;
  UpdateState();
  SelectRow(index);
}

void TEditForm::SplitPictureAndRows() {
  // The rows first: the picture's window keeps the picture's whole height only where the page
  // has room for both; a smaller one shows the picture's lower part, where its figures are. The
  // split the operator made stays for the next record (an 800 x 600 page gave the picture a strip
  // again at every record).
  const int page = PictureSplitter->height();
  // FSplitForHeight holds the page height the split was last set for. Only a new page height
  // resets the split, so the operator's moves stay until then.
  if (Config.PictureHeight <= 0 || page == FSplitForHeight || page <= 0) return;
  FSplitForHeight = page;
  const int hints = HintLbl->height() + ParamHintLbl->height();
  // The room is what the page leaves after the split handle and the two hint labels.
  const int room = page - PictureSplitter->handleWidth() - hints;
  const auto kept = KeptPictureHeights().find(Config.Title);
  // A kept height always leaves room for at least one row.
  const int wanted = kept != KeptPictureHeights().end() ? std::min(kept->second, room - RowHeightPx)
                                                        : SharedPictureHeight(room, Config.PictureHeight);
  const int picture = std::clamp(wanted, PictureScroll->minimumHeight(), Config.PictureHeight);
  // The rows panel gets the rest, at least 1 unit.
  PictureSplitter->setSizes({picture, std::max(page - PictureSplitter->handleWidth() - picture, 1)});
  ShowPictureEnd(picture);
}

void TEditForm::ShowPictureEnd(int window) {
  // Down to the picture's last line that says something, not to an empty bottom under it: a strip
  // showed the end of the status with its start cut above and blank space below.
  RenderPicture();
  const int end = Config.PictureShownBottom > 0 ? std::min(Config.PictureShownBottom, Config.PictureHeight)
                                                : Config.PictureHeight;
  QScrollBar* bar = PictureScroll->verticalScrollBar();
  bar->setValue(std::clamp(end - window, 0, bar->maximum()));
}

void TEditForm::LayoutColumns() {
  SplitPictureAndRows();
  const int client = Grid->viewport()->width();
  // Example: CaptionsWidth 260 in a 400-unit viewport gives min(260, max(120, 200)) = 200. In a
  // 200-unit viewport it gives 120. Before the viewport has a width, the captions get their full
  // width.
  NameColumnWidth = client > 0 ? std::min(CaptionsWidth, std::max(MinNameColumnPx, client / 2)) : CaptionsWidth;
  Grid->horizontalHeader()->resizeSection(0, NameColumnWidth);
  // The value column takes the rest of the viewport.
  if (NameColumnWidth < client) Grid->horizontalHeader()->resizeSection(1, client - NameColumnWidth);
  UpdateRowHeights();
  UpdateParamHint();   // what the new widths cut
  // The off-screen image follows the box's size at the screen's pixel ratio.
  FitScreenBitmap(Picture, PaintBox->size(), PaintBox->devicePixelRatioF());
  PlaceEditor(CurrentIndex());
  PaintBox->update();
}

void TEditForm::UpdateRowHeights() {
  const int width = Grid->horizontalHeader()->sectionSize(1) - 16;
  const QFontMetrics fm(Grid->font());
  for (size_t i = 0; i < Rows.size(); ++i) {
    int height = RowHeightPx;
    const TEditParam& row = *Rows[i];
    // An unmasked text row grows to its wrapped text plus 6, never lower than one row. A password
    // row stays one row high.
    if (row.Kind() == TEditParamType::Text && !static_cast<const TEditParamText&>(row).Masked && width > 0) {
      const QRect bounds = fm.boundingRect(QRect(0, 0, width, 100000), Qt::TextWordWrap, Q(row.DisplayText));
      height = std::max(bounds.height() + 6, RowHeightPx);
    }
    // A wrapping caption may make the row higher still.
    if (CaptionWraps(row)) height = std::max(height, CaptionBounds(row).height() + 5);
    // Heights are set only when they change, which saves a relayout of the grid.
    if (Grid->rowHeight(static_cast<int>(i)) != height) Grid->setRowHeight(static_cast<int>(i), height);
  }
}

void TEditForm::UpdateState() {
  // Saving needs an enabled entity and no row that is invalid or required but empty.
  bool canSave = Entity->Enabled;
  for (const TEditParam* row : Rows)
    if (row->Invalid || (row->Required && row->IsNull)) canSave = false;
  SaveCmd.Enabled = canSave;
  SaveBtn->setEnabled(canSave);
  if (Config.PictureChanged) PaintBox->update();
  // A changed row list is rebuilt. BuildRows clears RowsChanged and then calls UpdateState again.
  if (Config.RowsChanged) BuildRows();
  UpdateRowHeights();
  UpdateParamHint();   // the value may have grown past its cell
  Grid->viewport()->update();
}

void TEditForm::RenderPicture() {
  // Drawn with the screen's own pixels: a picture of the panel's size in units was stretched
  // half as large again on a screen scaled by 1.5, its photo and letters smeared.
  FitScreenBitmap(Picture, PaintBox->size(), PaintBox->devicePixelRatioF());
  QPainter off(&Picture);
  off.setFont(font());
  // The entity paints in units over the whole box; the image's pixel ratio maps those units to
  // pixels.
  Entity->Paint(off, QRect(QPoint(0, 0), PaintBox->size()));
}

void TEditForm::PaintBoxPaint(QPainter& painter) {
  RenderPicture();
  painter.drawImage(0, 0, Picture);
  // PictureChanged is cleared once the picture has been drawn.
  Config.PictureChanged = 0;
}

std::string TEditForm::RowHelp(const TEditParam& row) {
  switch (row.Kind()) {
    case TEditParamType::Text: {
      const int length = static_cast<const TEditParamText&>(row).MaxLength;   // 0: any length
      return length > 0 ? "строка (не более " + std::to_string(length) + " символов)" : std::string("строка");
    }
    case TEditParamType::Number: {
      const auto& num = static_cast<const TEditParamNum&>(row);
      // The range uses the short number text of Min and Max.
      return "число (" + TDatabaseEntity::ShortNumberText(num.Min) + ".." + TDatabaseEntity::ShortNumberText(num.Max) + ")";
    }
    case TEditParamType::Date: return "дата в формате ДД.ММ.ГГГГ";
    case TEditParamType::List: return "[влево], [вправо] - выбор из списка";
    case TEditParamType::Link:
      // Link mode 0 picks a record from a dictionary; any other mode edits the linked record.
      return static_cast<const TEditParamLink&>(row).LinkMode == 0 ? "[вправо] - выбор из справочника"
                                                                      : "[вправо] - редактирование";
    case TEditParamType::Command: return "[Enter] - выполнение команды";
    case TEditParamType::Boolean: return "[влево], [вправо], [пробел] - установка / снятие 'галочки'";
    case TEditParamType::Group: return "[влево] - свернуть узел, [вправо] - развернуть узел";
    case TEditParamType::Info:
    case TEditParamType::None: return {};
  }
  return {};
}

QFont TEditForm::CaptionFont(const TEditParam& row) const {
  QFont font = Grid->font();
  if (row.Kind() == TEditParamType::Group) font.setBold(true);
  return font;
}

// This can be zero or negative for deep rows in a narrow column, and CaptionCut then counts the
// caption as cut.
int TEditForm::CaptionRoom(const TEditParam& row) const { return NameColumnWidth - row.Depth * DepthIndentPx - 26; }

QRect TEditForm::CaptionBounds(const TEditParam& row) const {
  return QFontMetrics(CaptionFont(row))
      .boundingRect(QRect(0, 0, std::max(CaptionRoom(row), 1), 100000), Qt::TextWordWrap, Q(row.Caption));
}

bool TEditForm::CaptionWraps(const TEditParam& row) const {
  // A caption wraps only when it is too wide for one line and has no word wider than the room; a
  // cut caption is shortened instead.
  return CaptionRoom(row) > 0 && QFontMetrics(CaptionFont(row)).horizontalAdvance(Q(row.Caption)) > CaptionRoom(row) &&
         !CaptionCut(row);
}

// A caption too long for its column goes on over more lines of its row; only a word wider than
// the column itself is cut.
bool TEditForm::CaptionCut(const TEditParam& row) const {
  return CaptionRoom(row) <= 0 || CaptionBounds(row).width() > CaptionRoom(row);
}

QString TEditForm::CellToolTip(const QModelIndex& index) const {
  if (!index.isValid() || index.row() >= static_cast<int>(Rows.size())) return {};
  const TEditParam& row = *Rows[static_cast<size_t>(index.row())];
  // Only content cut short gets a tooltip: the caption when CaptionCut holds, the value when its
  // line is cut.
  if (index.column() == 0) return CaptionCut(row) ? Q(row.Caption) : QString();
  const TValueLine value = ValueLine(row, Grid->horizontalHeader()->sectionSize(1));
  return value.Cut() ? value.Text : QString();
}

void TEditForm::UpdateParamHint() {
  // a row no longer listed (the rows rebuilt, the entity may have freed it) waits for SelectRow
  if (!CurrentRow || FHinting || std::find(Rows.begin(), Rows.end(), CurrentRow) == Rows.end()) return;
  // FHinting stops the recursion through LayoutColumns, which calls this method again.
  FHinting = true;
  // a caption or a value cut short in its cell is told whole here
  const QString caption = Q(CurrentRow->Caption), help = Q(RowHelp(*CurrentRow));
  const bool captionCut = CaptionCut(*CurrentRow);
  const TValueLine value = ValueLine(*CurrentRow, Grid->horizontalHeader()->sectionSize(1));
  QString told = captionCut ? caption : QString();
  // Example: a cut caption and a cut value give "caption: value — help".
  if (value.Cut()) told += (told.isEmpty() ? QString() : Q(": ")) + value.Text;
  ParamHintLbl->setText(told.isEmpty() ? help : told + (help.isEmpty() ? QString() : Q(" — ") + help));
  // as high as its lines (a whole caption may take two), never lower than one line
  const int lines = ParamHintLbl->heightForWidth(std::max(ParamHintLbl->width(), 1));
  // A change in the label's height changes the grid's space, so the columns are laid out again.
  if (const int height = std::max(ParamHintHeightPx, lines); ParamHintLbl->height() != height) {
    ParamHintLbl->setFixedHeight(height);
    LayoutColumns();
  }
  FHinting = false;
}

// With no current index, row 0 counts as current.
int TEditForm::CurrentIndex() const { return Grid->currentIndex().isValid() ? Grid->currentIndex().row() : 0; }

void TEditForm::SelectRow(int index) {
  // The previous memo's text is applied first, even when the same row is selected again.
  EndEdit();
  if (index < 0 || index >= static_cast<int>(Rows.size())) return;
  CurrentRow = Rows[static_cast<size_t>(index)];
  UpdateParamHint();
  // Disabled rows and rows that are not memo rows get the hint but no editor.
  if (!CurrentRow->Enabled || !IsEditorRow(*CurrentRow)) return;
  QString text;
  int maxLength = 0;
  bool masked = false;
  switch (CurrentRow->Kind()) {
    case TEditParamType::Text: {
      const auto& row = static_cast<const TEditParamText&>(*CurrentRow);
      text = Q(row.Value);
      maxLength = row.MaxLength;
      masked = row.Masked;
      break;
    }
    case TEditParamType::Number: {
      const auto& row = static_cast<const TEditParamNum&>(*CurrentRow);
      text = row.IsNull ? QString() : Q(row.FormatValue());
      // Example: Precision 8 with Digits 2 allows 9 characters; with Digits 0 it allows 8.
      maxLength = row.Digits > 0 ? row.Precision + 1 : row.Precision;
      break;
    }
    default:
      text = Q(CurrentRow->DisplayText);
      // Dates take 10 characters.
      maxLength = 10;
      break;
  }
  FEditedRow = CurrentRow;
  ActiveEditor = masked ? static_cast<QWidget*>(PasswordEdit) : static_cast<QWidget*>(TextEdit);
  // 0 means no limit for the password field. The memo has no limit of its own, so TextEditKeyPress
  // reads it from the property.
  PasswordEdit->setMaxLength(maxLength > 0 ? maxLength : 32767);
  TextEdit->setProperty("maxLength", maxLength);
  SetEditorText(text);
  PlaceEditor(index);
  ActiveEditor->show();
  ActiveEditor->setFocus();
  // Everything is selected, so typing replaces the old value.
  if (masked) PasswordEdit->selectAll();
  else TextEdit->selectAll();
}

QString TEditForm::EditorText() const {
  return ActiveEditor == PasswordEdit ? PasswordEdit->text() : TextEdit->toPlainText();
}

void TEditForm::SetEditorText(const QString& text) {
  if (ActiveEditor == PasswordEdit) PasswordEdit->setText(text);
  else TextEdit->setPlainText(text);
}

void TEditForm::PlaceEditor(int index) {
  if (!ActiveEditor || index < 0 || index >= static_cast<int>(Rows.size())) return;
  QRect cell = Grid->visualRect(FModel->index(index, 1));
  int width = cell.width() - 4;
  if (Rows[static_cast<size_t>(index)]->Kind() == TEditParamType::Date) width -= 24;  // the calendar stays visible
  ActiveEditor->setGeometry(cell.left() + 3, cell.top() + 2, std::max(width, 1), std::max(cell.height() - 4, 1));
}

void TEditForm::EndEdit() {
  if (!ActiveEditor) return;
  QWidget* editor = ActiveEditor;
  TEditParam* row = FEditedRow;
  const std::string text = platform::FromQString(EditorText());
  // Both pointers are cleared before the text is applied. UpdateState may rebuild the rows and
  // call SelectRow, which then finds no memo open, and the FocusOut that hide() may send ends
  // nothing twice.
  ActiveEditor = nullptr;
  FEditedRow = nullptr;
  if (row) {
    switch (row->Kind()) {
      // Number and date rows parse the text themselves; a text row gets it trimmed.
      case TEditParamType::Number: static_cast<TEditParamNum*>(row)->SetText(text); break;
      case TEditParamType::Text: {
        auto* textRow = static_cast<TEditParamText*>(row);
        std::string value(StringTools::Trim(text));
        if (textRow->MaxLength > 0 && static_cast<int>(value.size()) > textRow->MaxLength)
          value.resize(static_cast<size_t>(textRow->MaxLength));  // a pasted text is cut like a typed one
        textRow->SetValue(value);
        break;
      }
      case TEditParamType::Date: static_cast<TEditParamDate*>(row)->SetText(text); break;
      default: break;
    }
    // UpdateState runs only when a row was being edited.
    UpdateState();
  }
  editor->hide();
  // The focus goes back to the grid, so arrow keys move between rows again.
  if (Grid->isVisible() && !Grid->hasFocus()) Grid->setFocus();
}

void TEditForm::MoveRow(int delta) {
  // Example: with 10 rows, row 9 plus 1 stays 9 and nothing happens.
  const int target = std::clamp(CurrentIndex() + delta, 0, std::max(0, static_cast<int>(Rows.size()) - 1));
  if (target == CurrentIndex()) return;
  Grid->setCurrentIndex(FModel->index(target, 0));
  // On a shown page, currentChanged already calls SelectRow.
  if (!Shown) SelectRow(target);
}

void TEditForm::SaveBtnClick() {
  // The check also covers the save command row and the button.
  if (!SaveCmd.Enabled) return;
  CppSQLite3DB* db = Entity->GetDatabase();
  // A rolled-back save leaves the entity pointing at the record it had, not at rows that
  // no longer exist.
  const int id = Entity->Id;
  const bool isNull = Entity->IsNull;
  auto rollBack = [&] {
    db->Execute("ROLLBACK");
    Entity->Id = id;
    Entity->IsNull = isNull;
  };
  db->BeginTransaction();
  bool saved = false;
  try {
    // Save runs inside the transaction begun above, so its changes are all kept or all dropped.
    saved = Entity->Save();
  } catch (...) {
    rollBack();  // nothing half-saved remains; the error goes on to the operator
    throw;
  }
  if (!saved) {
    rollBack();
    // A refused save keeps the page open and shows the entity's error in the hint.
    HintLbl->setText(Q(Entity->LastError));
    return;
  }
  db->CommitTransaction();
  // Result 1 tells the opener the record was saved.
  Finish(1);
}

void TEditForm::CancelBtnClick() {
  if (Entity->LinkMode == 1 || Entity->LinkMode == 2) {
    Entity->Load(Entity->Id);  // the linked record as stored, for the parent to show
    Finish(1);
    return;
  }
  // Otherwise the result is the entity's Saved flag.
  Finish(Entity->Saved);
}

void TEditForm::ChildClosed(int result) {
  // Result 0 from the child changes nothing.
  if (!result || !CurrentRow) return;
  // A link row that is an entity refreshes the text it shows from its new record.
  if (auto* link = dynamic_cast<TDatabaseEntity*>(CurrentRow)) link->DisplayText = link->GetText();
  UpdateState();
}

void TEditForm::ToggleGroup(TEditParamNode& group) {
  group.Expanded = !group.Expanded;
  // RowsChanged makes UpdateState rebuild the rows with the group's new children.
  Config.RowsChanged = 1;
  UpdateState();
}

void TEditForm::OpenLink(TDatabaseEntity& link) {
  // Only one child page opens at a time while Waiting is set.
  if (Waiting) return;
  Waiting = true;
  // The child reports back through ChildClosed.
  if (link.LinkMode == 0) ShowSelectDictionary(*this, link);
  else ShowEditForm(*this, link);
}

void TEditForm::ClearLink(TDatabaseEntity& link) {
  if (link.LinkMode == 2) {
    // Link mode 2 deletes the record by its id and then loads that same id again.
    const int id = link.Id;
    link.Delete(id);
    link.Load(id);
  } else if (link.Clearable) {
    link.Clear();
  }
  link.DisplayText = link.GetText();
  UpdateState();
}

bool TEditForm::GridKeyDown(int key, Qt::KeyboardModifiers modifiers) {
  TEditParam* row = CurrentRow;
  const bool enter = key == Qt::Key_Return || key == Qt::Key_Enter;
  if (row && row->Enabled) {
    switch (row->Kind()) {
      case TEditParamType::Command:
        if (enter) {
          static_cast<TEditParamCmd*>(row)->Execute();
          // A command may finish the page, as save and cancel do, and UpdateState is then skipped.
          if (!Finished()) UpdateState();
          return true;
        }
        break;
      case TEditParamType::Number: {
        auto* num = static_cast<TEditParamNum*>(row);
        if (num->Spin && (key == Qt::Key_Left || key == Qt::Key_Right)) {
          // The state is updated only when a step changed the value.
          if (key == Qt::Key_Left ? num->StepDown() : num->StepUp()) UpdateState();
          return true;
        }
        break;
      }
      case TEditParamType::List: {
        auto* list = static_cast<TEditParamList*>(row);
        if (key == Qt::Key_Left || key == Qt::Key_Right) {
          if (list->Step(key == Qt::Key_Left ? -1 : 1)) UpdateState();
          return true;
        }
        if (key == Qt::Key_Delete) {
          // -1 clears the choice.
          list->SetValue(-1);
          UpdateState();
          return true;
        }
        break;
      }
      case TEditParamType::Link:
        if (auto* link = dynamic_cast<TDatabaseEntity*>(row)) {
          if (key == Qt::Key_Right || enter) {
            OpenLink(*link);
            return true;
          }
          if (key == Qt::Key_Delete) {
            ClearLink(*link);
            return true;
          }
        }
        break;
      case TEditParamType::Boolean: {
        auto* flag = static_cast<TEditParamBool*>(row);
        if (key == Qt::Key_Space || key == Qt::Key_Left || key == Qt::Key_Right) {
          flag->SetValue(!flag->Value);
          UpdateState();
          return true;
        }
        if (key == Qt::Key_Delete) {
          // Delete unticks the box.
          flag->SetValue(false);
          UpdateState();
          return true;
        }
        break;
      }
      case TEditParamType::Group: {
        auto* group = static_cast<TEditParamNode*>(row);
        // Right expands a collapsed group and Left collapses an expanded one; any other key falls
        // through.
        if ((key == Qt::Key_Right && !group->Expanded) || (key == Qt::Key_Left && group->Expanded)) {
          ToggleGroup(*group);
          return true;
        }
        break;
      }
      default: break;
    }
  }
  // Esc and Ctrl+S work on any row, disabled ones included.
  if (key == Qt::Key_Escape) {
    CancelCmd.Execute();
    return true;
  }
  if (key == Qt::Key_S && (modifiers & Qt::ControlModifier)) {
    if (SaveCmd.Enabled) SaveCmd.Execute();
    return true;
  }
  // Enter, Left and Right are always taken, so the view does not act on them. Other keys, such as
  // Up and Down, pass to the view, whose row change calls SelectRow.
  return enter || key == Qt::Key_Left || key == Qt::Key_Right;
}

void TEditForm::GridMouseUp(int x) {
  TEditParam* row = CurrentRow;
  if (!row || !row->Enabled) return;
  switch (row->Kind()) {
    case TEditParamType::Command:
      // A click counts only inside the name column, past its first 16 units.
      if (x > 16 && x < NameColumnWidth) {
        static_cast<TEditParamCmd*>(row)->Execute();
        if (!Finished()) UpdateState();
      }
      break;
    case TEditParamType::Group:
      // The expander picture is drawn 2 units past the indent; a click on the 16 units from the
      // indent toggles the group.
      if (x > row->Depth * DepthIndentPx && x < row->Depth * DepthIndentPx + 16)
        ToggleGroup(*static_cast<TEditParamNode*>(row));
      break;
    case TEditParamType::Boolean:
      // The tick box is the value column's first 16 units.
      if (x > NameColumnWidth && x < NameColumnWidth + 16) {
        auto* flag = static_cast<TEditParamBool*>(row);
        // A flag with no value becomes ticked on the first click.
        flag->SetValue(flag->IsNull ? true : !flag->Value);
        Config.RowsChanged = 1;
        UpdateState();
      }
      break;
    case TEditParamType::Date:
      // The last 24 units of the viewport act as the calendar button.
      if (x > Grid->viewport()->width() - 24) ShowCalendar();
      break;
    default: break;
  }
}

void TEditForm::GridDblClick() {
  TEditParam* row = CurrentRow;
  if (!row || !row->Enabled) return;
  // A double-click on a link acts like Right.
  if (row->Kind() == TEditParamType::Group) ToggleGroup(*static_cast<TEditParamNode*>(row));
  else if (row->Kind() == TEditParamType::Link) GridKeyDown(Qt::Key_Right, Qt::NoModifier);
}

bool TEditForm::TextEditKeyDown(int key, Qt::KeyboardModifiers modifiers) {
  switch (key) {
    case Qt::Key_Return:
    case Qt::Key_Enter:
      EndEdit();
      MoveRow(1);
      return true;
    case Qt::Key_Up: MoveRow(-1); return true;
    case Qt::Key_Down: MoveRow(1); return true;
    case Qt::Key_Escape:
      EndEdit();
      CancelCmd.Execute();
      return true;
    case Qt::Key_S:
      if (!(modifiers & Qt::ControlModifier)) return false;
      EndEdit();  // the typed text counts before the save is gated
      if (SaveCmd.Enabled) SaveCmd.Execute();
      else SelectRow(CurrentIndex());  // nothing to save yet: the operator keeps typing
      return true;
    case Qt::Key_Right:
      // Right opens the calendar only at the end of a date's text; anywhere else it moves the
      // cursor.
      if (FEditedRow && FEditedRow->Kind() == TEditParamType::Date && ActiveEditor == TextEdit &&
          TextEdit->textCursor().atEnd()) {
        ShowCalendar();
        return true;
      }
      return false;
    default: return false;
  }
}

bool TEditForm::TextEditKeyPress(QChar& ch) const {
  // Line breaks are never typed into the memo.
  if (ch == '\r' || ch == '\n') return false;
  // Backspace always passes, and so does every character when no row is being edited.
  if (ch == '\b' || !FEditedRow) return true;
  const QString text = EditorText();
  const int maxLength = ActiveEditor == TextEdit ? TextEdit->property("maxLength").toInt() : 0;
  const bool hasSelection = ActiveEditor == TextEdit && TextEdit->textCursor().hasSelection();
  // The password field has its own limit, so this check applies to the memo only. At the limit,
  // typing still passes when it replaces a selection.
  if (maxLength > 0 && text.size() >= maxLength && !hasSelection) return false;
  switch (FEditedRow->Kind()) {
    case TEditParamType::Number: {
      if (ch.isDigit()) return true;
      // Digits always pass; a separator passes only on rows with Digits above 0.
      if (static_cast<const TEditParamNum*>(FEditedRow)->Digits <= 0 || (ch != '.' && ch != ',')) return false;
      const QChar separator = QChar::fromLatin1(TEditParamNum::DecimalSeparator);
      QString rest = text;
      // The selected part is left out, so typing over a selected separator may bring a new one.
      if (hasSelection) rest.remove(TextEdit->textCursor().selectionStart(), TextEdit->textCursor().selectedText().size());
      if (rest.contains(separator)) return false;
      // Either '.' or ',' is turned into the row's separator.
      ch = separator;
      return true;
    }
    // Dates take only digits and dots.
    case TEditParamType::Date: return ch.isDigit() || ch == '.';
    default: return true;
  }
}

bool TEditForm::eventFilter(QObject* watched, QEvent* event) {
  const bool isEditor = watched == TextEdit || watched == PasswordEdit;
  if (event->type() == QEvent::KeyPress) {
    auto* key = static_cast<QKeyEvent*>(event);
    // Every key on the grid goes to GridKeyDown, which decides whether the view still sees it.
    if (watched == Grid) return GridKeyDown(key->key(), key->modifiers());
    if (isEditor) {
      if (TextEditKeyDown(key->key(), key->modifiers())) return true;
      const QString typed = key->text();
      // Only single printable characters are filtered; arrows and other control keys reach the
      // editor unchanged.
      if (typed.size() == 1 && (typed[0].isPrint() || typed[0] == '\r')) {
        QChar ch = typed[0];
        if (!TextEditKeyPress(ch)) return true;
        if (ch != typed[0]) {  // the separator of the row, typed for the operator
          // The replaced character is inserted here, and the event is consumed so the typed one
          // never appears.
          TextEdit->textCursor().insertText(QString(ch));
          return true;
        }
      }
      return false;
    }
  }
  if (isEditor && event->type() == QEvent::FocusOut && watched == ActiveEditor) {
    EndEdit();  // leaving the memo applies its text
    return false;
  }
  if (watched == Grid->viewport()) {
    if (event->type() == QEvent::MouseButtonRelease)
      GridMouseUp(static_cast<QMouseEvent*>(event)->position().toPoint().x());
    else if (event->type() == QEvent::MouseButtonDblClick)
      GridDblClick();
    else if (event->type() == QEvent::Resize)
      LayoutColumns();
    else if (event->type() == QEvent::ToolTip) {
      // a cell cut short tells itself whole under the mouse
      auto* help = static_cast<QHelpEvent*>(event);
      const QString text = CellToolTip(Grid->indexAt(help->pos()));
      if (text.isEmpty()) QToolTip::hideText();
      else QToolTip::showText(help->globalPos(), text, Grid->viewport());
      // The tooltip event is always consumed, so the view shows no tooltip of its own.
      return true;
    }
  }
  return TEmbeddedForm::eventFilter(watched, event);
}

void TEditForm::ShowCalendar() {
  QPointer<TCalendarForm>& calendar = SharedCalendar();
  // The calendar is made on first use, or after it was destroyed, as a window without a parent.
  if (!calendar) calendar = new TCalendarForm(nullptr);
  else if (calendar->CloseTime != 0 && platform::TickCountMs() - calendar->CloseTime <= CalendarReopenGuardMs)
    return;  // the click that closed it does not reopen it
  // The row is checked only after the calendar exists, so a call from another row may still create
  // it.
  if (!CurrentRow || CurrentRow->Kind() != TEditParamType::Date) return;
  const auto* row = static_cast<const TEditParamDate*>(CurrentRow);
  const QRect cell = Grid->visualRect(FModel->index(CurrentIndex(), 1));
  const QPoint bottomRight = Grid->viewport()->mapToGlobal(cell.bottomRight());
  // The calendar opens under the value cell, its right edge on the cell's right edge.
  calendar->move(bottomRight.x() - calendar->width() + 1, bottomRight.y());
  // An empty or invalid date opens the calendar on today.
  calendar->MonthCalendar->setSelectedDate(row->IsNull || row->Invalid ? QDate::currentDate() : ToQDate(row->Value));
  // Each opener replaces the callback, so only the last editor that opened the calendar gets its
  // result.
  calendar->OnClose = [this](bool accepted) { CalendarClosed(accepted); };
  calendar->show();
  calendar->activateWindow();
}

void TEditForm::CalendarClosed(bool accepted) {
  TCalendarForm* calendar = SharedCalendar();
  if (accepted && CurrentRow && CurrentRow->Kind() == TEditParamType::Date) {
    auto* row = static_cast<TEditParamDate*>(CurrentRow);
    // The row takes the chosen date. An open memo shows the new text with the cursor at its end.
    row->SetValue(FromQDate(calendar->MonthCalendar->selectedDate()));
    if (ActiveEditor == TextEdit) {
      TextEdit->setPlainText(Q(row->DisplayText));
      TextEdit->moveCursor(QTextCursor::End);
    }
    UpdateState();
  }
  // The calendar hides whether or not a date was taken.
  if (calendar) calendar->hide();
}

void TEditForm::GridDrawCell(QPainter& painter, int column, int index, const QRect& rect) {
  if (index < 0 || index >= static_cast<int>(Rows.size())) return;
  const TEditParam& row = *Rows[static_cast<size_t>(index)];
  // Selected means the current row, not the view's selection state.
  const bool selected = index == CurrentIndex();
  painter.save();
  painter.setFont(Grid->font());
  if (column == 0) DrawNameCell(painter, row, rect, selected);
  else DrawValueCell(painter, row, rect, selected);
  painter.restore();
}

void TEditForm::DrawNameCell(QPainter& p, const TEditParam& row, const QRect& rect, bool selected) {
  p.setPen(Silver);
  p.setBrush(selected ? NameSelected : NameFill);
  // Every cell but the top one starts a unit higher, so neighbouring frames share one line.
  p.drawRect(rect.adjusted(0, rect.top() > 0 ? -1 : 0, -1, -1));
  const int indent = row.Depth * DepthIndentPx;
  p.setPen(row.Enabled ? Qt::black : QColor(128, 128, 128));
  if (row.Kind() == TEditParamType::Command) {
    p.setPen(row.Enabled ? Qt::black : Silver);
    // The command's box begins 18 units past the indent and fills the rest of the cell.
    const QRect box(QPoint(rect.left() + indent + 18, rect.top() + 2), QPoint(rect.right() - 2, rect.bottom() - 2));
    p.save();
    p.setPen(BoxFrame);
    p.setBrush(selected ? EditColor : BoxFill);
    p.drawRect(box);
    p.restore();
  } else if (row.Kind() == TEditParamType::Group) {
    const bool expanded = static_cast<const TEditParamNode&>(row).Expanded;
    p.drawPixmap(rect.left() + indent + 2, rect.top() + 2,
                 EditPicture(expanded ? TEditPicture::Expanded : TEditPicture::Collapsed));
    QFont bold = p.font();
    bold.setBold(true);
    p.setFont(bold);
  }
  // a caption longer than the column goes on over the lines the row grew for it; one with a word
  // wider than the column ends in "…" (the row's hint below the picture tells it whole)
  if (CaptionWraps(row)) {
    const QRect text(QPoint(rect.left() + indent + 22, rect.top() + 2), QPoint(rect.right() - 4, rect.bottom() - 3));
    p.drawText(text, Qt::AlignLeft | Qt::AlignVCenter | Qt::TextWordWrap, Q(row.Caption));
    return;
  }
  // A caption on one line keeps to the row's first RowHeightPx, even when the value made the row
  // higher.
  const QRect text(QPoint(rect.left() + indent + 22, rect.top() + 2), QPoint(rect.right() - 4, rect.top() + RowHeightPx - 3));
  p.drawText(text, Qt::AlignLeft | Qt::AlignVCenter,
             p.fontMetrics().elidedText(Q(row.Caption), Qt::ElideRight, std::max(text.width(), 0)));
}

void TEditForm::DrawValueCell(QPainter& p, const TEditParam& row, const QRect& rect, bool selected) {
  // Groups use the caption fill and info rows the box fill unless selected. Every other row is
  // white, or the edit color when selected.
  const QColor fill = row.Kind() == TEditParamType::Group ? NameFill
                      : row.Kind() == TEditParamType::Info ? (selected ? EditColor : BoxFill)
                      : selected                           ? EditColor
                                                           : QColor(Qt::white);
  p.setPen(Silver);
  p.setBrush(fill);
  p.drawRect(rect.adjusted(-1, rect.top() > 0 ? -1 : 0, -1, -1));
  const QRect line(rect.left() + 6, rect.top() + 2, rect.width() - 8, RowHeightPx - 4);
  const int flags = Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine;
  p.setPen(row.Invalid ? Qt::red : Qt::black);
  // The red mark is drawn before the value.
  if (row.Required && row.IsNull) {
    p.save();
    p.setPen(Qt::red);
    p.drawText(line, flags, Q("[значение не задано]"));
    p.restore();
  }
  // a value longer than its room ends in "…" (the row's hint below the picture tells it whole)
  const TValueLine value = ValueLine(row, rect.width());
  p.setFont(value.Font);
  const QPixmap& right = EditPicture(TEditPicture::RightArrow);
  switch (row.Kind()) {
    case TEditParamType::Text:
      if (static_cast<const TEditParamText&>(row).Masked) break;  // a password shows nothing
      // Text rows wrap over the whole height of their row.
      p.drawText(QRect(QPoint(rect.left() + 6, rect.top() + 2), QPoint(rect.right() - 10, rect.bottom() - 4)),
                 Qt::AlignLeft | Qt::AlignTop | Qt::TextWordWrap, Q(row.DisplayText));
      break;
    case TEditParamType::Number:
      p.drawText(line, flags, value.Shown());
      if (row.Enabled && static_cast<const TEditParamNum&>(row).Spin) {
        p.drawPixmap(rect.right() - 34, rect.top() + 2, EditPicture(TEditPicture::LeftArrow));
        p.drawPixmap(rect.right() - 18, rect.top() + 2, right);
      }
      break;
    case TEditParamType::Command:
      p.setPen(row.Enabled ? Qt::black : QColor(128, 128, 128));
      p.drawText(line, flags, value.Shown());
      break;
    case TEditParamType::Link:
      if (row.Enabled) p.drawPixmap(rect.right() - 18, rect.top() + 2, right);
      // The clip keeps the text off the arrow.
      p.setClipRect(QRect(QPoint(rect.left(), rect.top() + 1), QPoint(rect.right() - 20, rect.bottom() - 1)));
      p.drawText(line, flags, value.Shown());
      break;
    case TEditParamType::Boolean: {
      const auto& flag = static_cast<const TEditParamBool&>(row);
      // A null flag, a ticked one and an unticked one each get their own box.
      const TEditPicture box = flag.IsNull ? TEditPicture::NullBox : flag.Value ? TEditPicture::TickedBox
                                                                                 : TEditPicture::CheckBox;
      p.drawPixmap(rect.left() + 2, rect.top() + 2, EditPicture(box));
      p.setPen(row.Enabled ? Qt::black : QColor(128, 128, 128));
      p.drawText(QRect(rect.left() + 22, rect.top() + 2, rect.width() - 24, RowHeightPx - 4), flags, value.Shown());
      break;
    }
    case TEditParamType::List: DrawListCell(p, static_cast<const TEditParamList&>(row), rect, value.Shown()); break;
    case TEditParamType::Info: p.drawText(line, flags, value.Shown()); break;
    case TEditParamType::Date:
      p.drawText(line, flags, value.Shown());
      if (row.Enabled) p.drawPixmap(rect.right() - 20, rect.top() + 2, EditPicture(TEditPicture::Calendar));
      break;
    case TEditParamType::Group: p.drawText(line, flags, value.Shown()); break;
    case TEditParamType::None: break;
  }
}

void TEditForm::DrawListCell(QPainter& p, const TEditParamList& row, const QRect& rect, const QString& text) {
  const int n = static_cast<int>(row.Items.size());
  const int w = ListPicturesWidth(row, rect.width());
  int textRight = rect.right() - 2;
  if (w > 0) {
    if (row.Enabled && n > 0) {
      // The left arrow is dim when nothing is chosen or the first item is.
      const bool atFirst = row.IsNull || row.ItemIndex <= 0;
      p.drawPixmap(rect.right() - w, rect.top() + 2,
                   EditPicture(atFirst ? TEditPicture::DimLeft : TEditPicture::LeftArrow));
      // Each item gets a mark 12 units apart, the chosen one drawn differently.
      for (int i = 0; i < n; ++i)
        p.drawPixmap(rect.right() - w + 14 + 12 * i, rect.top() + 2,
                     EditPicture(i == row.ItemIndex ? TEditPicture::ChosenItem : TEditPicture::ListItem));
      // The right arrow is dim at the last item.
      p.drawPixmap(rect.right() - 18, rect.top() + 2,
                   EditPicture(row.ItemIndex == n - 1 ? TEditPicture::DimRight : TEditPicture::RightArrow));
    }
    // The text ends where the pictures begin, even on a disabled row that draws none.
    textRight = rect.right() - w;
  }
  p.setClipRect(QRect(QPoint(rect.left(), rect.top() + 1), QPoint(textRight, rect.bottom() - 1)));
  p.drawText(QRect(rect.left() + 6, rect.top() + 2, textRight - rect.left() - 6, RowHeightPx - 4),
             Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine, text);
}
