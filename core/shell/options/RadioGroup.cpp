// A captioned group of radio buttons addressed by index.
#include "core/shell/options/RadioGroup.h"

#include <QAbstractButton>
#include <QButtonGroup>
#include <QRadioButton>
#include <QVBoxLayout>

#include "platform/QtText.h"

TRadioGroup::TRadioGroup(const std::string& caption, const std::vector<std::string>& items, QWidget* parent)
    : QGroupBox(platform::ToQString(caption), parent), FButtons(new QButtonGroup(this)) {
  auto* layout = new QVBoxLayout(this);
  for (size_t i = 0; i < items.size(); ++i) {
    auto* button = new QRadioButton(platform::ToQString(items[i]), this);
    // Button ids are the item positions, so ItemIndex and SetItemIndex use the same 0-based
    // numbers as the items vector.
    FButtons->addButton(button, static_cast<int>(i));
    layout->addWidget(button);
  }
}

// checkedId gives -1 while no button is checked, e.g. right after construction.
int TRadioGroup::ItemIndex() const { return FButtons->checkedId(); }

void TRadioGroup::SetItemIndex(int index) {
  // An index that has a button checks it, and the exclusive group unchecks the one checked before.
  if (QAbstractButton* button = FButtons->button(index)) {
    button->setChecked(true);
    return;
  }
  // A checked button of an exclusive group cannot be unchecked directly.
  FButtons->setExclusive(false);
  for (QAbstractButton* b : FButtons->buttons()) b->setChecked(false);
  FButtons->setExclusive(true);
}

// Equals the number of items passed to the constructor, since each item got one button.
int TRadioGroup::Count() const { return static_cast<int>(FButtons->buttons().size()); }
