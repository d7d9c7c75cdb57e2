// Rows of the record editor: a typed value with caption, display text and the flags null,
// required, invalid, visible and enabled; change handlers run when the value changes.
// Rows are members of their entity; the lists here only point to them.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include <json/value.h>

#include "database/DbSupport.h"

class TEditParam;
using TEditParamHandler = std::function<void(TEditParam*)>;
using TEditParamList_t = std::vector<TEditParam*>;

enum class TEditParamType : std::uint8_t {
  None = 0, Number = 1, Text = 2, Boolean = 3, Date = 4, List = 5, Link = 6, Info = 7, Group = 8, Command = 9
};

class TEditParam {
 public:
  TEditParam() = default;
  TEditParam(const TEditParam&) = delete;
  TEditParam& operator=(const TEditParam&) = delete;
  virtual ~TEditParam() = default;

  std::vector<TEditParamHandler> Listeners;
  std::uint8_t Type = 0;
  std::string Caption;
  std::string Note;
  std::string DisplayText;
  bool IsNull = true;
  bool Required = false;
  bool Invalid = false;
  bool Visible = true;
  bool Enabled = true;
  std::uint8_t Depth = 0;

  // Null, valid, empty display text; subclasses also reset their value.
  virtual void Clear();

  TEditParam& AddListener(TEditParamHandler handler);
  void RemoveListeners() { Listeners.clear(); }
  void NotifyListeners();

 protected:
  // Empty typed text: the row becomes null and its handlers run.
  void ClearAndNotify();

 public:

  TEditParamType Kind() const { return static_cast<TEditParamType>(Type); }
};

class TEditParamNum : public TEditParam {
 public:
  TEditParamNum() { Type = 1; }
  double Value = 0;
  bool Spin = false;
  double Min = 1.0;  // Min > Max: no range
  double Max = 0.0;
  double Step = 1.0;
  int Digits = 0;     // > 0: the number has a fraction and is stored as a real
  int Precision = 5;  // significant digits shown, longest typed entry

  // The decimal separator of typed and shown numbers.
  static char DecimalSeparator;

  void Clear() override;
  void SetValue(double v);
  void SetText(const std::string& text);
  std::string FormatValue() const;
  void CheckRange();
  bool StepUp();
  bool StepDown();
  double ValueOr(double def) const { return IsNull ? def : Value; }
  void Load(const Json::Value& object, const char* member);

 private:
  bool HasRange() const { return Min <= Max; }
};

class TEditParamText : public TEditParam {
 public:
  TEditParamText() { Type = 2; }
  std::string Value;
  int MaxLength = 0;  // 0: no limit
  bool Masked = false;  // a password: the editor never shows its characters

  void Clear() override;
  void SetValue(const std::string& s);
  void Load(const Json::Value& object, const char* member);
};

class TEditParamBool : public TEditParam {
 public:
  TEditParamBool() { Type = 3; }
  bool Value = false;

  void Clear() override;
  void SetValue(bool b);
  bool ValueOr(bool def) const { return IsNull ? def : Value; }
};

class TEditParamDate : public TEditParam {
 public:
  TEditParamDate() { Type = 4; }
  TDateTime Value = 0;

  void Clear() override;
  void SetValue(TDateTime d);
  // Day, month and year groups separated by any non-digit, as the operator types them.
  void SetText(const std::string& text);
  std::string ToIsoText() const;
  void Load(const Json::Value& object, const char* member);
};

struct TEditListItem {
  std::string Text;
  int Code = 0;
};

class TEditParamList : public TEditParam {
 public:
  TEditParamList() { Type = 5; }
  int Value = 0;       // the item code, never the text
  int ItemIndex = -1;
  std::vector<TEditListItem> Items;

  void AddItem(const std::string& text, int code) { Items.push_back({text, code}); }
  void Clear() override;
  void SetValue(int code);
  bool Step(int n);
  void Load(const Json::Value& object, const char* member);

 private:
  int IndexOfCode(int code) const;
};

// A row that stands for a record of another table. Entities derive from it and supply Load.
class TEditParamLink : public TEditParam {
 public:
  TEditParamLink() { Type = 6; }
  bool Clearable = true;
  std::uint8_t LinkMode = 0;  // 0 pick from a dictionary, 1 edit the linked record, 2 embedded record
  int Id = 0;                 // id of the linked record; 0 = none

  // Loads the linked record; the base only takes the id.
  virtual bool Load(int id);
};

class TEditParamInfo : public TEditParam {
 public:
  TEditParamInfo() { Type = 7; }
};

class TEditParamNode : public TEditParam {
 public:
  TEditParamNode() { Type = 8; }
  bool Expanded = false;
  TEditParamList_t Children;  // not owned
};

class TEditParamCmd : public TEditParam {
 public:
  TEditParamCmd() { Type = 9; }
  void Execute() { NotifyListeners(); }
};

class TEditConfig {
 public:
  std::string Title;
  int PictureHeight = 70;
  std::uint8_t RowsChanged = 0;
  std::uint8_t PictureChanged = 0;
  // Set by the entity's picture as it paints: its lowest line that says something (0: its bottom).
  // A window lower than the picture opens showing its lower part down to this line.
  int PictureShownBottom = 0;
  TEditParamList_t Rows;  // top-level rows, not owned
  TEditParam* FocusRow = nullptr;
};

// The list that rows being built are appended to (entity constructors aim it).
extern TEditParamList_t* CurrentEditList;

// Group rows keep their own Enabled; with recursive set their children are changed too.
void SetEditParamsEnabled(TEditParamList_t& rows, bool enabled, bool recursive);
