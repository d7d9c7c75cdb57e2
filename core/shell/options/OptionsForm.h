// The options dialog "Системные настройки": the registered pages listed by caption on the left,
// the selected page on the right. Only one page exists at a time; a page writes its settings
// when it is closed, the dialog writes "rlk.ini" once when it closes and then tells the
// operator when a page asked for a restart.
#pragma once

#include <QDialog>
#include <QPointer>

class QFrame;
class QLabel;
class QListWidget;
class QScrollArea;

class TOptionsForm : public QDialog {
  Q_OBJECT

 public:
  explicit TOptionsForm(QWidget* parent = nullptr);
  ~TOptionsForm() override;

  QListWidget* SectionsListBox;
  QFrame* SectionPanel;

  int CurrentIndex = -1;           // list row of the page shown
  QPointer<QWidget> CurrentPage;   // owned: closed and deleted by ClosePage
  bool RestartNeeded = false;

  void done(int result) override;

 protected:
  void resizeEvent(QResizeEvent* event) override;

 private:
  void FormCreate();
  void SectionsListBoxClick();
  void ClosePage();
  void FormDestroy();
  // A page that needs more room than the panel has: the dialog grows for it as far as its screen
  // allows (and keeps that size for the pages after it); the page scrolls only beyond that.
  void MakeRoomFor(QWidget* page);

  QLabel* FHintLabel;
  QScrollArea* FPageArea;  // holds the page: one larger than the dialog can grow scrolls
  bool FDestroyed = false;  // FormDestroy ran (on closing or, failing that, in the destructor)
};
