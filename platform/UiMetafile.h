// Windows metafile pictures (EMF and WMF) painted through QPainter: a paint device whose engine
// writes the records a chart needs (pens, brushes, fonts, rectangles, polygons, polylines,
// text). Gradients fill with their first colour, clipping and pictures are left out.
#pragma once

#include <QByteArray>
#include <QPaintDevice>
#include <QSize>

#include <memory>

namespace platform {

enum class TMetafileFormat { Emf, Wmf };

class TMetafileEngine;

class TMetafileDevice : public QPaintDevice {
 public:
  // A picture of the size in pixels of a 96 dpi screen; one logical unit is one pixel.
  TMetafileDevice(TMetafileFormat format, QSize sizePx);
  ~TMetafileDevice() override;
  TMetafileDevice(const TMetafileDevice&) = delete;
  TMetafileDevice& operator=(const TMetafileDevice&) = delete;

  QPaintEngine* paintEngine() const override;
  // The file's bytes once painting has ended (empty before).
  QByteArray Bytes() const;

 protected:
  int metric(PaintDeviceMetric metric) const override;

 private:
  QSize FSize;
  std::unique_ptr<TMetafileEngine> FEngine;
};

}  // namespace platform
