// Stand-in work shift (see the header).
#include "core/shell/main/StandInSession.h"

#include "core/Logger.h"

bool TStandInSession::Open(int userId) {
  // A failed Load leaves the shift closed and returns false.
  FOpen = FUser.Load(userId);
  if (FOpen) Logger.Info("Shift opened for user %d", userId);
  return FOpen;
}

void TStandInSession::Close(int endCause) {
  // A second Close, or a Close without an Open, is ignored and not logged.
  if (!FOpen) return;
  Logger.Info("Shift of user %d closed, cause %d", FUser.Id, endCause);
  FOpen = false;
}
