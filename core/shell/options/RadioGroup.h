// A framed group of radio buttons with a caption, one of which is chosen by its index, as the
// option pages show their lists of choices.
#pragma once

#include <QGroupBox>

#include <string>
#include <vector>

class QButtonGroup;

class TRadioGroup : public QGroupBox {
  Q_OBJECT

 public:
  // Caption and items are 1251 texts.
  TRadioGroup(const std::string& caption, const std::vector<std::string>& items, QWidget* parent);

  // The chosen item, -1 when none.
  int ItemIndex() const;
  // An index outside the items leaves none chosen.
  void SetItemIndex(int index);
  int Count() const;

 private:
  QButtonGroup* FButtons;
};
