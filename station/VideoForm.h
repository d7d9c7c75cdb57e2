// Stand-in for the video window until the weighing station is built: an empty picture.
#pragma once

#include <QWidget>

class TVideoForm : public QWidget {
  Q_OBJECT
 public:
  TVideoForm();
  void UpdateWindowHandle() {}
};

extern TVideoForm* VideoForm;
