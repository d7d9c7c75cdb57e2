// Opens the map editor on a map file, or on a small sample region when none is given, so the
// window can be looked at; with --route the route view on the sample region instead, with a
// route picked for a 40 t vehicle; with --screenshot FILE it saves the screen once the window
// is up and ends.
#include "core/Options.h"
#include "platform/Text1251.h"
#include "platform/UiPrompt.h"
#include "roadmap/Map.h"
#include "roadmap/windows/MapEditForm.h"
#include "roadmap/windows/MapPaintBox.h"
#include "roadmap/windows/MapViewForm.h"
#include "roadmap/windows/Roadnorms.h"

#include <QApplication>
#include <QMouseEvent>
#include <QDir>
#include <QScreen>
#include <QTimer>

#include <cstdio>
#include <string>

namespace {

using namespace RoadMap;

// A region of ten settlements and junctions with federal, regional and local roads, a bridge,
// an overpass and a few restriction signs.
std::string WriteSampleMap() {
  Map map;
  map.Name = "Область (пример)";
  struct { const char* Name; int Type; double X, Y; } nodes[] = {
      {"Северск", 1, 0, 0},        {"Каменка", 3, 220, -60},  {"Ольховка", 4, 420, 10},
      {"Развилка", 5, 180, 160},   {"Заречный", 2, 430, 230}, {"Луговое", 4, 20, 300},
      {"Бор", 4, -180, 120},       {"Мостовая", 3, 650, 120}, {"Яр", 4, 640, -120},
      {"Липки", 4, -160, -150},
  };
  for (const auto& spec : nodes) {
    TNode* node = map.AddNode(spec.X, spec.Y);
    node->Name = spec.Name;
    node->Type = spec.Type;
    node->SaveToXml();
  }
  struct { int A, B, Km, Significance, Pavement, Norm; std::vector<TRoadObject> Objects; } ways[] = {
      {0, 1, 24, 1, 1, 1, {{1, 40, 30}}},
      {1, 2, 21, 1, 1, 1, {}},
      {2, 7, 28, 1, 1, 1, {{4, 25, 0}}},
      {1, 3, 17, 2, 1, 2, {{2, 4.5, 0}}},
      {3, 4, 26, 2, 1, 2, {{5, 8, 0}, {6, 4, 0}}},
      {4, 7, 25, 3, 2, 10, {}},
      {3, 5, 19, 4, 2, 11, {{3, 3.5, 0}}},
      {0, 6, 20, 3, 1, 2, {}},
      {6, 5, 22, 4, 2, 12, {{8, 12, 0}}},
      {2, 8, 24, 5, 2, 0, {{7, 3, 0}}},
      {0, 9, 18, 2, 1, 1, {}},
  };
  for (const auto& spec : ways) {
    TWay* way = map.AddWay(map.Nodes[static_cast<std::size_t>(spec.A)].get(), map.Nodes[static_cast<std::size_t>(spec.B)].get());
    way->Km = spec.Km;
    way->Significance = static_cast<int8_t>(spec.Significance);
    way->Pavement = static_cast<int8_t>(spec.Pavement);
    way->Norm = spec.Norm;
    way->Objects = spec.Objects;
    way->SaveToXml();
  }
  const std::string folder = QDir::tempPath().toStdString() + "/sample-maps/";
  QDir().mkpath(QString::fromStdString(folder));
  const std::string file = folder + "sample-region.rlkmap";
  map.Save(file);
  return file;
}

void ClickNode(TMapViewForm& view, const char* name) {
  for (const auto& node : view.CurrentMap->Nodes) {
    if (node->Name != name) continue;
    const QPointF at = view.ScreenPoint(node->X, node->Y);
    QMouseEvent press(QEvent::MouseButtonPress, at, view.PaintBox->mapToGlobal(at), Qt::LeftButton, Qt::LeftButton,
                      Qt::NoModifier);
    QApplication::sendEvent(view.PaintBox, &press);
  }
}

}  // namespace

int main(int argc, char** argv) {
  QApplication app(argc, argv);
  SetRoadnormProvider([] {
    return std::vector<TRoadnormEntry>{{1, true, "10 тс на ось"}, {2, true, "11,5 тс на ось"}, {10, true, "6 тс на ось"}};
  });
  std::string mapFile;
  std::string screenshot;
  bool route = false;
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    if (arg == "--route") {
      route = true;
    } else if (arg == "--screenshot" && i + 1 < argc) {
      screenshot = argv[++i];
    } else {
      mapFile = arg;
    }
  }
  if (mapFile.empty()) mapFile = WriteSampleMap();
  auto save = [&] {
    QTimer::singleShot(1500, [&] {
      QGuiApplication::primaryScreen()->grabWindow(0).save(QString::fromStdString(screenshot));
      app.quit();
    });
  };
  if (route) {
    IniFile = std::make_unique<TIniFile>(QDir::tempPath().toStdString() + "/sample-rlk.ini");
    IniFile->WriteString("roadmap", "MapsDir", mapFile.substr(0, mapFile.rfind('/') + 1));
    TMapViewForm view;
    view.VehicleParams = {4, 2.5, 12, 40, 9};
    view.resize(1280, 800);
    view.show();
    // The warning about a forbidden way goes to the terminal, so the picture shows the view.
    platform::SetPromptHandler([](const platform::TPromptRequest& request) {
      std::fprintf(stderr, "%s\n", platform::Cp1251ToUtf8(request.Text).c_str());
      return true;
    });
    for (const char* name : {"Северск", "Каменка", "Ольховка", "Мостовая"}) ClickNode(view, name);
    if (screenshot.empty()) return app.exec();
    save();
    return app.exec();
  }
  TMapEditForm editor;
  editor.resize(1280, 800);
  editor.show();
  editor.LoadMapFile(mapFile);
  // The way from Каменка to Развилка is shown in the way panel, with its objects.
  if (editor.EditedMap->Ways.size() > 3) editor.SetCurrentWay(editor.EditedMap->Ways[3].get());
  if (screenshot.empty()) return app.exec();
  save();
  return app.exec();
}
