// The run-time module loader against a real library copied into a temporary program folder.
#include "platform/Module.h"
#include "platform/tests/TestFolder.h"

#include <gtest/gtest.h>

#include <filesystem>

TEST(Module, FileNamesFollowTheLibraryRule) {
  struct {
    const char* given;
    const char* expected;
  } cases[] = {
      {"OCR.dll", "libOCR.so"},          {"svetofor.DLL", "libsvetofor.so"},
      {"PROCBUS.DLL", "libPROCBUS.so"},  {"libCamRouter.so", "libCamRouter.so"},
      {"RossiPotok6", "libRossiPotok6.so"},
  };
  for (const auto& c : cases) EXPECT_EQ(platform::ModuleFileName(c.given), c.expected) << c.given;
}

TEST(Module, LoadsFromTheFolderAndFindsExports) {
  TTestFolder folder;
  std::filesystem::copy_file(MODULE_SAMPLE_PATH, folder / "libSample.so");
  std::string error;
  auto module = platform::TModule::Open(folder.Dir(), "Sample.dll", &error);
  ASSERT_NE(module, nullptr) << error;
  EXPECT_EQ(module->Path(), folder / "libSample.so");
  auto* twice = module->Function<int(int)>("_Twice");
  ASSERT_NE(twice, nullptr);
  EXPECT_EQ(twice(21), 42);
  EXPECT_EQ(module->Symbol("_Missing"), nullptr);
}

TEST(Module, MissingOrRelativeLibrariesAreRefusedWithAReason) {
  TTestFolder folder;
  std::string error;
  EXPECT_EQ(platform::TModule::Open(folder.Dir(), "Sample.dll", &error), nullptr);
  EXPECT_NE(error.find("libSample.so"), std::string::npos) << error;

  TTestFolder::Write(folder / "libBroken.so", "not a library");
  error.clear();
  EXPECT_EQ(platform::TModule::Open(folder.Path().string(), "Broken.dll", &error), nullptr);
  EXPECT_FALSE(error.empty());

  // A bare name would go through the search path: refused before dlopen sees it.
  error.clear();
  EXPECT_EQ(platform::TModule::OpenPath("libc.so.6", &error), nullptr);
  EXPECT_NE(error.find("absolute"), std::string::npos) << error;
}
