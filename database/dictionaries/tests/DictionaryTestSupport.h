// Shared pieces of the dictionary window tests: a copy of the shipped database as the
// default connection, the work area that hosts the pages, and answered prompts.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "database/CppSQLite3DB.h"
#include "database/tests/TestSupport.h"
#include "platform/UiPrompt.h"

class QWidget;
class TWorkForm;

// Types a 1251 text into a widget key by key (Cyrillic too).
void TypeText(QWidget* widget, const std::string& text1251);

class TDictionaryFixture : public ::testing::Test {
 protected:
  void SetUp() override;
  void TearDown() override;

  // Delivers the finish notices of the pages.
  void Deliver();
  int Scalar(const std::string& sql) { return FDb.ExecuteScalar(sql); }
  std::string Text(const std::string& sql);
  std::string FileBytes() const;

  TTempFolder FFolder;
  std::string FFile;
  CppSQLite3DB FDb;
  CppSQLite3DB* FOldDefault = nullptr;
  TWorkForm* FWork = nullptr;
  std::vector<platform::TPromptRequest> FPrompts;  // every box asked, in order
  bool FAnswer = true;                             // the answer to each box
  platform::TPromptHandler FOldPrompt;
};
