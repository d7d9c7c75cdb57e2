// The embedded page base: the finish notice and the owned entity.
#include "core/shell/EmbeddedForm.h"

#include <QCoreApplication>

#include "core/Logger.h"

TEmbeddedForm::TEmbeddedForm(QWidget* parent) : QWidget(parent) {}

TEmbeddedForm::~TEmbeddedForm() = default;

// Entity points at the owned object, so code that only reads Entity never needs to know who owns
// it. Adopting again frees the entity owned before.
void TEmbeddedForm::AdoptEntity(TOwnedEntity entity) {
  FOwnedEntity = std::move(entity);
  Entity = FOwnedEntity.get();
}

// Entity still points at the object afterwards. The caller now owns it.
TEmbeddedForm::TOwnedEntity TEmbeddedForm::ReleaseOwnedEntity() { return std::move(FOwnedEntity); }

void TEmbeddedForm::ChildClosed(int) {}

// FFinished is set before the host check, so a page without a host also ignores a second call.
void TEmbeddedForm::Finish(int result) {
  if (FFinished) return;
  FFinished = true;
  if (!Host) {
    Logger.Warning("Страница %s завершена (%d) вне рабочего окна",
                   objectName().toUtf8().constData(), result);
    return;
  }
  QCoreApplication::postEvent(Host.data(), new TEmbeddedFinishedEvent(this, result));
}
