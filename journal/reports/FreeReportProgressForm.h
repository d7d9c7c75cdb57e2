// The small borderless window shown while a report is prepared: "Подготовка отчёта..." and
// then the number of the page being laid out.
#pragma once

#include <QDialog>

#include <functional>

class QLabel;

class TFreeReportProgressForm : public QDialog {
  Q_OBJECT

 public:
  explicit TFreeReportProgressForm(QWidget* parent = nullptr);

  // Shows the window, runs the work while it is up and hides it again; the work's result.
  bool Run(const std::function<bool()>& work);
  void SetPage(int page);
  QString InfoText() const;

 private:
  QLabel* InfoLabel;
};
