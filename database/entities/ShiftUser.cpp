// Stand-in for the users entity: the operator of a work shift.
#include "database/entities/ShiftUser.h"

TShiftUser::TShiftUser() {
  Name.Caption = "Ф.И.О.";
  Clear();
}

void TShiftUser::Clear() {
  TDatabaseEntity::Clear();
  Name.Clear();
}

bool TShiftUser::Load(int id) { return LoadRecord(FTable, id); }
