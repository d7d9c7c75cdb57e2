// The built libraries as the main program uses them: copied into a temporary program folder, loaded
// with dlopen, called through their exported names. libftdi1 is the stand-in linked into this test.
#include "devices/CamRouter.h"
#include "devices/Svetofor.h"
#include "tools/ftdi_standin/FtdiStandIn.h"
#include "devices/tests/TempFolder.h"
#include "platform/Text1251.h"

#include <dlfcn.h>
#include <unistd.h>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>

using ::testing::ElementsAre;
using ::testing::IsEmpty;
using V = std::vector<std::string>;

namespace {

const V LumoOpen = {"find 0000:0000",        "open USB Serial LUMO Port", "baud 416667",
                    "line bits 8 stop 0 parity 0", "flow 0",              "dtr 1 rts 1", "dtr 0"};
const V SwitchOpen = {"find 0000:0000",        "open USB Video Switch", "baud 416667",
                      "line bits 8 stop 0 parity 0", "flow 0",          "dtr 1 rts 1", "dtr 0"};

V Join(std::initializer_list<V> parts) {
  V all;
  for (const V& part : parts) all.insert(all.end(), part.begin(), part.end());
  return all;
}

// One built library copied into a fresh program folder and loaded from there.
class TLoadedLibrary {
 public:
  explicit TLoadedLibrary(const char* builtPath) {
    std::filesystem::path built(builtPath);
    FPath = FFolder.Path() + "/" + built.filename().string();
    std::filesystem::copy_file(built, FPath);
    FHandle = dlopen(FPath.c_str(), RTLD_NOW | RTLD_LOCAL);
  }
  ~TLoadedLibrary() { Unload(); }

  void* Handle() const { return FHandle; }
  template <typename F>
  F Export(const char* name) const {
    return reinterpret_cast<F>(dlsym(FHandle, name));
  }
  void Unload() {
    if (FHandle) dlclose(FHandle);
    FHandle = nullptr;
  }

 private:
  TTempFolder FFolder;
  std::string FPath;
  void* FHandle = nullptr;
};

// This process's lines in the log beside the test program, without their time and ids.
V OwnHostLogLines() {
  std::filesystem::path program = std::filesystem::read_symlink("/proc/self/exe");
  std::ifstream file(program.replace_extension(".log"), std::ios::binary);
  std::stringstream content;
  content << file.rdbuf();
  char ids[32];
  std::snprintf(ids, sizeof ids, " %03x\\", static_cast<unsigned>(getpid()));
  V lines;
  std::string text = platform::Utf8ToCp1251(content.str());  // the log is UTF-8
  for (size_t start = 0, end; (end = text.find("\r\n", start)) != std::string::npos; start = end + 2) {
    std::string line = text.substr(start, end - start);
    size_t gap = line.find("  ");
    if (line.find(ids) == 12 && gap != std::string::npos) lines.push_back(line.substr(gap + 2));
  }
  return lines;
}

TEST(SvetoforLibrary, LoadOpensTheLightAndTheExportSetsAndAsks) {
  ftdi_standin::Plug({"USB Video Switch", "USB Serial LUMO Port"});
  ftdi_standin::TakeCalls();
  TLoadedLibrary library(SVETOFOR_LIBRARY_PATH);
  ASSERT_TRUE(library.Handle()) << dlerror();
  EXPECT_EQ(ftdi_standin::TakeCalls(), LumoOpen);

  auto setState = library.Export<TSvetoforSetStateFunc>(SvetoforSetStateExport);
  ASSERT_TRUE(setState);
  EXPECT_EQ(setState(1), 1);
  EXPECT_THAT(ftdi_standin::TakeCalls(), ElementsAre("dtr 1", "poll", "write 10 (time-outs 100/50 ms)"));
  EXPECT_EQ(setState(-1), 1);
  EXPECT_EQ(setState(7), 1);
  EXPECT_THAT(ftdi_standin::TakeCalls(), IsEmpty());
  EXPECT_EQ(setState(3), 3);
  EXPECT_EQ(setState(0), 0);
  EXPECT_THAT(ftdi_standin::TakeCalls(), ElementsAre("poll", "write 40 (time-outs 100/50 ms)", "poll",
                                                     "write 00 (time-outs 100/50 ms)"));
  library.Unload();
  EXPECT_THAT(ftdi_standin::TakeCalls(), ElementsAre("close"));
}

TEST(SvetoforLibrary, WithoutTheLumoAdapterTheExportAnswersOffAndRetriesEachCall) {
  for (V plugged : {V{}, V{"USB Video Switch"}}) {
    SCOPED_TRACE(plugged.size());
    ftdi_standin::Plug(plugged);
    ftdi_standin::TakeCalls();
    TLoadedLibrary library(SVETOFOR_LIBRARY_PATH);
    ASSERT_TRUE(library.Handle()) << dlerror();
    auto setState = library.Export<TSvetoforSetStateFunc>(SvetoforSetStateExport);
    ASSERT_TRUE(setState);
    EXPECT_EQ(setState(3), 0);
    EXPECT_EQ(setState(1), 0);
    EXPECT_EQ(ftdi_standin::TakeCalls(), V(7, "find 0000:0000"));  // at load, then three per call
    library.Unload();
    EXPECT_THAT(ftdi_standin::TakeCalls(), IsEmpty());
  }
}

TEST(SvetoforLibrary, WriteErrorsGoToTheHostProgramsLog) {
  ftdi_standin::Plug({"USB Serial LUMO Port"});
  TLoadedLibrary library(SVETOFOR_LIBRARY_PATH);
  auto setState = library.Export<TSvetoforSetStateFunc>(SvetoforSetStateExport);
  ASSERT_TRUE(setState);
  ftdi_standin::TakeCalls();
  ftdi_standin::FailPolls(1);
  size_t nEarlierLines = OwnHostLogLines().size();
  EXPECT_EQ(setState(1), 1);
  EXPECT_THAT(ftdi_standin::TakeCalls(),
              ElementsAre("dtr 1", "poll", "flush", "poll", "write 10 (time-outs 100/50 ms)"));
  V lines = OwnHostLogLines();
  ASSERT_GE(lines.size(), nEarlierLines);
  EXPECT_THAT(V(lines.begin() + nEarlierLines, lines.end()), ElementsAre("Ошибка GetCommModemStatus"));
}

TEST(SvetoforLibrary, ExportsOnlyItsEntry) {
  TLoadedLibrary library(SVETOFOR_LIBRARY_PATH);
  ASSERT_TRUE(library.Handle()) << dlerror();
  EXPECT_TRUE(dlsym(library.Handle(), "_SvetoforSetState"));
  EXPECT_FALSE(dlsym(library.Handle(), "SvetoforSetState"));
  EXPECT_FALSE(dlsym(library.Handle(), "_ZN7devices13TTrafficLight8SetStateEi"));
}

TEST(CamRouterLibrary, FactoryMakesAnOpenSwitchOnChannelZeroThatTheCallerDeletes) {
  ftdi_standin::Plug({"USB Serial LUMO Port", "USB Video Switch"});
  ftdi_standin::TakeCalls();
  TLoadedLibrary library(CAMROUTER_LIBRARY_PATH);
  ASSERT_TRUE(library.Handle()) << dlerror();
  EXPECT_THAT(ftdi_standin::TakeCalls(), IsEmpty());  // loading alone opens nothing
  auto create = library.Export<TCreateCamRouterFunc>(CreateCamRouterExport);
  ASSERT_TRUE(create);

  TCamRouter* router = create();
  ASSERT_TRUE(router);
  EXPECT_TRUE(router->IsOpen());
  EXPECT_EQ(router->GetChannel(), 0);
  EXPECT_EQ(ftdi_standin::TakeCalls(), Join({SwitchOpen, {"dtr 1", "rts 0"}}));
  EXPECT_TRUE(router->SetChannel(1));
  EXPECT_TRUE(router->SetChannel(2));
  EXPECT_TRUE(router->SetChannel(5));
  EXPECT_EQ(router->GetChannel(), 5);
  EXPECT_THAT(ftdi_standin::TakeCalls(), ElementsAre("dtr 1", "rts 1", "dtr 0", "rts 1", "dtr 0", "rts 0"));
  delete router;
  EXPECT_THAT(ftdi_standin::TakeCalls(), ElementsAre("close"));
}

TEST(CamRouterLibrary, WithoutTheSwitchAdapterTheObjectIsClosed) {
  for (V plugged : {V{}, V{"USB Serial LUMO Port"}}) {
    SCOPED_TRACE(plugged.size());
    ftdi_standin::Plug(plugged);
    ftdi_standin::TakeCalls();
    TLoadedLibrary library(CAMROUTER_LIBRARY_PATH);
    auto create = library.Export<TCreateCamRouterFunc>(CreateCamRouterExport);
    ASSERT_TRUE(create);
    std::unique_ptr<TCamRouter> router(create());
    ASSERT_TRUE(router);
    EXPECT_FALSE(router->IsOpen());
    EXPECT_FALSE(router->SetChannel(1));
    EXPECT_EQ(router->GetChannel(), 0);
    EXPECT_EQ(ftdi_standin::TakeCalls(), V(7, "find 0000:0000"));  // open + channel 0, then 3 tries
    router.reset();
  }
}

TEST(CamRouterLibrary, ExportsOnlyItsEntry) {
  TLoadedLibrary library(CAMROUTER_LIBRARY_PATH);
  ASSERT_TRUE(library.Handle()) << dlerror();
  EXPECT_TRUE(dlsym(library.Handle(), "_CreateCamRouter"));
  EXPECT_FALSE(dlsym(library.Handle(), "CreateCamRouter"));
  EXPECT_FALSE(dlsym(library.Handle(), "_ZN7devices5TFTD24OpenEPKc"));
}

}  // namespace
