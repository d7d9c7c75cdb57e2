// Shared by the journal record tests and the saver process: a weighed vehicle made up in
// memory, and a calculator stand-in that returns a fixed result.
#pragma once

#include <json/json.h>

#include <QImage>

#include "core/DateTime.h"
#include "core/MD5.h"
#include "journal/calc/Calculator.h"
#include "journal/record/Journal.h"
#include "resources/CalcBaseResource.h"

// A picture of one-pixel squares in two colours, neither black nor white (the colours of a
// photo's frame): drawn other than pixel for pixel, it comes out changed.
inline QImage Checkerboard(QSize size) {
  QImage picture(size, QImage::Format_RGB32);
  for (int y = 0; y < size.height(); ++y)
    for (int x = 0; x < size.width(); ++x) picture.setPixel(x, y, (x + y) % 2 ? qRgb(200, 60, 60) : qRgb(60, 200, 200));
  return picture;
}

// The pixels of the picture that differ from those drawn with its top left corner at `at`,
// leaving out a border of `inset` pixels (the frame drawn over it).
inline int PixelsChanged(const QImage& drawn, QPoint at, const QImage& picture, int inset) {
  int changed = 0;
  for (int y = inset; y < picture.height() - inset; ++y)
    for (int x = inset; x < picture.width() - inset; ++x) {
      const QPoint p = at + QPoint(x, y);
      changed += !drawn.rect().contains(p) || (drawn.pixel(p) & 0xFFFFFF) != (picture.pixel(x, y) & 0xFFFFFF);
    }
  return changed;
}

// Returns Result from every Calculate (or fails while Fail is set) and declares road norm 1. It
// stands in for the built-in script (its digest), whose rule says what a record lacks.
class TFixedCalculator : public ICalculator {
 public:
  Json::Value Result;
  Json::Value LastInput;  // of the last Calculate
  bool Fail = false;
  int Calls = 0;
  TFixedCalculator() {
    Roadnorms = {{"norm", 1}};
    ScriptId = 7;
    ScriptMD5 = TMD5Calculator::Hex(CalcBaseResource());
  }
  void Reset() override {}
  bool Load(const std::string&) override { return true; }
  bool Calculate(const Json::Value& in, Json::Value& out) override {
    ++Calls;
    LastInput = in;
    if (Fail) {
      Failed = true;
      return false;
    }
    out = Result;
    return true;
  }
};

// A result for n axles of 8 t each spaced 3.2 m (n - 1 gaps), and, with withPart, one route part
// where axle 2 is over its limit.
inline Json::Value FixedResult(int n, bool withPart) {
  Json::Value calc(Json::objectValue);
  Json::Value spacing(Json::arrayValue), weights(Json::arrayValue);
  for (int i = 0; i < n; ++i) {
    if (i > 0) spacing.append(3.2);
    weights.append(8.0);
  }
  calc["Spacing"] = spacing;
  calc["AxleWeight"] = weights;
  calc["TotalWeight"] = 8.0 * n;
  if (withPart) {
    Json::Value part(Json::objectValue), axles(Json::arrayValue);
    for (int i = 0; i < n; ++i) {
      Json::Value item(Json::objectValue);
      item["Norm"] = 10;
      item["Limit"] = 10;
      if (i == 1) {
        item["Over"] = 1.5;
        item["Tariff"] = 900;
      }
      axles.append(item);
    }
    part["Axles"] = axles;
    Json::Value total(Json::objectValue);
    total["Limit"] = 40;
    part["TotalWeight"] = total;
    part["Cost"] = 1234.5;
    calc["RouteParts"].append(part);
  }
  Json::Value out(Json::objectValue);
  out["Calculations"] = calc;
  return out;
}

// Fills the record as the weighing station does before InsertMeasured.
inline void FillWeighed(TDEJournal& j, int axles, TDateTime stamp, bool photos, int photoSide = 64) {
  j.AxleCount = axles;
  j.TimeStamp = stamp;
  j.VehicleTypeCode = "1-1.T3";
  j.CurrentMeasurement = &j.FirstMeasurement;
  TDEMeasurement& m = j.FirstMeasurement;
  m.Type = 1;
  m.TimeStamp = stamp;
  m.Speed = 12;
  m.TotalError = 150;
  m.Axles.clear();
  for (int i = 0; i < axles; ++i) {
    TAxle a;
    a.Time = stamp;
    a.Weight = 8000 + 100 * i;
    a.Spacing = i == 0 ? 0 : 3200;
    m.Axles.push_back(a);
  }
  m.TotalWeight = 0;
  for (const TAxle& a : m.Axles) m.TotalWeight += a.Weight;
  j.Automobile.RegNumber.SetValue("A123BC77");
  if (photos) {
    QImage picture(photoSide, photoSide, QImage::Format_RGB32);
    for (int y = 0; y < photoSide; ++y)
      for (int x = 0; x < photoSide; ++x) picture.setPixel(x, y, qRgb((x * 7 + y) & 255, (y * 13) & 255, (x ^ y) & 255));
    j.Photos.SetBitmap(0, &picture);
    j.Photos.SetBitmap(1, &picture);
  }
}
