// Opening the dictionary pages in the work area: a browser from a menu, a browser that picks
// a record for a link row, and the record editor. A page opened for another page reports
// its result to that page's ChildClosed.
#pragma once

#include <memory>

class TDatabaseEntity;
class TDictForm;
class TEditForm;
class TEmbeddedForm;
class TWorkForm;

// A browser in browse mode on an entity that the page owns.
TDictForm* ShowDictionary(TWorkForm& work, std::unique_ptr<TDatabaseEntity> entity);
// A browser in selection mode on the link row's entity (owned by the opener).
TDictForm* ShowSelectDictionary(TEmbeddedForm& parent, TDatabaseEntity& entity);
// A browser in selection mode opened from a menu, on an entity owned by the caller.
TDictForm* ShowSelectDictionary(TWorkForm& work, TDatabaseEntity& entity);
// The record editor on an entity owned by the opener.
TEditForm* ShowEditForm(TEmbeddedForm& parent, TDatabaseEntity& entity);
// The record editor opened from a menu, on an entity owned by the caller.
TEditForm* ShowEditForm(TWorkForm& work, TDatabaseEntity& entity);
