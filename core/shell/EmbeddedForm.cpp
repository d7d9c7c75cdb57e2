// The embedded page base: the finish notice and the owned entity.
#include "core/shell/EmbeddedForm.h"

#include <QCoreApplication>

#include "core/Logger.h"
#include "database/entities/DatabaseEntity.h"

TEmbeddedForm::TEmbeddedForm(QWidget* parent) : QWidget(parent) {}

TEmbeddedForm::~TEmbeddedForm() = default;

void TEmbeddedForm::SetOwnedEntity(std::unique_ptr<TDatabaseEntity> entity) {
  FOwnedEntity = std::move(entity);
  Entity = FOwnedEntity.get();
}

std::unique_ptr<TDatabaseEntity> TEmbeddedForm::ReleaseOwnedEntity() { return std::move(FOwnedEntity); }

void TEmbeddedForm::ChildClosed(int) {}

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
