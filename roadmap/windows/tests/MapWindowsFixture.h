// What the map window tests share: one offscreen application, a temporary program folder with
// its settings file, map files written through the model, and every message box answered.
#pragma once

#include "core/IniFile.h"
#include "core/Options.h"
#include "platform/UiPrompt.h"
#include "roadmap/Map.h"
#include "roadmap/windows/Roadnorms.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QTest>

#include <cstdlib>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

// From and To index the nodes in the order they are given to WriteMap; the defaults give a 10 km
// federal way of pavement 1, norm 1 and seasonal norm 2, with no objects.
struct TWaySpec {
  int From, To;  // node indexes
  int Km = 10;
  int Significance = 1;
  int Pavement = 1;
  int Norm = 1;
  int NormSeason = 2;
  std::vector<RoadMap::TRoadObject> Objects = {};
};

// A node with no jump unless one is named.
struct TNodeSpec {
  const char* Name;
  double X, Y;
  const char* Jump = "";
};

class MapWindowsTest : public ::testing::Test {
 protected:
  // One QApplication serves every test in the binary; argc and argv are static because
  // QApplication keeps references to them for as long as it lives.
  static void SetUpTestSuite() {
    static int argc = 1;
    static char name[] = "roadmap_windows_tests";
    static char* argv[] = {name, nullptr};
    // Made only if none exists yet, and never deleted.
    if (!QApplication::instance()) new QApplication(argc, argv);
  }
  // Each test gets its own temporary program folder with a Map subfolder, and every global the
  // windows read is swapped here after its old value is saved.
  MapWindowsTest() {
    std::string pattern = (std::filesystem::temp_directory_path() / "roadmap-windows-XXXXXX").string();
    // mkdtemp fills in the XXXXXX in the string's own buffer, so the path is read back from
    // pattern.
    if (!mkdtemp(pattern.data())) throw std::runtime_error("mkdtemp failed");
    FFolder = pattern;
    std::filesystem::create_directories(FFolder / "Map");
    FSavedOptions = Options;
    // The program folder ends in a slash.
    Options.ExeDir = FFolder.string() + "/";
    FSavedIni = std::move(IniFile);
    IniFile = std::make_unique<TIniFile>(File("rlk.ini"));
    // Norms 1 and 2 are active and 3 is not; the way panel lists active norms only.
    FSavedRoadnorms = RoadMap::SetRoadnormProvider([] {
      return std::vector<RoadMap::TRoadnormEntry>{{1, true, "Норма 1"}, {2, true, "Норма 2"}, {3, false, "Норма 3"}};
    });
    // Each prompt is recorded and answered with PromptAnswer.
    FSavedPrompt = platform::SetPromptHandler([this](const platform::TPromptRequest& request) {
      Prompts.push_back(request);
      return PromptAnswer;
    });
    // Questions go to the same Prompts list, in call order, and get Answer, Cancel unless a test
    // sets it.
    FSavedAnswer = platform::SetAnswerHandler([this](const platform::TPromptRequest& request) {
      Prompts.push_back(request);
      return Answer;
    });
    // File dialogs take ChosenFiles in turn from the front; once it is empty, each dialog is
    // cancelled.
    FSavedFileDialog = platform::SetFileDialogHandler([this](const platform::TFileDialogRequest& request) {
      FileDialogs.push_back(request);
      std::optional<std::string> chosen;
      if (!ChosenFiles.empty()) {
        chosen = ChosenFiles.front();
        ChosenFiles.erase(ChosenFiles.begin());
      }
      return chosen;
    });
  }
  // Restores everything in reverse order; the error code keeps a failed folder removal from
  // throwing out of the destructor.
  ~MapWindowsTest() override {
    platform::SetFileDialogHandler(FSavedFileDialog);
    platform::SetAnswerHandler(FSavedAnswer);
    platform::SetPromptHandler(FSavedPrompt);
    RoadMap::SetRoadnormProvider(FSavedRoadnorms);
    IniFile = std::move(FSavedIni);
    Options = FSavedOptions;
    std::error_code ignored;
    std::filesystem::remove_all(FFolder, ignored);
  }
  std::string File(const std::string& name) const { return (FFolder / name).string(); }
  std::string MapFile(const std::string& name) const { return (FFolder / "Map" / name).string(); }

  // Writes a map file into the maps folder.
  void WriteMap(const std::string& file, const std::string& name, const std::vector<TNodeSpec>& nodes,
                const std::vector<TWaySpec>& ways) {
    // Nodes are made in the given order, so the index a way gives picks the node in that position.
    RoadMap::Map map;
    map.Name = name;
    std::vector<RoadMap::TNode*> made;
    for (const TNodeSpec& spec : nodes) {
      RoadMap::TNode* node = map.AddNode(spec.X, spec.Y);
      node->Name = spec.Name;
      node->Jump = spec.Jump;
      // Saved to the element after its fields are set, so the written file carries them.
      node->SaveToXml();
      made.push_back(node);
    }
    for (const TWaySpec& spec : ways) {
      RoadMap::TWay* way = map.AddWay(made[static_cast<std::size_t>(spec.From)], made[static_cast<std::size_t>(spec.To)]);
      way->Km = spec.Km;
      way->Significance = static_cast<int8_t>(spec.Significance);
      way->Pavement = static_cast<int8_t>(spec.Pavement);
      way->Norm = spec.Norm;
      way->NormSeason = spec.NormSeason;
      way->Objects = spec.Objects;
      // Saved after the objects are set, so they reach the element too.
      way->SaveToXml();
    }
    // An ASSERT here stops only this helper; the calling test goes on with whatever was written.
    ASSERT_TRUE(map.Save(MapFile(file))) << map.LastError();
  }

  std::vector<platform::TPromptRequest> Prompts;
  bool PromptAnswer = true;
  platform::TPromptAnswer Answer = platform::TPromptAnswer::Cancel;
  std::vector<platform::TFileDialogRequest> FileDialogs;
  std::vector<std::optional<std::string>> ChosenFiles;  // the file dialogs' answers in turn; then cancel

 private:
  std::filesystem::path FFolder;
  TRLKOptions FSavedOptions;
  std::unique_ptr<TIniFile> FSavedIni;
  RoadMap::TRoadnormProvider FSavedRoadnorms;
  platform::TPromptHandler FSavedPrompt;
  platform::TAnswerHandler FSavedAnswer;
  platform::TFileDialogHandler FSavedFileDialog;
};
