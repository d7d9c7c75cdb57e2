// The work area's page stack: open a child, the finish notice, the result to the parent,
// pages opened from a menu with their entities, and closing the stack from the top.
#include "core/shell/WorkForm.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QPointer>

#include <string>
#include <vector>

#include "core/shell/EmbeddedForm.h"
#include "database/tests/TestSupport.h"
#include "database/entities/DatabaseEntity.h"

namespace {

// Shared by both probe classes and cleared in SetUp. Destructors write into it too, so it shows
// the order of deletion.
std::vector<std::string> Events;  // what the probes saw, in order

// Logs its own destruction, so the tests can see when a page frees an entity.
class TProbeEntity : public TDatabaseEntity {
 public:
  explicit TProbeEntity(std::string name) : Name(std::move(name)) {}
  ~TProbeEntity() override { Events.push_back("free " + Name); }
  bool Load(int) override { return false; }
  bool Save() override { return true; }
  std::unique_ptr<TDatabaseEntity> New() override { return std::make_unique<TProbeEntity>(Name); }
  std::string Name;
};

class TProbeForm : public TEmbeddedForm {
 public:
  explicit TProbeForm(std::string name) : Name(std::move(name)) {}
  ~TProbeForm() override { Events.push_back("delete " + Name); }
  void ChildClosed(int result) override {
    // Records the result, and whether Waiting was still set when the parent was told.
    Events.push_back(Name + " got " + std::to_string(result) + (Waiting ? " waiting" : ""));
  }
  // A handler that finishes the page and keeps using it, as a save button does.
  void SaveAndFinish(int result) {
    Finish(result);
    // Runs after Finish to show that the page still exists inside its own handler.
    Events.push_back(Name + " finished");
  }
  std::string Name;
};

class WorkFormTest : public ::testing::Test {
 protected:
  void SetUp() override {
    EnsureQtApp();
    Events.clear();
    FWork = new TWorkForm;
    FWork->resize(500, 300);
    FWork->show();
  }
  // FWork is a QPointer, so if a test has already deleted the work area, data() is null and the
  // delete does nothing.
  void TearDown() override { delete FWork.data(); }
  // Runs the events posted to the work area; the tests show that a finished page is removed only
  // here.
  void Deliver() { QCoreApplication::sendPostedEvents(FWork, 0); }

  QPointer<TWorkForm> FWork;
};

TEST_F(WorkFormTest, ChildResultReachesTheParentAfterTheChildIsGone) {
  auto* parent = new TProbeForm("browser");
  FWork->ShowEmbeddedForm(parent);
  auto* child = new TProbeForm("editor");
  child->ParentForm = parent;
  parent->Waiting = true;
  FWork->ShowEmbeddedForm(child);
  EXPECT_FALSE(parent->isVisible());
  EXPECT_TRUE(child->isVisible());
  EXPECT_EQ(child->size(), FWork->size());

  FWork->RootFormClosed = [] { Events.push_back("menus on"); };  // only when the browser closes
  QPointer<TProbeForm> watch(child);
  child->SaveAndFinish(1);
  EXPECT_TRUE(watch);  // nothing happens inside the child's own handler
  Deliver();
  EXPECT_FALSE(watch);
  // The child is deleted before the parent is told.
  EXPECT_EQ(Events, (std::vector<std::string>{"editor finished", "delete editor", "browser got 1"}));
  // Waiting is already false when ChildClosed runs, since "browser got 1" carries no " waiting".
  EXPECT_FALSE(parent->Waiting);
  EXPECT_TRUE(parent->isVisible());
  EXPECT_EQ(FWork->EmbeddedForms(), std::vector<TEmbeddedForm*>{parent});
}

TEST_F(WorkFormTest, ChildOfAParentKeepsTheParentsEntity) {
  auto* parent = new TProbeForm("browser");
  TProbeEntity entity("cargo");
  parent->Entity = &entity;
  FWork->ShowEmbeddedForm(parent);
  auto* child = new TProbeForm("editor");
  child->ParentForm = parent;
  child->Entity = &entity;
  FWork->ShowEmbeddedForm(child);
  child->Finish(0);
  child->Finish(5);  // a second finish is ignored
  Deliver();
  // The entity was assigned, not owned, so it is not freed ("free cargo" is absent).
  EXPECT_EQ(Events, (std::vector<std::string>{"delete editor", "browser got 0"}));
}

TEST_F(WorkFormTest, PageFromAMenuRunsTheHooksAndFreesItsEntity) {
  auto* page = new TProbeForm("dictionary");
  page->SetOwnedEntity(std::make_unique<TProbeEntity>("cargo"));
  TDatabaseEntity* entity = page->Entity;
  FWork->RootEntityClosed = [&](TDatabaseEntity* e) {
    Events.push_back(e == entity ? "hook sees entity" : "hook sees another");
  };
  FWork->RootFormClosed = [] { Events.push_back("menus on"); };
  FWork->ShowEmbeddedForm(page);
  page->Finish(1);
  Deliver();
  // Order: the page is deleted, the hook sees the still-live entity, the entity is freed, and only
  // then does RootFormClosed run.
  EXPECT_EQ(Events, (std::vector<std::string>{"delete dictionary", "hook sees entity", "free cargo", "menus on"}));
  EXPECT_TRUE(FWork->EmbeddedForms().empty());
}

TEST_F(WorkFormTest, NoticeForAPageAlreadyGoneOnlyShowsTheTop) {
  auto* journal = new TProbeForm("journal");
  FWork->ShowEmbeddedForm(journal);
  auto* page = new TProbeForm("page");
  FWork->ShowEmbeddedForm(page);
  page->Finish(1);
  // Closed before Deliver, so the pending notice names a page that no longer exists.
  FWork->CloseEmbeddedForms();
  auto* again = new TProbeForm("again");
  FWork->ShowEmbeddedForm(again);
  Events.clear();
  Deliver();  // the old notice names a deleted page
  EXPECT_TRUE(Events.empty());
  EXPECT_TRUE(again->isVisible());
  // A null form is ignored whatever the result.
  FWork->OnEmbeddedFormClosed(nullptr, 3);
  EXPECT_TRUE(Events.empty());
}

TEST_F(WorkFormTest, ClosingTheWorkAreaClosesTheStackFromTheTop) {
  auto* journal = new TProbeForm("journal");
  FWork->ShowEmbeddedForm(journal);
  auto* browser = new TProbeForm("browser");
  browser->SetOwnedEntity(std::make_unique<TProbeEntity>("driver"));
  FWork->ShowEmbeddedForm(browser);
  auto* editor = new TProbeForm("editor");
  editor->ParentForm = browser;
  FWork->ShowEmbeddedForm(editor);
  delete FWork.data();
  // The top page is deleted first, and the browser's owned entity is freed right after the
  // browser.
  EXPECT_EQ(Events, (std::vector<std::string>{"delete editor", "delete browser", "free driver", "delete journal"}));
}

TEST_F(WorkFormTest, ShowingAPageShowsTheHiddenContainer) {
  QWidget container;
  FWork->setParent(&container);
  container.hide();
  FWork->ShowEmbeddedForm(new TProbeForm("journal"));
  EXPECT_TRUE(container.isVisible());
  // Detached so that FWork is not deleted with the local container; TearDown deletes it instead.
  FWork->setParent(nullptr);
}

}  // namespace
