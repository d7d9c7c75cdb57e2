// The record editor: any entity's editor rows as a two-column property list (captions left,
// values right, groups indented), an in-place editor for typed values, keys and clicks for
// the other row kinds, the entity's picture above, and the save and cancel commands last.
// A link row opens a browser or another editor as a child page and takes its result back.
#pragma once

#include <QColor>
#include <QFont>
#include <QImage>
#include <QString>

#include <vector>

#include "core/shell/EmbeddedForm.h"
#include "database/EditConfig.h"

class QLabel;
class QModelIndex;
class QLineEdit;
class QPlainTextEdit;
class QScrollArea;
class QSplitter;
class QTableView;
class QToolButton;
class TEditRowModel;

class TEditForm : public TEmbeddedForm {
  Q_OBJECT

 public:
  explicit TEditForm(TDatabaseEntity* entity);
  ~TEditForm() override;

  TEditConfig& Config;
  std::vector<TEditParam*> Rows;  // the rows now listed, in display order (not owned)
  QWidget* ActiveEditor = nullptr;
  QImage Picture;
  const QColor EditColor{255, 255, 158};
  bool Shown = false;
  TEditParam* CurrentRow = nullptr;
  TEditParamCmd SaveCmd;
  TEditParamCmd CancelCmd;
  int NameColumnWidth = 0;     // as shown: the captions' width, but never more than half the grid
  int CaptionsWidth = 0;       // what the widest caption needs

  void ChildClosed(int result) override;

  void BuildRows();
  void LayoutColumns();
  // The height of the picture's window where the picture and the rows share `room` (the page
  // below the hint lines) and the operator has not moved the split: the picture's own height
  // while eight rows show below it; else eight rows and the rest, as long as that is a window one
  // can make out; on a smaller page such a window and at least four rows; the least first.
  static int SharedPictureHeight(int room, int pictureHeight);
  // Save gating, picture and row rebuild after every change.
  void UpdateState();
  void SelectRow(int index);
  void EndEdit();
  void MoveRow(int delta);
  void SaveBtnClick();
  void CancelBtnClick();
  void ShowCalendar();
  void CalendarClosed(bool accepted);

  // The grid's key table; true when the key was consumed.
  bool GridKeyDown(int key, Qt::KeyboardModifiers modifiers);
  // A click released at the grid's horizontal client position x.
  void GridMouseUp(int x);
  void GridDblClick();
  // The memo's key table; true when the key was consumed.
  bool TextEditKeyDown(int key, Qt::KeyboardModifiers modifiers);
  // Whether a typed character may enter the memo; a separator becomes the row's own.
  bool TextEditKeyPress(QChar& ch) const;
  void GridDrawCell(QPainter& painter, int column, int row, const QRect& rect);
  void PaintBoxPaint(QPainter& painter);
  // The row's help line.
  static std::string RowHelp(const TEditParam& row);
  // A row's value as one line of text in a value cell of the given width: its text, its font and
  // the room it has beside the cell's pictures (negative for text rows, which wrap whole).
  struct TValueLine {
    QString Text;
    QFont Font;
    int Room = -1;
    bool Cut() const;        // longer than its room
    QString Shown() const;   // as drawn: a cut text ends in "…"
  };
  TValueLine ValueLine(const TEditParam& row, int cellWidth) const;
  // The hint line below the picture: the current row's help, after its caption and value where
  // their cells show them cut.
  void UpdateParamHint();
  // A caption cut short in its cell: only one with a word wider than the column (a longer one
  // wraps onto more lines of its row, CaptionWraps).
  bool CaptionCut(const TEditParam& row) const;
  bool CaptionWraps(const TEditParam& row) const;
  // A cell's whole text where the cell shows it cut, else empty: the grid's tool tip.
  QString CellToolTip(const QModelIndex& index) const;

  QWidget* TopPanel;
  QLabel* CaptionLbl;
  QToolButton* SaveBtn;
  QToolButton* CancelBtn;
  QWidget* PaintBox;           // always the picture's whole height, inside PictureScroll
  QScrollArea* PictureScroll;  // as much of the picture as the page leaves it, scrolled up and down
  QSplitter* PictureSplitter;  // between the picture and the rows: the operator moves it
  QLabel* HintLbl;
  QLabel* ParamHintLbl;
  QTableView* Grid;
  QPlainTextEdit* TextEdit;
  QLineEdit* PasswordEdit;  // the in-place editor of a masked row

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;
  void showEvent(QShowEvent* event) override;
  void hideEvent(QHideEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;

 private:
  void BuildControls();
  // Shares a page of a new height between the picture's window and the rows.
  void SplitPictureAndRows();
  // Scrolls the picture so that a window of that height ends where the picture's content ends.
  void ShowPictureEnd(int window);
  // Paints the entity's picture into Picture.
  void RenderPicture();
  void CollectRows(const TEditParamList_t& rows, int depth);
  void PlaceEditor(int index);
  void UpdateRowHeights();
  QFont CaptionFont(const TEditParam& row) const;
  int CaptionRoom(const TEditParam& row) const;    // the caption's width in its cell
  QRect CaptionBounds(const TEditParam& row) const;   // its lines, wrapped at that width
  QString EditorText() const;
  void SetEditorText(const QString& text);
  int CurrentIndex() const;
  void ToggleGroup(TEditParamNode& group);
  void OpenLink(TDatabaseEntity& link);
  void ClearLink(TDatabaseEntity& link);
  void DrawNameCell(QPainter& painter, const TEditParam& row, const QRect& rect, bool selected);
  void DrawValueCell(QPainter& painter, const TEditParam& row, const QRect& rect, bool selected);
  void DrawListCell(QPainter& painter, const TEditParamList& row, const QRect& rect, const QString& text);

  TEditRowModel* FModel;
  TEditParam* FEditedRow = nullptr;  // the row the memo edits
  bool FBuilding = false;            // the grid is being refilled
  bool FHinting = false;             // the hint line is being refitted
  int FSplitForHeight = -1;          // the page height the picture and the rows were last shared for
};
