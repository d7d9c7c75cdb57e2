// One document of a journal record: template settings, stored form and the enabled state of
// its value rows (editable until the document is printed).
#include "journal/record/Doc.h"

#include "core/Options.h"

// Holds one journal document for one template. The constructor captions the number, date and sum
// rows and puts them, with the preview and print commands, under Group, which also serves as the
// editor rows. SetTemplate reads the caption, flags and row visibility from the template's config
// section. FromJson and ToJson turn the values into one element of the record's docs array and
// back, and UpdateEnabled locks the value rows once Printed is set.
TDEDoc::TDEDoc() {
  Sn.Caption = "номер";
  Sn.MaxLength = 16;
  IssueDate.Caption = "дата выдачи";
  Payment.Caption = "сумма, руб";
  Payment.Min = 0;
  Payment.Max = 999999;
  Payment.Digits = 2;
  Payment.Precision = 8;
  Preview.Caption = "просмотр";
  Print.Caption = "печать";
  Group.Children = {&Sn, &IssueDate, &Payment, &Preview, &Print};
  EditConfig.Rows = Group.Children;
  Clear();
}

void TDEDoc::Clear() {
  TDatabaseEntity::Clear();
  Sn.Clear();
  IssueDate.Clear();
  Payment.Clear();
  Printed = false;
}

bool TDEDoc::SetTemplate(int code) {
  const std::string section = "DocTemplate." + std::to_string(code);
  // For code 3 the section is "DocTemplate.3"; when that section or ConfigIni is missing, Code,
  // captions and visibility keep their earlier values.
  if (!ConfigIni || !ConfigIni->SectionExists(section)) return false;
  Code = code;
  TemplateCaption = ConfigIni->ReadString(section, "caption", "документ " + std::to_string(code));
  EditableReport = ConfigIni->ReadBool(section, "edit", false);
  Expanded = ConfigIni->ReadBool(section, "expanded", false);
  Sn.Visible = ConfigIni->ReadBool(section, "sn", false);
  IssueDate.Visible = ConfigIni->ReadBool(section, "date", false);
  Payment.Visible = ConfigIni->ReadBool(section, "payment", false);
  Preview.Visible = ConfigIni->ReadBool(section, "preview", false);
  Print.Visible = ConfigIni->ReadBool(section, "print", false);
  Group.Caption = TemplateCaption;
  Group.Expanded = Expanded;
  return true;
}

void TDEDoc::FromJson(const Json::Value& object) {
  // Clearing first means that keys absent from the element leave their rows empty and Printed
  // false.
  Clear();
  Sn.Load(object, "Sn");
  if (object.isObject() && object.isMember("IssueDate")) IssueDate.Load(object, "IssueDate");
  if (object.isObject() && object.isMember("Payment")) Payment.Load(object, "Payment");
  Printed = object.isObject() && object.get("Printed", false).asBool();
  UpdateEnabled();
}

void TDEDoc::ToJson(Json::Value& object) const {
  if (!object.isObject()) object = Json::Value(Json::objectValue);
  // Type is always written so that LoadRow can match the element to its template by Code. Empty
  // values are removed, so the element holds only what was set.
  object["Type"] = Code;
  if (!Sn.Value.empty()) object["Sn"] = Sn.Value;
  else object.removeMember("Sn");
  if (!IssueDate.IsNull) object["IssueDate"] = IssueDate.ToIsoText();
  else object.removeMember("IssueDate");
  if (!Payment.IsNull) object["Payment"] = Payment.Value;
  else object.removeMember("Payment");
  if (Printed) object["Printed"] = true;
  else object.removeMember("Printed");
}

void TDEDoc::UpdateEnabled() {
  // Preview and Print are not touched here, so a printed document can still be previewed and
  // printed again.
  Sn.Enabled = IssueDate.Enabled = Payment.Enabled = !Printed;
}
