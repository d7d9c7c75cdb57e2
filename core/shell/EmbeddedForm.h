// Base of every window shown in the work area (journal, dictionary browser, record editor,
// static weighing pages). A page is opened by TWorkForm::ShowEmbeddedForm and ends with
// Finish(result); the work area then deletes it and hands the result to the page that
// opened it (ParentForm) through ChildClosed.
#pragma once

#include <QEvent>
#include <QPointer>
#include <QWidget>

#include <memory>

class TDatabaseEntity;

// The window message number the finish notice had on the original system; kept for logs.
constexpr int WM_EMBEDDED_FINISHED = 1026;

// Posted by TEmbeddedForm::Finish to the work area: the page (null once deleted) and its result.
class TEmbeddedFinishedEvent : public QEvent {
 public:
  static constexpr QEvent::Type EventType = static_cast<QEvent::Type>(QEvent::User + 2);
  TEmbeddedFinishedEvent(QWidget* form, int result) : QEvent(EventType), Form(form), Result(result) {}
  QPointer<QWidget> Form;
  int Result;
};

class TEmbeddedForm : public QWidget {
  Q_OBJECT

 public:
  explicit TEmbeddedForm(QWidget* parent = nullptr);
  ~TEmbeddedForm() override;

  // What the page shows or edits; not owned unless given through SetOwnedEntity.
  TDatabaseEntity* Entity = nullptr;
  // The page that opened this one and receives its result; none for a page opened from a menu.
  QPointer<TEmbeddedForm> ParentForm;
  // This page opened a child and waits for its result.
  bool Waiting = false;

  // An entity the page owns. The shell knows entities by name only, so the deleter is bound
  // where the entity's type is complete (SetOwnedEntity's caller).
  using TOwnedEntity = std::unique_ptr<TDatabaseEntity, void (*)(TDatabaseEntity*)>;
  // The page owns the entity: it is freed with the page, after the work area has seen it.
  template <class TEntity>
  void SetOwnedEntity(std::unique_ptr<TEntity> entity) {
    TDatabaseEntity* base = entity.release();
    AdoptEntity(TOwnedEntity(base, [](TDatabaseEntity* e) { delete static_cast<TEntity*>(e); }));
  }
  bool OwnsEntity() const { return FOwnedEntity != nullptr; }
  TOwnedEntity ReleaseOwnedEntity();

  // A child page opened by this one finished with that result. Empty in the base.
  virtual void ChildClosed(int result);

  // Tells the work area that this page is done. Posted, so the caller's handler runs to its
  // end before the page is deleted; the page must not be used afterwards. A second call is
  // ignored.
  void Finish(int result);
  bool Finished() const { return FFinished; }

  // Receives the finish notice; set by the work area when it shows the page.
  QPointer<QObject> Host;

 private:
  void AdoptEntity(TOwnedEntity entity);

  TOwnedEntity FOwnedEntity{nullptr, nullptr};
  bool FFinished = false;
};
