// A row of buttons that acts as a tab control drawn as buttons: at most one button is the
// selected tab, and a click on another one selects it and reports the change.
#pragma once

#include <QStringList>
#include <QWidget>

#include <vector>

class QHBoxLayout;
class QPushButton;

class TButtonTabs : public QWidget {
  Q_OBJECT

 public:
  // buttonWidth 0 lets each button take the width of its caption.
  explicit TButtonTabs(QWidget* parent, int buttonWidth = 0);

  void SetTabs(const QStringList& captions);  // none selected afterwards
  void AddTab(const QString& caption);
  void RemoveLastTab();
  int Count() const { return static_cast<int>(FButtons.size()); }
  QString TabText(int index) const;
  void SetTabText(int index, const QString& caption);
  // The selected tab, -1 for none. Setting it reports no change.
  int TabIndex() const { return FTabIndex; }
  void SetTabIndex(int index);
  QPushButton* Button(int index) const;

 signals:
  // The operator selected another tab.
  void Changed();

 private:
  void ButtonClicked(QPushButton* button);

  QHBoxLayout* FRow;
  std::vector<QPushButton*> FButtons;  // owned by this widget through Qt's parent
  int FButtonWidth;
  int FTabIndex = -1;
};
