// A cargo-like entity for the window tests, with one row of every kind: stored name, list,
// fractional weight and a group of dimensions; unstored boolean, date, spin, info and a
// password row. Its Save can be told to refuse or to throw half-way through.
#pragma once

#include <stdexcept>

#include "database/DBCursor.h"
#include "database/entities/DatabaseEntity.h"

// Test cargo record. The constructor sets up the rows, Clear resets the stored ones, and Save and
// Delete go through FTable and the Usage query, with Fail and RefuseUsedDelete steering what they
// do.
class TSampleCargo : public TDatabaseEntity {
 public:
  static constexpr const char* InUseText = "Запись используется.";
  // Counts the journal rows that point at the cargo's :id. Save, Delete and CountById all use it,
  // so a cargo with one or more journal rows counts as in use.
  static constexpr const char* Usage = "SELECT count(*) as cnt FROM journal WHERE cargo_id = :id";

  TSampleCargo() {
    Name.Caption = "наименование";
    Name.Required = true;
    Name.MaxLength = 60;
    Kind.Caption = "характер";
    Kind.AddItem("делимый", 1);
    Kind.AddItem("неделимый", 2);
    Kind.AddItem("спецавтотранспорт", 3);
    Weight.Caption = "вес, т";
    Weight.Min = 0;
    Weight.Max = 99999;
    Weight.Digits = 1;
    Weight.Precision = 6;
    Sizes.Caption = "габариты";
    Sizes.Expanded = false;
    Width.Caption = "ширина, мм";
    Width.Min = 0;
    Width.Max = 999999;
    Width.Precision = 6;
    // Width is required, yet it is not a row of its own in EditConfig; it is reached only as the
    // child of Sizes.
    Width.Required = true;
    Checked.Caption = "проверен";
    Checked.Note = "галочка";
    Since.Caption = "дата";
    Axles.Caption = "оси";
    Axles.Spin = true;
    Axles.Min = 1;
    Axles.Max = 3;
    Note.Caption = "примечание";
    // Note's text is set here once; Clear below does not list Note or Axles, so they are not reset
    // row by row.
    Note.DisplayText = "только чтение";
    Secret.Caption = "пароль";
    Secret.Masked = true;
    Secret.MaxLength = 20;
    EditConfig.Title = "Груз";
    // The order of this list is the order of the editor's rows. Width is left out because it is
    // added under Sizes on the next statement.
    for (TEditParam* row : {static_cast<TEditParam*>(&Name), static_cast<TEditParam*>(&Kind),
                            static_cast<TEditParam*>(&Weight), static_cast<TEditParam*>(&Sizes),
                            static_cast<TEditParam*>(&Checked), static_cast<TEditParam*>(&Since),
                            static_cast<TEditParam*>(&Axles), static_cast<TEditParam*>(&Note),
                            static_cast<TEditParam*>(&Secret)})
      EditConfig.Rows.push_back(row);
    Sizes.Children.push_back(&Width);
    DictConfig.BrowseTitle = "Справочник грузов";
    DictConfig.SelectTitle = "Выбор груза";
    DictConfig.KeyField = "id";
    DictConfig.SearchField = "name";
    DictConfig.CanAdd = DictConfig.CanEdit = DictConfig.CanDelete = true;
    DictConfig.AddColumn("name", "наименование", 1, 1);
    // Called last, so every row is reset after its caption, limits and items are set.
    Clear();
  }
  void Clear() override {
    TDatabaseEntity::Clear();
    // Width is cleared directly because it is not a top-level row.
    for (TEditParam* row : {static_cast<TEditParam*>(&Name), static_cast<TEditParam*>(&Kind),
                            static_cast<TEditParam*>(&Weight), static_cast<TEditParam*>(&Width),
                            static_cast<TEditParam*>(&Checked), static_cast<TEditParam*>(&Since),
                            static_cast<TEditParam*>(&Secret)})
      row->Clear();
  }
  // Text typed in the browser's search becomes the new record's name.
  void SetSearchText(const std::string& text) override { Name.SetValue(text); }
  bool Load(int id) override { return LoadRecord(FTable, id); }
  bool Save() override {
    // Refuse returns before anything is written.
    if (Fail == TFail::Refuse) return Refuse("сохранение запрещено");
    SaveVersioned(FTable, Usage);
    // The throw comes after SaveVersioned has run, so the write has already happened even though
    // the caller gets an exception instead of true.
    if (Fail == TFail::Throw) throw std::runtime_error("disk gone");
    return true;
  }
  bool Delete(int id) override {
    // With RefuseUsedDelete set, a cargo the journal uses is refused with InUseText; otherwise
    // DeleteOrHide receives the same Usage query.
    if (RefuseUsedDelete && CountById(Usage, id) > 0) return Refuse(InUseText);
    return DeleteOrHide(FTable, Usage, id);
  }
  bool RemoveAll() override {
    TDBCursor c(GetDatabase());
    // Removes every cargo row, hidden or in use, and always reports success.
    c.ExecSql("DELETE FROM cargo");
    return true;
  }
  void OpenList(TDBCursor& cursor) override {
    // Only rows with hidden = 0 are listed, sorted by name, with columns id, name, weight.
    cursor.OpenSql("SELECT id, name, weight FROM cargo WHERE hidden = 0 ORDER BY name");
  }
  std::string GetText() override { return Name.Value; }
  std::unique_ptr<TDatabaseEntity> New() override {
    auto made = std::make_unique<TSampleCargo>();
    // RefuseUsedDelete is carried over but Fail is not, so a copy of a failing record saves
    // normally.
    made->RefuseUsedDelete = RefuseUsedDelete;
    return made;
  }

  enum class TFail { None, Refuse, Throw };
  TFail Fail = TFail::None;
  bool RefuseUsedDelete = false;

  TEditParamText Name;
  TEditParamList Kind;
  TEditParamNum Weight;
  TEditParamNode Sizes;
  TEditParamNum Width;
  TEditParamBool Checked;
  TEditParamDate Since;
  TEditParamNum Axles;
  TEditParamInfo Note;
  TEditParamText Secret;

 private:
  // Column-to-row map. Width is stored as gabarit_width. Checked, Since, Axles, Note and Secret
  // have no column, so they are never stored.
  TEntityTable FTable{"cargo", {{"name", &Name}, {"kind", &Kind}, {"weight", &Weight}, {"gabarit_width", &Width}}};
};

// A record that links to a cargo, as the journal record does.
class TSampleHolder : public TDatabaseEntity {
 public:
  TSampleHolder() {
    Cargo.Caption = "груз";
    EditConfig.Title = "Запись";
    EditConfig.Rows.push_back(&Cargo);
    Clear();
  }
  // Reads nothing: it keeps the id and always succeeds.
  bool Load(int id) override {
    Id = id;
    return true;
  }
  bool Save() override { return true; }
  std::unique_ptr<TDatabaseEntity> New() override { return std::make_unique<TSampleHolder>(); }
  TSampleCargo Cargo;
};
