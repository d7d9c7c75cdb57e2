// Shared pieces of the main program's tests: the application, a temporary program folder with
// the initial database and an installed configuration, and the message boxes of a run.
#pragma once

#include <QSize>
#include <QTemporaryDir>

#include <string>
#include <vector>

#include "rlk/main/CoreServices.h"
#include "platform/UiPrompt.h"

// Makes the application once. Offscreen, its screen is a 1920 x 1080 one unless UseScreen named
// another before.
void EnsureMainApp();
// The screen (its pixels) and the scale of the application EnsureMainApp makes; false when the
// application was made already with another (the test needs a process of its own, as ctest runs it).
bool UseScreen(QSize size, qreal scale = 1);
// Two screens side by side, the primary one on the left, at a scale of 1; false as above.
bool UseTwoScreens(QSize primary, QSize right);

// A program folder of its own for one test.
class TProgramFolder {
 public:
  // interfaceVersion: [config] interface_version of "config.ini" (none when empty).
  explicit TProgramFolder(const std::string& interfaceVersion = "1", const std::string& minVersion = "");
  // The folder, ending in '/'.
  std::string Dir() const { return FDir.path().toStdString() + "/"; }
  std::string Read(const std::string& name) const;
  void Write(const std::string& name, const std::string& text) const;
  // Runs one SQL statement on the journal file and returns the first column of the first row.
  std::string Query(const std::string& sql) const;
  // A journal file that holds nothing but its schema version.
  void MakeJournalOfVersion(int version) const;

 private:
  QTemporaryDir FDir;
};

// Records every message box (all answered OK / Yes) and every file dialog (cancelled) while
// alive.
class TPromptLog {
 public:
  TPromptLog();
  ~TPromptLog();
  std::vector<platform::TPromptRequest> Boxes;
  bool Contains(const std::string& text) const;  // a box whose text is this (1251)
  std::string Texts() const;                    // all texts, for failure output

 private:
  platform::TPromptHandler FOldPrompt;
  platform::TFileDialogHandler FOldFile;
  platform::TAnswerHandler FOldAnswer;
};

// The program's services with a calculator that counts the loads of the built-in script.
TCoreServices CountingServices(int& builtinLoads);
