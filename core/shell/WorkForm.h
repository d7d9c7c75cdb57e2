// The work area: the widget that hosts the stack of embedded pages. Only the page on top is
// shown; a page that finishes is deleted and its result goes to the page that opened it.
// The main window wires the hooks for what it does when a page opened from a menu closes.
//
// Stack: empty -> pages [ShowEmbeddedForm pushes] -> fewer [finish notice, OnEmbeddedFormClosed]
//        -> empty [CloseEmbeddedForms, destructor: from the top down]
#pragma once

#include <QWidget>

#include <functional>
#include <vector>

class QStackedLayout;
class TDatabaseEntity;
class TEmbeddedForm;

class TWorkForm : public QWidget {
  Q_OBJECT

 public:
  explicit TWorkForm(QWidget* parent = nullptr);
  ~TWorkForm() override;

  // Hides the page on top, shows the new one filling the work area (the work area's
  // container too when it is hidden) and pushes it. The work area owns the page.
  void ShowEmbeddedForm(TEmbeddedForm* form);
  // Handles a page's finish notice: deletes it, then gives its parent the result, or, for a
  // page without parent, runs the hooks and frees the entity it owned; shows the new top.
  // A null form only shows the top page again.
  void OnEmbeddedFormClosed(TEmbeddedForm* form, int result);
  // Deletes every page from the top down, with the entities they own.
  void CloseEmbeddedForms();

  // The pages, top last.
  const std::vector<TEmbeddedForm*>& EmbeddedForms() const { return FForms; }
  TEmbeddedForm* TopForm() const { return FForms.empty() ? nullptr : FForms.back(); }

  // A page without parent closed: first with its entity (still alive), then after the
  // entity it owned was freed.
  std::function<void(TDatabaseEntity* entity)> RootEntityClosed;
  std::function<void()> RootFormClosed;

 protected:
  bool event(QEvent* event) override;

 private:
  void ShowTop();

  QStackedLayout* FStack;
  std::vector<TEmbeddedForm*> FForms;  // owned as Qt children; top last
};

// Shows a page opened by another page in the opener's work area, as the opener's child. Without
// a work area the child is deleted, the opener stops waiting and false comes back, so a page
// outside the work area never blocks itself.
bool ShowChildForm(TEmbeddedForm& parent, TEmbeddedForm* child);
