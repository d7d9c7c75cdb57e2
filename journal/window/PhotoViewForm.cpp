// The photo view: tabs "Камера 1" and "Камера 2" over a paint box; Space switches the tab,
// Escape hides the window.
#include "journal/window/PhotoViewForm.h"

#include <QKeyEvent>
#include <QLayout>
#include <QPainter>
#include <QTabBar>
#include <QVBoxLayout>

#include "database/vehicles/GdiCanvas.h"
#include "platform/QtText.h"

QPointer<TPhotoViewForm> PhotoViewForm;

TPhotoViewForm::TPhotoViewForm(QWidget* parent) : QWidget(parent, Qt::Window | Qt::WindowStaysOnTopHint) {
  setObjectName("PhotoViewForm");
  Photo.Inset = false;
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(4, 4, 4, 4);
  layout->setSpacing(0);
  TabControl = new QTabBar(this);
  TabControl->setObjectName("TabControl");
  TabControl->addTab(platform::ToQString("Камера 1"));
  TabControl->addTab(platform::ToQString("Камера 2"));
  TabControl->setFocusPolicy(Qt::NoFocus);
  PhotoPaintBox = new QWidget(this);
  PhotoPaintBox->setObjectName("PhotoPaintBox");
  PhotoPaintBox->setAttribute(Qt::WA_OpaquePaintEvent);
  PhotoPaintBox->installEventFilter(this);
  layout->addWidget(TabControl);
  layout->addWidget(PhotoPaintBox, 1);
  connect(TabControl, &QTabBar::currentChanged, PhotoPaintBox, [this] { PhotoPaintBox->repaint(); });
}

bool TPhotoViewForm::ShowPhotos(TDateTime time, int photo1Id, int photo2Id) {
  Photo.Clear();
  Photo.Load(0, photo1Id);
  Photo.Load(1, photo2Id);
  int slot = 2;
  const QImage* picture = Photo.GetFirstBitmap(slot);
  if (!picture) {
    PhotoPaintBox->update();  // cleared: shows "нет фото" when next painted
    return false;
  }
  setWindowTitle(platform::ToQString("Фото " + FormatDateTime("dd.mm.yyyy hh:nn", time)));
  layout()->activate();  // the paint box's size is known before the first showing too
  const QSize frame = size() - PhotoPaintBox->size();
  resize(picture->size() + frame);
  layout()->activate();
  TabControl->setCurrentIndex(slot);
  show();
  raise();
  PhotoPaintBox->repaint();
  return true;
}

void TPhotoViewForm::keyPressEvent(QKeyEvent* event) {
  switch (event->key()) {
    case Qt::Key_Escape: hide(); return;
    case Qt::Key_Space: TabControl->setCurrentIndex(1 - TabControl->currentIndex()); return;
    default: QWidget::keyPressEvent(event);
  }
}

bool TPhotoViewForm::eventFilter(QObject* watched, QEvent* event) {
  if (watched == PhotoPaintBox && event->type() == QEvent::Paint) {
    QPainter p(PhotoPaintBox);
    p.fillRect(PhotoPaintBox->rect(), palette().button());
    Photo.DrawPhoto(p, TRect::FromQRect(PhotoPaintBox->rect()), TabControl->currentIndex());
    return true;
  }
  return QWidget::eventFilter(watched, event);
}

void ShowPhotoView(TDateTime time, int photo1Id, int photo2Id) {
  if (!PhotoViewForm) PhotoViewForm = new TPhotoViewForm;  // owned by the application: lives to the end
  PhotoViewForm->ShowPhotos(time, photo1Id, photo2Id);
}
