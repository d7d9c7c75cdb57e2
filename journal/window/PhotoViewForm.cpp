// The photo view: tabs "Камера 1" and "Камера 2" over a paint box; Space switches the tab,
// Escape hides the window. It opens at the photo's own size, centred on the screen, and no larger
// than the screen holds.
#include "journal/window/PhotoViewForm.h"

#include <QApplication>
#include <QKeyEvent>
#include <QScreen>
#include <QTimer>
#include <QWindow>

#include <algorithm>
#include <cmath>
#include <QLayout>
#include <QPainter>
#include <QTabBar>
#include <QVBoxLayout>

#include "core/shell/WindowPlace.h"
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
  // Its own size is one pixel of the photo to one of the screen: on a screen scaled by 1.5 the
  // photo took as many units as it has pixels, and was drawn half as large again, smeared.
  const qreal ratio = devicePixelRatioF();
  const QSize own(static_cast<int>(std::ceil(picture->width() / ratio)), static_cast<int>(std::ceil(picture->height() / ratio)));
  FitAndCentre(own);
  TabControl->setCurrentIndex(slot);
  show();
  raise();
  FitWhenFramed(own);
  PhotoPaintBox->repaint();
  return true;
}

void TPhotoViewForm::FitAndCentre(QSize picture) {
  // A camera's photo (1920 x 1080, say) is larger than the screen: the window, its title bar
  // included, keeps to the screen's free area, the photo scaled down with its proportions kept.
  const QSize frame = size() - PhotoPaintBox->size();
  const QScreen* screen = QGuiApplication::primaryScreen();
  if (const QWidget* active = QApplication::activeWindow(); active && active->screen()) screen = active->screen();
  if (!screen) return;
  const QRect available = screen->availableGeometry();
  // The window manager's title bar and borders: known once it has framed the window, else a guess.
  const QSize framed = frameGeometry().size() - size();
  const QSize decoration = framed.isEmpty() && !isVisible() ? QSize(2 * 4, 4 + 32) : framed;
  const QSize room = available.size() - frame - decoration;
  QSize shown = picture;
  if (shown.width() > room.width() || shown.height() > room.height()) shown.scale(room, Qt::KeepAspectRatio);
  resize(shown + frame);
  layout()->activate();
  QRect outer(QPoint(), size() + decoration);
  outer.moveCenter(available.center());
  outer.moveLeft(std::max(available.left(), outer.left()));
  outer.moveTop(std::max(available.top(), outer.top()));
  move(outer.topLeft());  // the place of the frame's top left corner
}

void TPhotoViewForm::FitWhenFramed(QSize picture) {
  // Once shown and framed (at once without a window manager), fitted again with its real frame;
  // a later photo takes the place of one still waiting.
  FPicture = picture;
  WhenFramed(*this, [this] { FitAndCentre(FPicture); });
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
