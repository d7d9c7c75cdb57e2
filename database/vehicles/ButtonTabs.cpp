// Button-style tabs: each button is checkable and only the selected tab's button is checked.
// A click on the selected tab changes nothing, as with a tab control.
#include "database/vehicles/ButtonTabs.h"

#include <QHBoxLayout>
#include <QPushButton>

#include <algorithm>

// The row becomes this widget's layout, with no margins and a 2-pixel gap; AddTab creates the
// buttons later.
TButtonTabs::TButtonTabs(QWidget* parent, int buttonWidth)
    : QWidget(parent), FRow(new QHBoxLayout(this)), FButtonWidth(buttonWidth) {
  FRow->setContentsMargins(0, 0, 0, 0);
  FRow->setSpacing(2);
  // The stretch stays last: AddTab inserts each button at index Count(), just before it, so the
  // buttons pack to the left in the order they were added.
  FRow->addStretch(1);
}

// Removes buttons from the back until none are left, then adds one per caption; the final
// SetTabIndex(-1) unchecks them all.
void TButtonTabs::SetTabs(const QStringList& captions) {
  while (!FButtons.empty()) RemoveLastTab();
  for (const QString& caption : captions) AddTab(caption);
  SetTabIndex(-1);
}

void TButtonTabs::AddTab(const QString& caption) {
  auto* button = new QPushButton(caption, this);
  // Each button is named after the widget plus its position, so with the widget named "Tabs" the
  // third button becomes "Tabs2".
  button->setObjectName(objectName() + QString::number(FButtons.size()));
  button->setCheckable(true);
  button->setFocusPolicy(Qt::TabFocus);
  if (FButtonWidth > 0) button->setFixedWidth(FButtonWidth);
  // Qt toggles a checkable button before clicked is emitted; ButtonClicked checks it again when it
  // was already the selected tab.
  connect(button, &QPushButton::clicked, this, [this, button] { ButtonClicked(button); });
  FRow->insertWidget(Count(), button);
  button->show();  // a child made after its window is shown stays hidden otherwise
  FButtons.push_back(button);
}

void TButtonTabs::RemoveLastTab() {
  if (FButtons.empty()) return;
  delete FButtons.back();
  FButtons.pop_back();
  // Deleting the button also takes it out of the row. Only a selection that pointed at the removed
  // tab is cleared; the other buttons keep their checked state.
  if (FTabIndex >= Count()) FTabIndex = -1;
}

QString TButtonTabs::TabText(int index) const {
  const QPushButton* button = Button(index);
  return button ? button->text() : QString();
}

void TButtonTabs::SetTabText(int index, const QString& caption) {
  if (QPushButton* button = Button(index)) button->setText(caption);
}

void TButtonTabs::SetTabIndex(int index) {
  // An index out of range clears the selection: with three tabs, SetTabIndex(3) leaves every
  // button unchecked.
  FTabIndex = index >= 0 && index < Count() ? index : -1;
  for (int i = 0; i < Count(); ++i) FButtons[static_cast<size_t>(i)]->setChecked(i == FTabIndex);
}

QPushButton* TButtonTabs::Button(int index) const {
  return index >= 0 && index < Count() ? FButtons[static_cast<size_t>(index)] : nullptr;
}

void TButtonTabs::ButtonClicked(QPushButton* button) {
  const auto found = std::find(FButtons.begin(), FButtons.end(), button);
  const int index = static_cast<int>(found - FButtons.begin());
  // That click has just unchecked the selected tab's button, so it is checked again and Changed is
  // not emitted.
  if (index == FTabIndex) {
    button->setChecked(true);
    return;
  }
  SetTabIndex(index);
  emit Changed();
}
