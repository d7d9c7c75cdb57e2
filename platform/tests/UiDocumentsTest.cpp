// Opening a document: a missing file never reaches the opener; an existing one does, under
// its 1251 name; an empty opener restores the desktop's.
#include "platform/UiDocuments.h"

#include <gtest/gtest.h>

#include <vector>

#include "platform/Text1251.h"
#include "platform/tests/TestFolder.h"

namespace {

using platform::TOpenDocumentResult;

TEST(UiDocuments, OnlyAnExistingFileReachesTheOpenerWithItsAnswer) {
  TTestFolder folder;
  const std::string manual = folder.Dir() + platform::FromOsPath("Руководство пользователя.pdf");
  std::vector<std::string> opened;
  TOpenDocumentResult answer = TOpenDocumentResult::Opened;
  const platform::TDocumentOpener old = platform::SetDocumentOpener([&](const std::string& file) {
    opened.push_back(file);
    return answer;
  });
  EXPECT_EQ(platform::OpenDocument(manual), TOpenDocumentResult::NotFound);
  EXPECT_TRUE(opened.empty());
  TTestFolder::Write(platform::OsPath(manual), "%PDF-1.4\n");
  EXPECT_EQ(platform::OpenDocument(manual), TOpenDocumentResult::Opened);
  answer = TOpenDocumentResult::NoProgram;
  EXPECT_EQ(platform::OpenDocument(manual), TOpenDocumentResult::NoProgram);
  EXPECT_EQ(opened, (std::vector<std::string>{manual, manual}));
  EXPECT_TRUE(platform::SetDocumentOpener(old));  // hands back the test's opener
  EXPECT_FALSE(old);                               // the desktop's is in place again
}

}  // namespace
