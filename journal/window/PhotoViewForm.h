// The window that shows the two photos of one journal record at their own size (smaller where the
// screen is), one camera at a time. One instance, made on first use and kept until the program
// ends; closing it hides it.
#pragma once

#include <QPointer>
#include <QWidget>

#include "core/DateTime.h"
#include "journal/records/Photo.h"

class QTabBar;
class QTimer;

class TPhotoViewForm : public QWidget {
  Q_OBJECT

 public:
  explicit TPhotoViewForm(QWidget* parent = nullptr);
  // Loads both slots; false (and the window left as it was) when neither holds a picture.
  bool ShowPhotos(TDateTime time, int photo1Id, int photo2Id);

  QTabBar* TabControl;
  QWidget* PhotoPaintBox;
  TPhoto Photo;

 protected:
  void keyPressEvent(QKeyEvent* event) override;
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  // Sizes the window for the picture (its size in the window's units), within the screen's free
  // area, and centres it there.
  void FitAndCentre(QSize picture);
  void FitWhenFramed(QSize picture);

  QSize FPicture;  // the photo the window waits to fit, in units
};

extern QPointer<TPhotoViewForm> PhotoViewForm;

// Shows the photos of one record (ids 0: none); nothing is shown when it has none.
void ShowPhotoView(TDateTime time, int photo1Id, int photo2Id);
