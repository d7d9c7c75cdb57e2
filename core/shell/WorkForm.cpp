// The work area and its embedded-page protocol.
#include "core/shell/WorkForm.h"

#include <QStackedLayout>

#include <algorithm>

#include "core/Logger.h"
#include "core/shell/EmbeddedForm.h"
#include "platform/QtText.h"

// The stacked layout shows one page at a time, which is the current widget.
TWorkForm::TWorkForm(QWidget* parent) : QWidget(parent), FStack(new QStackedLayout(this)) {
  setObjectName("WorkForm");
  setWindowTitle(platform::ToQString("Рабочее окно"));
  setMinimumSize(400, 200);
  FStack->setContentsMargins(0, 0, 0, 0);
}

TWorkForm::~TWorkForm() { CloseEmbeddedForms(); }

void TWorkForm::ShowEmbeddedForm(TEmbeddedForm* form) {
  if (!form) return;
  // Host is how ShowChildForm later finds this work area from the page.
  form->Host = this;
  form->setWindowFlags(Qt::Widget);  // borderless inside the work area
  FStack->addWidget(form);
  FStack->setCurrentWidget(form);
  form->show();
  // A hidden parent would keep the new page invisible, so the parent is shown too.
  if (QWidget* container = parentWidget(); container && container->isHidden()) container->show();
  FForms.push_back(form);
}

bool ShowChildForm(TEmbeddedForm& parent, TEmbeddedForm* child) {
  // A Host that is unset or is not a TWorkForm gives null here.
  auto* work = qobject_cast<TWorkForm*>(parent.Host.data());
  if (!work) {
    Logger.Warning("Страница %s: нет рабочего окна, чтобы открыть дочернюю страницу", parent.objectName().toUtf8().constData());
    delete child;
    parent.Waiting = false;
    return false;
  }
  child->ParentForm = &parent;
  work->ShowEmbeddedForm(child);
  return true;
}

void TWorkForm::OnEmbeddedFormClosed(TEmbeddedForm* form, int result) {
  if (form) {
    // The parent and entity are read before `delete form`. The parent is held by a QPointer, so a
    // parent already gone makes this page take the root path.
    QPointer<TEmbeddedForm> parent = form->ParentForm;
    TDatabaseEntity* entity = form->Entity;
    TEmbeddedForm::TOwnedEntity owned{nullptr, nullptr};
    // Only a root page hands its entity out, so the entity outlives `delete form` until both hooks
    // have seen it.
    if (!parent) owned = form->ReleaseOwnedEntity();
    FForms.erase(std::remove(FForms.begin(), FForms.end(), form), FForms.end());
    FStack->removeWidget(form);
    delete form;
    if (parent) {
      parent->Waiting = false;
      parent->ChildClosed(result);  // the entity belongs to the parent
    } else {
      if (RootEntityClosed) RootEntityClosed(entity);
      // The entity is freed between the two hooks, in the order the header promises.
      owned.reset();
      if (RootFormClosed) RootFormClosed();
    }
  }
  ShowTop();
}

void TWorkForm::CloseEmbeddedForms() {
  while (!FForms.empty()) {
    // Popping from the back deletes a child page before the page that opened it.
    TEmbeddedForm* top = FForms.back();
    FForms.pop_back();
    FStack->removeWidget(top);
    delete top;  // frees the entity it owns
  }
}

bool TWorkForm::event(QEvent* event) {
  if (event->type() != TEmbeddedFinishedEvent::EventType) return QWidget::event(event);
  auto* finished = static_cast<TEmbeddedFinishedEvent*>(event);
  auto* form = qobject_cast<TEmbeddedForm*>(finished->Form.data());
  // A notice for a form no longer in the stack is treated as null, so it is never deleted twice;
  // only the top is shown again.
  if (form && std::find(FForms.begin(), FForms.end(), form) == FForms.end()) form = nullptr;
  OnEmbeddedFormClosed(form, finished->Result);
  return true;
}

void TWorkForm::ShowTop() {
  if (TEmbeddedForm* top = TopForm()) {
    FStack->setCurrentWidget(top);
    top->show();
  }
}
