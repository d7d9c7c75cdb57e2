// The options page "Фильтрация ТС": the smallest total weight and heaviest axle of a vehicle
// that the journal registers. The texts are stored as typed; the measuring window reads them as
// numbers (a text that is not one reads as 0).
#pragma once

#include <QWidget>

class QLineEdit;

class TFilterOptionsForm : public QWidget {
  Q_OBJECT
  Q_PROPERTY(int Tag MEMBER Tag)

 public:
  explicit TFilterOptionsForm(QWidget* parent = nullptr);
  ~TFilterOptionsForm() override;

  QLineEdit* MinTotalWeightEdit;
  QLineEdit* MinAxleWeightEdit;
  int Tag = 0;

 private:
  void FormCreate();
  void FormDestroy();
};

QWidget* CreateFilterOptionsForm();
constexpr const char* FilterOptionsCaption = "Фильтрация ТС";
