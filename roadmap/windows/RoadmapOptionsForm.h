// The page "Карта автодорог" of the options dialog: switches the road map features on and off.
// Like every option page it shows its setting when it is made and stores it when it is closed;
// its Tag becomes 1 when the change needs a restart of the program.
#pragma once

#include <QWidget>

class QCheckBox;

class TRoadmapOptionsForm : public QWidget {
  Q_OBJECT
  Q_PROPERTY(int Tag MEMBER Tag)

 public:
  explicit TRoadmapOptionsForm(QWidget* parent = nullptr);

  QCheckBox* EnabledCheckBox;
  int Tag = 0;  // 1: the options dialog tells the operator to restart the program

 protected:
  void closeEvent(QCloseEvent* event) override;

 private:
  void FormCreate();
  void FormClose();
};

// The page's factory for the options dialog's registry: a new page without owner.
QWidget* CreateRoadmapOptionsForm();

// The page's caption in the options dialog.
constexpr const char* RoadmapOptionsCaption = "Карта автодорог";
