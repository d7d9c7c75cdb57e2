// A photo widget: the first photo of the last vehicle (or of the last one over the violation
// threshold), scaled to fit, with the time it was taken in the top-left corner.
#pragma once

#include "core/DateTime.h"
#include "station/display/BufferedForm.h"
#include "journal/records/Photo.h"

class TPhotoForm : public TBufferedForm {
  Q_OBJECT
 public:
  explicit TPhotoForm(QWidget* parent = nullptr);

  // The picture (none: the missing-photo drawing) and the time it was taken.
  void SetPhoto(const QImage* picture, TDateTime stamp);

  TDateTime Stamp = 0;  // 0: none

 protected:
  void Paint(QImage& bitmap, const QRect& client) override;
  QColor Background() const override { return Qt::black; }

 private:
  TPhoto FPhoto;
};
