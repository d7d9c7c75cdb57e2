// One entry of the scales verification journal (table scales): model name, serial number,
// certificate number and date of verification of a scales platform. Entries that a post
// condition uses are never changed in place: a save hides the used row and inserts a new one.
// Among listed entries a serial number is unique.
#pragma once

#include "database/entities/DatabaseEntity.h"

class TDEScales : public TDatabaseEntity {
 public:
  TDEScales();

  TEditParamText Name;
  TEditParamText SerialNumber;
  TEditParamText Certificate;
  TEditParamDate CalibrationDate;

  void Clear() override;
  // The searched text becomes the serial number of an entry added from the browser.
  void SetSearchText(const std::string& text) override { SerialNumber.SetValue(text); }
  // A miss leaves the entity null with Id 0.
  bool Load(int id) override;
  // Refused with "заводской номер не уникален" when another listed entry has the serial.
  bool Save() override;
  // Hides an entry in use by a post condition, deletes any other; true.
  bool Delete(int id) override;
  void OpenList(TDBCursor& cursor) override;
  // "весы <name> з/н <sn> поверены dd.mm.yyyy св. № <certificate>", or "... (нет данных о
  // поверке)" without a date; empty for a null entity.
  std::string GetText() override;
  std::unique_ptr<TDatabaseEntity> New() override { return std::make_unique<TDEScales>(); }

  // Binds the entry to the listed journal entry of that serial, creating one that holds only
  // the serial when none is listed; an empty serial unbinds it. True when the entry changed.
  bool BindSerial(const std::string& serial);
  // The entity and its four rows are all set.
  bool IsComplete() const;

 private:
  TEntityTable FTable{"scales",
                      {{"name", &Name}, {"sn", &SerialNumber}, {"calibr_certif", &Certificate},
                       {"calibr_date", &CalibrationDate}}};
};
