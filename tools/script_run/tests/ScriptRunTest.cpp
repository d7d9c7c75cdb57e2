// script_run as people use it: the program is started as a process on script files written by
// the test, and its exit code, standard output and standard error are checked byte for byte.
#include <gtest/gtest.h>

#include "platform/tests/TestFolder.h"

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

// Declared here so that posix_spawn can hand the test's own environment to the program.
extern char** environ;

namespace fs = std::filesystem;

namespace {

struct TRun {
  // Stays at -1 when the program could not be started, since Run then returns before waiting.
  int ExitCode = -1;
  std::string Out, Err;
};

// Reads the whole file as raw bytes. A file that cannot be opened reads as an empty string.
std::string ReadAll(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

class TScriptRunTest : public ::testing::Test {
protected:
  void SetUp() override {
    FFolder = MakeTestFolder("script_run_test");
  }
  // Removes the per-test folder with all scripts and captured output, so no test sees another's
  // files.
  void TearDown() override { fs::remove_all(FFolder); }

  fs::path WriteScript(const std::string& name, const std::string& text) {
    fs::path path = FFolder / name;
    // Binary mode keeps the script's bytes as given, so CR LF line ends reach the program
    // unchanged.
    std::ofstream(path, std::ios::binary) << text;
    return path;
  }

  // Runs the program with the arguments; its standard streams go to files of the folder.
  TRun Run(std::vector<std::string> args) {
    // The program path is both the file posix_spawn starts and argv[0]; posix_spawn does no PATH
    // search.
    args.insert(args.begin(), SCRIPT_RUN_PROGRAM);
    std::vector<char*> argv;
    // The pointers point into args, so args must not change until posix_spawn has run.
    for (auto& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    fs::path out = FFolder / "stdout", err = FFolder / "stderr";
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    // O_TRUNC empties the capture files on every call, so a loop of Runs never reads a previous
    // run's output.
    posix_spawn_file_actions_addopen(&actions, 1, out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    posix_spawn_file_actions_addopen(&actions, 2, err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    pid_t pid = -1;
    TRun r;
    int spawned = posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    EXPECT_EQ(spawned, 0);
    // After a failed spawn nothing is waited for: the result keeps ExitCode -1 and empty Out and
    // Err.
    if (spawned != 0) return r;
    int status = 0;
    waitpid(pid, &status, 0);
    // A run ended by a signal maps to 128 plus its number, so SIGKILL (9) gives 137 and never
    // looks like 0, 1 or 2.
    r.ExitCode = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    r.Out = ReadAll(out);
    r.Err = ReadAll(err);
    return r;
  }

  TRun RunText(const std::string& text, std::vector<std::string> options = {}) {
    // The script path goes last, after any options such as "--steps N".
    options.push_back(WriteScript("calc.nut", text).string());
    return Run(options);
  }

  fs::path FFolder;
};

}  // namespace

TEST_F(TScriptRunTest, PrintGoesToStandardOutputUnchanged) {
  // 1251 bytes, a CR LF script and no added line ends: the output is exactly what print was given.
  TRun r = RunText("local s = \"\xC2\xE5\xF1\"\r\nprint(s + \" \" + sqrt(16) + \" \" + floor(PI))\r\nprint(\"\\n\")\r\n");
  // sqrt(16) prints as 4 and floor(PI) as 3. The only line end in the output comes from
  // print("\n").
  EXPECT_EQ(r.ExitCode, 0);
  EXPECT_EQ(r.Out, "\xC2\xE5\xF1 4 3\n");
  EXPECT_EQ(r.Err, "");
}

TEST_F(TScriptRunTest, UncaughtErrorIsReportedWithTheCallStack) {
  struct {
    const char* Name;
    std::string Script;
    std::string Out, Err;
  } cases[] = {
      {"missing index in a function",
       "print(\"before\")\nfunction F(t) {\n  return t.missing\n}\nF({})\n", "before",
       "\nAN ERROR HAS OCCURRED [the index 'missing' does not exist]\n\nCALLSTACK\n"
       "*FUNCTION [F()] CALC line [3]\n*FUNCTION [main()] CALC line [5]\n"},
      {"thrown value", "throw 42\n", "", "\nAN ERROR HAS OCCURRED [42]\n\nCALLSTACK\n*FUNCTION [main()] CALC line [1]\n"},
      {"compile error", "local a = 1\nlocal b = )\n", "", "CALC line = (2) column = (11) : error expression expected, found ')'\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Name);
    fs::path path = WriteScript("calc.nut", c.Script);
    TRun r = Run({path.string()});
    std::string err = c.Err;
    // The program names the script by the path it was given, so each CALC placeholder becomes that
    // path before comparing.
    for (size_t at; (at = err.find("CALC")) != std::string::npos;) err.replace(at, 4, path.string());
    // Script errors, whether at compile time or at run time, give exit code 1; bad command lines
    // give 2 (see BadCommandLines).
    EXPECT_EQ(r.ExitCode, 1);
    EXPECT_EQ(r.Out, c.Out);
    EXPECT_EQ(r.Err, err);
  }
}

TEST_F(TScriptRunTest, CaughtErrorsAndErrorOutput) {
  // A caught error leaves standard error alone; error() is the script's own writing to it.
  TRun r = RunText("try { throw \"x\" } catch (e) { print(\"caught \" + e) }\nerror(\"note\")\n");
  EXPECT_EQ(r.ExitCode, 0);
  EXPECT_EQ(r.Out, "caught x");
  EXPECT_EQ(r.Err, "note");
}

TEST_F(TScriptRunTest, StepBudgetOption) {
  const std::string loop = "local n = 0\nfor (local i = 0; i < 2000; i++) n++\nprint(n)\n";
  // 2000 loop iterations need more than 1000 steps, so the run stops with the limit error and
  // never prints.
  TRun small = RunText(loop, {"--steps", "1000"});
  EXPECT_EQ(small.ExitCode, 1);
  EXPECT_NE(small.Err.find("AN ERROR HAS OCCURRED [script step limit exceeded]"), std::string::npos) << small.Err;
  // 100000 steps is enough for the same loop, which then prints its count.
  TRun enough = RunText(loop, {"--steps", "100000"});
  EXPECT_EQ(enough.ExitCode, 0);
  EXPECT_EQ(enough.Out, "2000");
  // The default is the engine's budget: an endless loop ends with the limit error.
  TRun endless = RunText("while (true) {}");
  EXPECT_EQ(endless.ExitCode, 1);
  EXPECT_NE(endless.Err.find("script step limit exceeded"), std::string::npos);
}

TEST_F(TScriptRunTest, BadCommandLines) {
  // A valid script, so each failure below comes only from the arguments.
  std::string script = WriteScript("ok.nut", "print(1)").string();
  struct {
    const char* Name;
    std::vector<std::string> Args;
    const char* Error;
  } cases[] = {
      {"no file", {}, "no script file given"},
      {"missing file", {(FFolder / "none.nut").string()}, "cannot read"},
      {"steps without a number", {script, "--steps"}, "--steps needs a number"},
      {"steps not a number", {"--steps", "many", script}, "not a positive step count"},
      {"steps zero", {"--steps", "0", script}, "not a positive step count"},
      {"unknown option", {"-x", script}, "unknown option -x"},
      {"two files", {script, script}, "only one script file"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Name);
    TRun r = Run(c.Args);
    EXPECT_EQ(r.ExitCode, 2);
    EXPECT_EQ(r.Out, "");
    // A substring check, because messages such as "cannot read" also hold the file path.
    EXPECT_NE(r.Err.find(c.Error), std::string::npos) << r.Err;
  }
}
