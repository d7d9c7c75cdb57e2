// Opening the dictionary pages in the work area that hosts their opener.
#include "database/dictionaries/DictionaryPages.h"

#include "core/Logger.h"
#include "core/shell/WorkForm.h"
#include "database/dictionaries/DictForm.h"
#include "database/dictionaries/EditForm.h"
#include "database/entities/DatabaseEntity.h"

namespace {

// Shows the child in the parent's work area; without one the child is dropped and the
// parent stops waiting, so a page outside the work area never blocks itself.
template <class TForm>
TForm* ShowChild(TEmbeddedForm& parent, TForm* child) {
  auto* work = qobject_cast<TWorkForm*>(parent.Host.data());
  if (!work) {
    Logger.Warning("page %s: no work area to open a child page in", parent.objectName().toUtf8().constData());
    delete child;
    parent.Waiting = false;
    return nullptr;
  }
  child->ParentForm = &parent;
  work->ShowEmbeddedForm(child);
  return child;
}

}  // namespace

TDictForm* ShowDictionary(TWorkForm& work, std::unique_ptr<TDatabaseEntity> entity) {
  auto* form = new TDictForm(entity.get(), false);
  form->SetOwnedEntity(std::move(entity));
  work.ShowEmbeddedForm(form);
  return form;
}

TDictForm* ShowSelectDictionary(TEmbeddedForm& parent, TDatabaseEntity& entity) {
  return ShowChild(parent, new TDictForm(&entity, true));
}

TDictForm* ShowSelectDictionary(TWorkForm& work, TDatabaseEntity& entity) {
  auto* form = new TDictForm(&entity, true);
  work.ShowEmbeddedForm(form);
  return form;
}

TEditForm* ShowEditForm(TEmbeddedForm& parent, TDatabaseEntity& entity) {
  return ShowChild(parent, new TEditForm(&entity));
}

TEditForm* ShowEditForm(TWorkForm& work, TDatabaseEntity& entity) {
  auto* form = new TEditForm(&entity);
  work.ShowEmbeddedForm(form);
  return form;
}
