// The dictionary browser. The whole list is read once per listing (LoadRecords); every
// change of the search box filters those records in memory (ShowRecords).
//
// Pages: listing -> add/edit page open [AddBtnClick, EditBtnClick: Waiting]
//        -> listing reloaded on the saved record [ChildClosed]; finished [Select, Cancel].
#include "database/dictionaries/DictForm.h"

#include <algorithm>

#include <QGroupBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QTableView>
#include <QToolButton>
#include <QVBoxLayout>

#include "database/DBCursor.h"
#include "database/dictionaries/DictionaryPages.h"
#include "database/dictionaries/PageParts.h"
#include "database/entities/DatabaseEntity.h"
#include "platform/QtText.h"
#include "platform/UiPrompt.h"

namespace {

// Marks the list as being refilled, so that the grid's passing selections are not taken
// for the operator's.
class TFillGuard {
 public:
  explicit TFillGuard(bool& flag) : FFlag(flag), FOld(flag) { FFlag = true; }
  ~TFillGuard() { FFlag = FOld; }

 private:
  bool& FFlag;
  bool FOld;
};

QString Q(const std::string& text1251) { return platform::ToQString(text1251); }

}  // namespace

TDictForm::TDictForm(TDatabaseEntity* entity, bool selectMode)
    : Config(entity->DictConfig), SelectMode(selectMode), FModel(new TDictRecordModel(this)) {
  Entity = entity;
  setObjectName("DictForm");
  BuildControls();
  ApplyConfig();
  if (SelectMode) SelectedId = Entity->Id;  // the record the link already holds
  LoadRecords();
}

TDictForm::~TDictForm() = default;

void TDictForm::BuildControls() {
  SelectBtn = MakeToolButton(this, "SelectBtn", "выбрать", "выбрать [Enter]");
  CancelBtn = MakeToolButton(this, "CancelBtn", "закрыть", "закрыть [Esc]");
  TopPanel = MakeTopPanel(this, CaptionLbl, SelectBtn, CancelBtn);

  ToolPanel = new QWidget(this);
  ToolPanel->setObjectName("ToolPanel");
  AddBtn = MakeToolButton(ToolPanel, "AddBtn", "добавить", "новая запись [Insert]");
  EditBtn = MakeToolButton(ToolPanel, "EditBtn", "изменить", "редактировать [F2]");
  DelBtn = MakeToolButton(ToolPanel, "DelBtn", "удалить", "удалить [Delete]");
  RemoveAllBtn = MakeToolButton(ToolPanel, "RemoveAllBtn", "очистить", "");
  SearchGroupBox = new QGroupBox(ToolPanel);
  SearchGroupBox->setObjectName("SearchGroupBox");
  SearchEdit = new QLineEdit(SearchGroupBox);
  SearchEdit->setObjectName("SearchEdit");
  CountLbl = new QLabel(SearchGroupBox);
  CountLbl->setObjectName("CountLbl");
  CountLbl->setAlignment(Qt::AlignCenter);
  CountLbl->setMinimumWidth(110);
  auto* search = new QHBoxLayout(SearchGroupBox);
  search->addWidget(SearchEdit, 1);
  search->addWidget(CountLbl);
  auto* tools = new QVBoxLayout(ToolPanel);
  auto* buttons = new QHBoxLayout;
  for (QToolButton* b : {AddBtn, EditBtn, DelBtn, RemoveAllBtn}) buttons->addWidget(b);
  buttons->addStretch(1);
  tools->addLayout(buttons);
  tools->addWidget(SearchGroupBox);

  Grid = new QTableView(this);
  Grid->setObjectName("Grid");
  Grid->setModel(FModel);
  Grid->setSelectionBehavior(QAbstractItemView::SelectRows);
  Grid->setSelectionMode(QAbstractItemView::SingleSelection);
  Grid->setEditTriggers(QAbstractItemView::NoEditTriggers);
  Grid->verticalHeader()->hide();
  Grid->verticalHeader()->setSectionResizeMode(QHeaderView::Fixed);
  Grid->verticalHeader()->setDefaultSectionSize(18);
  Grid->horizontalHeader()->setDefaultAlignment(Qt::AlignLeft | Qt::AlignVCenter);
  Grid->setWordWrap(false);
  Grid->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);

  auto* page = new QVBoxLayout(this);
  page->setContentsMargins(0, 0, 0, 0);
  page->setSpacing(0);
  page->addWidget(TopPanel);
  page->addWidget(ToolPanel);
  page->addWidget(Grid, 1);

  connect(SelectBtn, &QToolButton::clicked, this, &TDictForm::SelectBtnClick);
  connect(CancelBtn, &QToolButton::clicked, this, &TDictForm::CancelBtnClick);
  connect(AddBtn, &QToolButton::clicked, this, &TDictForm::AddBtnClick);
  connect(EditBtn, &QToolButton::clicked, this, &TDictForm::EditBtnClick);
  connect(DelBtn, &QToolButton::clicked, this, &TDictForm::DelBtnClick);
  connect(RemoveAllBtn, &QToolButton::clicked, this, &TDictForm::RemoveAllBtnClick);
  connect(SearchEdit, &QLineEdit::textChanged, this, [this] { ShowRecords(); });
  connect(Grid, &QTableView::doubleClicked, this, [this] { GridDblClick(); });
  connect(Grid->selectionModel(), &QItemSelectionModel::currentRowChanged, this,
          [this](const QModelIndex& current) {
            if (FFilling) return;
            FRow = current.row();  // the operator moved
            SelectedId = FModel->IdAt(FRow);
          });
  SearchEdit->installEventFilter(this);
  Grid->installEventFilter(this);
}

void TDictForm::ApplyConfig() {
  const std::string& caption = SelectMode ? Config.SelectTitle : Config.BrowseTitle;
  setWindowTitle(Q(caption));
  CaptionLbl->setText(Q(caption));
  SearchGroupBox->setTitle(Q(" " + Config.SearchHint + " "));
  AddBtn->setEnabled(Config.CanAdd);
  EditBtn->setEnabled(Config.CanEdit);
  DelBtn->setEnabled(Config.CanDelete);
  RemoveAllBtn->setEnabled(Config.CanRemoveAll);
  // A command the dictionary never allows is not offered at all.
  AddBtn->setVisible(Config.CanAdd);
  EditBtn->setVisible(Config.CanEdit);
  DelBtn->setVisible(Config.CanDelete);
  RemoveAllBtn->setVisible(Config.CanRemoveAll);
  SelectBtn->setVisible(SelectMode);
  FModel->SetColumns(Config.Columns);
  const QSignalBlocker quiet(SearchEdit);  // the first listing follows in LoadRecords
  SearchEdit->setText(Q(Config.SearchText));
}

void TDictForm::LoadRecords() {
  const TFillGuard guard(FFilling);
  TDBCursor cursor;
  FModel->ClearRecords();
  Entity->OpenList(cursor);
  if (!cursor.Sql().empty()) FModel->Load(cursor, Config.KeyField, Config.SearchField);  // else no list
  ShowRecords();
}

void TDictForm::ShowRecords() {
  const TFillGuard guard(FFilling);
  Words = TDictRecordModel::SplitWords(platform::FromQString(SearchEdit->text()));
  const int keep = SelectedId;
  const int row = FModel->Filter(Words, Config.SearchMode == 2, keep);
  SelectGridRow(row >= 0 ? row : 0);
  if (row < 0 && ShownCount() == 0) SelectedId = keep;  // nothing listed: remember the wish
  CountLbl->setText(Q(std::to_string(ShownCount()) + " из " + std::to_string(TotalCount())));
  const bool listed = ShownCount() > 0;
  SelectBtn->setEnabled(listed);
  EditBtn->setEnabled(listed && Config.CanEdit);
  DelBtn->setEnabled(listed && Config.CanDelete);
  FormResize();
}

void TDictForm::SelectGridRow(int row) {
  FRow = row;
  if (row >= ShownCount()) {  // the empty row of an empty list is not a record to highlight
    Grid->selectionModel()->clearSelection();
    Grid->selectionModel()->setCurrentIndex(QModelIndex(), QItemSelectionModel::NoUpdate);
    SelectedId = 0;
    return;
  }
  const QModelIndex index = FModel->index(row, 0);
  Grid->selectionModel()->setCurrentIndex(index, QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
  Grid->scrollTo(index);
  SelectedId = FModel->IdAt(row);
}

int TDictForm::LeastColumnWidth(int column) const {
  // The designed width, but never less than the caption and the widest listed cell need: a
  // fixed column of a narrow width would cut them at the default font.
  const TDictColumn& c = Config.Columns[static_cast<size_t>(column)];
  int least = std::max(c.Width, Grid->horizontalHeader()->sectionSizeHint(column) - 1);
  if (c.Fill == 0) least = std::max(least, CellsWidth(column));
  return least;
}

int TDictForm::CellsWidth(int column) const {
  int widest = 0;
  // the first screens of rows: a long list must not slow every resize
  for (int row = 0; row < std::min(ShownCount(), 100); ++row)
    widest = std::max(widest, Grid->sizeHintForIndex(FModel->index(row, column)).width());  // and the grid line
  return widest;
}

// The fill columns share the free width by their weights. Where that would cut a column's cells
// while there is room to show them, the columns needing least more are shown whole first (a short
// «автомобиль» beside a long author), and the rest is shared by the weights of those still cut.
void TDictForm::FormResize() {
  const std::vector<TDictColumn>& columns = Config.Columns;
  if (columns.empty()) return;
  std::vector<int> width(columns.size()), more(columns.size(), 0);
  int free = Grid->viewport()->width();
  for (size_t i = 0; i < columns.size(); ++i) {
    width[i] = LeastColumnWidth(static_cast<int>(i));
    free -= width[i] + 1;
    if (columns[i].Fill > 0) more[i] = std::max(CellsWidth(static_cast<int>(i)) - width[i], 0);
  }
  free = std::max(free, 0);
  std::vector<bool> sharing(columns.size());
  for (size_t i = 0; i < columns.size(); ++i) sharing[i] = columns[i].Fill > 0;
  if (!SharesShowEveryCell(free, more)) {
    std::vector<size_t> byNeed;
    for (size_t i = 0; i < columns.size(); ++i)
      if (sharing[i]) byNeed.push_back(i);
    std::stable_sort(byNeed.begin(), byNeed.end(), [&more](size_t a, size_t b) { return more[a] < more[b]; });
    for (size_t i : byNeed) {
      if (more[i] > free) break;
      width[i] += more[i];
      free -= more[i];
      sharing[i] = false;
    }
    if (std::find(sharing.begin(), sharing.end(), true) == sharing.end())  // all whole: the rest by weight
      for (size_t i = 0; i < columns.size(); ++i) sharing[i] = columns[i].Fill > 0;
  }
  ShareByFill(free, sharing, width);
  for (size_t i = 0; i < columns.size(); ++i)
    Grid->horizontalHeader()->resizeSection(static_cast<int>(i), std::max(width[i], 0) + 1);
}

bool TDictForm::SharesShowEveryCell(int free, const std::vector<int>& more) const {
  int total = 0;
  for (const TDictColumn& c : Config.Columns) total += c.Fill;
  for (size_t i = 0; i < Config.Columns.size(); ++i)
    if (total > 0 && static_cast<long long>(free) * Config.Columns[i].Fill / total < more[i]) return false;
  return true;
}

void TDictForm::ShareByFill(int free, const std::vector<bool>& sharing, std::vector<int>& width) const {
  const std::vector<TDictColumn>& columns = Config.Columns;
  int total = 0;
  for (size_t i = 0; i < columns.size(); ++i)
    if (sharing[i]) total += columns[i].Fill;
  int left = free;
  for (size_t i = 0; i < columns.size() && total > 0; ++i) {
    if (!sharing[i]) continue;
    const int share = static_cast<int>(static_cast<long long>(free) * columns[i].Fill / total);
    width[i] += share;
    left -= share;
  }
  width.back() += left;  // what the truncation left over
}

int TDictForm::SelectedRecordId() const { return FModel->IdAt(FRow); }

void TDictForm::AddBtnClick() {
  if (Waiting) return;
  Waiting = true;
  EditedEntity = Entity->New();
  EditedEntity->SetSearchText(platform::FromQString(SearchEdit->text()));
  ShowEditForm(*this, *EditedEntity);
}

void TDictForm::EditBtnClick() {
  if (Waiting) return;
  SelectedId = SelectedRecordId();
  if (SelectedId == 0) return;
  Waiting = true;
  EditedEntity = Entity->New();
  EditedEntity->Load(SelectedId);
  ShowEditForm(*this, *EditedEntity);
}

void TDictForm::ChildClosed(int result) {
  if (result && EditedEntity) {
    SelectedId = EditedEntity->Id;
    LoadRecords();
  }
  EditedEntity.reset();
  SearchEdit->setFocus();
}

void TDictForm::DelBtnClick() {
  if (SelectedRecordId() == 0) return;
  if (!platform::Question("Подтверждение", "Удалить выбранную запись?", this)) return;
  DeleteSelected();
}

void TDictForm::DeleteSelected() {
  const int id = SelectedRecordId();
  std::unique_ptr<TDatabaseEntity> victim = Entity->New();
  if (!victim->Delete(id)) {
    platform::Prompt({platform::TPromptKind::Warning, platform::TPromptButtons::Ok, "Внимание!", victim->LastError, this});
    return;
  }
  const int row = FRow;
  SelectedId = FModel->IdAt(row + 1 < ShownCount() ? row + 1 : row - 1);
  LoadRecords();
}

void TDictForm::RemoveAllBtnClick() {
  if (!platform::Prompt({platform::TPromptKind::Warning, platform::TPromptButtons::YesNo, "Подтверждение",
                         "Вы действительно хотите удалить все записи справочника?", this}))
    return;
  Entity->RemoveAll();
  LoadRecords();
}

void TDictForm::SelectBtnClick() {
  const int id = SelectedRecordId();
  if (id == 0) return;
  if (Entity->Load(id)) Finish(1);
  else LoadRecords();  // the record is gone
}

void TDictForm::CancelBtnClick() { Finish(0); }

void TDictForm::GridDblClick() {
  if (SelectMode) {
    if (SelectBtn->isEnabled()) SelectBtnClick();
  } else if (EditBtn->isEnabled()) {
    EditBtnClick();
  }
}

bool TDictForm::GridKeyDown(int key) {
  switch (key) {
    case Qt::Key_Escape: CancelBtnClick(); return true;
    case Qt::Key_Return:
    case Qt::Key_Enter: GridDblClick(); return true;
    case Qt::Key_Delete: if (DelBtn->isEnabled()) DelBtnClick(); return true;
    case Qt::Key_Insert: if (AddBtn->isEnabled()) AddBtnClick(); return true;
    case Qt::Key_F2: if (EditBtn->isEnabled()) EditBtnClick(); return true;
    default: return false;
  }
}

bool TDictForm::SearchEditKeyDown(int key) {
  const int row = FRow;
  switch (key) {
    case Qt::Key_Return:
    case Qt::Key_Enter:
      if (ShownCount() > 0) GridDblClick();
      else if (Config.AddOnEnter) AddBtnClick();
      else {
        Entity->SetSearchText(platform::FromQString(SearchEdit->text()));
        Finish(1);  // the link takes a new record carrying the typed text
      }
      return true;
    case Qt::Key_Up:
      if (ShownCount() > 0 && row > 0) SelectGridRow(row - 1);
      return ShownCount() > 0;
    case Qt::Key_Down:
      if (ShownCount() > 0 && row + 1 < ShownCount()) SelectGridRow(row + 1);
      return ShownCount() > 0;
    case Qt::Key_Escape: CancelBtnClick(); return true;
    case Qt::Key_Insert: if (AddBtn->isEnabled()) AddBtnClick(); return true;
    case Qt::Key_F2: if (EditBtn->isEnabled()) EditBtnClick(); return true;
    default: return false;  // Delete edits the search text, as in any edit box
  }
}

bool TDictForm::eventFilter(QObject* watched, QEvent* event) {
  if (event->type() == QEvent::KeyPress) {
    const int key = static_cast<QKeyEvent*>(event)->key();
    if (watched == Grid) return GridKeyDown(key);
    if (watched == SearchEdit) return SearchEditKeyDown(key);
  }
  return TEmbeddedForm::eventFilter(watched, event);
}

void TDictForm::showEvent(QShowEvent* event) {
  TEmbeddedForm::showEvent(event);
  SearchEdit->setFocus();
  FormResize();
}

void TDictForm::resizeEvent(QResizeEvent* event) {
  TEmbeddedForm::resizeEvent(event);
  FormResize();
}
