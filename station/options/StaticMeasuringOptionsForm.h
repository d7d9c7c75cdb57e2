// The options page "Измерения в статике": when the static weight counts as settled (a time
// interval and the allowed spread in per cent of the mean). Both values are kept as typed; the
// measuring window reads them at each poll, and a value that is not a number switches the
// stability test off.
#pragma once

#include <QWidget>

class QLineEdit;

class TStaticMeasuringOptionsForm : public QWidget {
  Q_OBJECT
  Q_PROPERTY(int Tag MEMBER Tag)

 public:
  explicit TStaticMeasuringOptionsForm(QWidget* parent = nullptr);
  ~TStaticMeasuringOptionsForm() override;

  QLineEdit* DampingTimeEdit;
  QLineEdit* DampingPercentEdit;
  int Tag = 0;

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  void FormCreate();
  void FormDestroy();
};

constexpr const char* StaticMeasuringOptionsCaption = "Измерения в статике";
