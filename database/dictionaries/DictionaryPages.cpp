// Opening the dictionary pages in the work area that hosts their opener.
#include "database/dictionaries/DictionaryPages.h"

#include "core/shell/WorkForm.h"
#include "database/dictionaries/DictForm.h"
#include "database/dictionaries/EditForm.h"
#include "database/entities/DatabaseEntity.h"

namespace {

template <class TForm>
TForm* ShowChild(TEmbeddedForm& parent, TForm* child) {
  // A child that ShowChildForm does not show is returned as null.
  return ShowChildForm(parent, child) ? child : nullptr;
}

}  // namespace

TDictForm* ShowDictionary(TWorkForm& work, std::unique_ptr<TDatabaseEntity> entity) {
  // The raw pointer is taken before the unique_ptr is moved into the form; after the move the
  // local pointer is empty.
  auto* form = new TDictForm(entity.get(), false);
  form->SetOwnedEntity(std::move(entity));
  work.ShowEmbeddedForm(form);
  return form;
}

TDictForm* ShowSelectDictionary(TEmbeddedForm& parent, TDatabaseEntity& entity) {
  // Selection mode: the browser picks a record into the opener's entity and reports its result to
  // the opener's ChildClosed.
  return ShowChild(parent, new TDictForm(&entity, true));
}

TEditForm* ShowEditForm(TEmbeddedForm& parent, TDatabaseEntity& entity) {
  return ShowChild(parent, new TEditForm(&entity));
}

TEditForm* ShowEditForm(TWorkForm& work, TDatabaseEntity& entity) {
  auto* form = new TEditForm(&entity);
  work.ShowEmbeddedForm(form);
  return form;
}
