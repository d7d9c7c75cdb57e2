// EMF and WMF pictures painted through QPainter, read back by an independent record reader
// (python3) and, for WMF, rendered by libwmf's wmf2svg.
#include "platform/UiMetafile.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QPainter>
#include <QPainterPath>

#include <string>
#include <vector>

#include "platform/QtText.h"
#include "platform/Text1251.h"
#include "platform/tests/RunCommand.h"
#include "platform/tests/TestFolder.h"

namespace {

using platform::TMetafileDevice;
using platform::TMetafileFormat;

void EnsureGuiApp() {  // a QApplication, as the other tests of this program make
  static int argc = 1;
  static char name[] = "platform_tests";
  static char* argv[] = {name, nullptr};
  if (!QCoreApplication::instance()) new QApplication(argc, argv);
}

// A picture with each primitive a chart draws: filled and framed rectangles, a line, a
// polygon, a filled path, a text and a text turned upwards.
QByteArray PaintSample(TMetafileFormat format) {
  EnsureGuiApp();
  TMetafileDevice device(format, QSize(400, 300));
  QPainter p(&device);
  p.setPen(QPen(Qt::black, 1));
  p.setBrush(QColor(0, 255, 0));
  p.drawRect(QRect(50, 100, 40, 150));
  p.drawRect(QRect(100, 60, 40, 190));
  p.drawLine(QPoint(40, 250), QPoint(380, 250));
  p.drawPolyline(QPolygon({QPoint(10, 10), QPoint(20, 30), QPoint(30, 10)}));
  QPainterPath path;
  path.addEllipse(QRectF(300, 20, 60, 40));
  p.fillPath(path, QColor(255, 0, 0));
  QFont font("Arial");
  font.setPixelSize(16);
  font.setBold(true);
  p.setFont(font);
  p.drawText(QPointF(60, 40), platform::ToQString("Проба 123"));
  p.translate(20, 200);
  p.rotate(-90);
  p.drawText(QPointF(0, 0), platform::ToQString("количество ТС"));
  p.end();
  return device.Bytes();
}

std::string Save(const TTestFolder& folder, const std::string& name, const QByteArray& bytes) {
  const std::string path = folder / name;
  TTestFolder::Write(path, std::string(bytes.constData(), std::size_t(bytes.size())));
  return path;
}

std::string Utf8(const std::string& text1251) { return platform::Cp1251ToUtf8(text1251); }

std::string Read(const std::string& path) { return RunCommand("/usr/bin/python3 " METAFILE_READER " '" + path + "' 2>&1"); }

}  // namespace

TEST(MetafileTest, RecordsOfEachFormatReadBackWithTheirTextsAndShapes) {
  struct Case {
    TMetafileFormat Format;
    const char* File;
    const char* Expected[7];
  } cases[] = {
      {TMetafileFormat::Emf, "sample.emf",
       {"format emf", "count RECTANGLE 2", "count POLYLINE16 2", "count POLYPOLYGON16 1", "count EXTTEXTOUTW 2",
        "text Проба 123", "font Arial -16 900"}},
      {TMetafileFormat::Wmf, "sample.wmf",
       {"format wmf", "count RECTANGLE 2", "count POLYLINE 2", "count POLYPOLYGON 1", "count EXTTEXTOUT 2",
        "text Проба 123", "font Arial -16 900"}},
  };
  TTestFolder folder;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.File);
    const std::string out = Read(Save(folder, c.File, PaintSample(c.Format)));
    EXPECT_EQ(out.find("error"), std::string::npos) << out;
    // The reader prints UTF-8; the expectations are 1251 like every text of the program.
    for (const char* line : c.Expected) EXPECT_NE(out.find(Utf8(line) + "\n"), std::string::npos) << Utf8(line) << "\n" << out;
    EXPECT_NE(out.find(Utf8("text количество ТС\n")), std::string::npos) << out;
  }
}

// The lines of the reader's output that start with the prefix, in order.
std::vector<std::string> LinesOf(const std::string& out, const std::string& prefix) {
  std::vector<std::string> lines;
  for (std::size_t at = 0; at < out.size();) {
    const std::size_t end = out.find('\n', at);
    const std::string line = out.substr(at, end == std::string::npos ? std::string::npos : end - at);
    if (line.rfind(prefix, 0) == 0) lines.push_back(line);
    if (end == std::string::npos) break;
    at = end + 1;
  }
  return lines;
}

TEST(MetafileTest, BothFormatsPlaceShapesAndTextsAlike) {
  TTestFolder folder;
  const std::string emf = Read(Save(folder, "sample.emf", PaintSample(TMetafileFormat::Emf)));
  const std::string wmf = Read(Save(folder, "sample.wmf", PaintSample(TMetafileFormat::Wmf)));
  const std::vector<std::string> rects = LinesOf(emf, "rect ");
  EXPECT_EQ(rects, (std::vector<std::string>{"rect 50 100 90 250", "rect 100 60 140 250"}));
  EXPECT_EQ(LinesOf(wmf, "rect "), rects);
  const std::vector<std::string> places = LinesOf(emf, "at ");
  EXPECT_EQ(places, (std::vector<std::string>{"at 60 40", "at 20 200"}));  // the turned text starts at its origin
  EXPECT_EQ(LinesOf(wmf, "at "), places);
}

TEST(MetafileTest, WmfRendersThroughLibwmf) {
  TTestFolder folder;
  const std::string wmf = Save(folder, "sample.wmf", PaintSample(TMetafileFormat::Wmf));
  const std::string svg = folder / "sample.svg";
  const std::string log = RunCommand("wmf2svg -o '" + svg + "' '" + wmf + "' 2>&1; echo exit=$?");
  EXPECT_NE(log.find("exit=0"), std::string::npos) << log;
  const std::string picture = TTestFolder::Read(svg);
  EXPECT_NE(picture.find("<svg"), std::string::npos) << picture.substr(0, 400);
  // The two green bars, in the colour they were painted.
  EXPECT_NE(picture.find("fill:lime"), std::string::npos) << picture.substr(0, 2000);
  EXPECT_NE(picture.find("<polyline"), std::string::npos);
  EXPECT_NE(picture.find("<text"), std::string::npos);
}

TEST(MetafileTest, DamagedFilesAreRefusedByTheReader) {
  TTestFolder folder;
  QByteArray emf = PaintSample(TMetafileFormat::Emf);
  emf.chop(20);  // no EOF, and fewer bytes than the header says
  QByteArray wmf = PaintSample(TMetafileFormat::Wmf);
  wmf[20] = char(wmf[20] ^ 0x5A);  // placeable checksum
  EXPECT_NE(Read(Save(folder, "cut.emf", emf)).find("error"), std::string::npos);
  EXPECT_NE(Read(Save(folder, "bad.wmf", wmf)).find("error placeable header checksum"), std::string::npos);
}
