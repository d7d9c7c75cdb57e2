// The options page "Выдача разрешений": whether the journal window issues permits.
#pragma once

#include <QWidget>

class QCheckBox;

class TPrecalcOptionsForm : public QWidget {
  Q_OBJECT
  Q_PROPERTY(int Tag MEMBER Tag)

 public:
  explicit TPrecalcOptionsForm(QWidget* parent = nullptr);
  ~TPrecalcOptionsForm() override;

  QCheckBox* EnabledCheckBox;
  int Tag = 0;

 private:
  void FormCreate();
  void FormDestroy();
};

QWidget* CreatePrecalcOptionsForm();
constexpr const char* PrecalcOptionsCaption = "Выдача разрешений";
