// The options page "Интерфейс пользователя": journal display settings and the behaviour of the
// auxiliary windows. Reads its keys of "rlk.ini" when made and writes them when destroyed;
// it never asks for a restart.
#pragma once

#include <QWidget>

class QCheckBox;
class TRadioGroup;

class TGuiOptionsForm : public QWidget {
  Q_OBJECT
  Q_PROPERTY(int Tag MEMBER Tag)

 public:
  explicit TGuiOptionsForm(QWidget* parent = nullptr);
  ~TGuiOptionsForm() override;

  QCheckBox* BlockPrintedCheckBox;
  QCheckBox* SingleAxleCheckBox;
  QCheckBox* ShowTotalWeightCheckBox;
  TRadioGroup* AutoSelectRadioGroup;
  TRadioGroup* WeightUnitsRadioGroup;
  QCheckBox* SeparateWidgetsCheckBox;
  QCheckBox* AllCanManageWidgetsCheckBox;
  int Tag = 0;

 private:
  void FormCreate();
  void FormDestroy();
};

QWidget* CreateGuiOptionsForm();
constexpr const char* GuiOptionsCaption = "Интерфейс пользователя";
