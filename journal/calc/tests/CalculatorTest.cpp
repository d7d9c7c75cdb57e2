// The calculator: script description, signature, refused scripts with their texts, failing
// calls, and the start-up's choice between "calc.nut" and the built-in script.
#include <gtest/gtest.h>

#include <json/json.h>

#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

using namespace std::string_literals;

#include "core/IniFile.h"
#include "core/Logger.h"
#include "core/MD5.h"
#include "database/tests/TestSupport.h"
#include "journal/calc/Calculator.h"
#include "journal/calc/ScriptSignature.h"
#include "journal/calc/ScriptStartup.h"
#include "platform/Text1251.h"
#include "platform/UiPrompt.h"
#include "resources/CalcBaseResource.h"

namespace {

// The script's GetInfo reports name "test", the date, the given InterfaceVersion and whatever
// norms member is spliced in, and its Calculate returns d.w doubled as TotalWeight. Extra text is
// appended last, so a function defined there can replace Calculate, as the endless-calculation
// test does.
std::string Script(const std::string& version, const std::string& norms, const std::string& extra = "") {
  return "InterfaceVersion <- " + version + "\r\nfunction GetInfo() { return { Name = \"test\", Date = \"2020-01-02\", "
         "InterfaceVersion = InterfaceVersion" + norms + " } }\r\n"
         "function Calculate(d) { return { Calculations = { TotalWeight = d.w * 2 } } }\r\n" + extra;
}
// The second norm has no Code, which Load reads as 0.
const std::string NormsMember = ", Roadnorms = [{ Name = \"a\", Code = 7 }, { Name = \"b\" }]";

// Log lines written while alive, read from a log file of the test's own.
class TLogFile {
 public:
  // Points the global Logger at a file in this object's own temp folder; the destructor clears the
  // name so the logger stops writing into a folder that is being deleted.
  TLogFile() : FPath(FFolder.File("calc")) { Logger.SetFileName(FPath); }
  ~TLogFile() { Logger.SetFileName(""); }
  // The log is read from FPath with ".log" added.
  std::string Text() const { return ReadFileBytes(FPath + ".log"); }
  // The log holds the 1251 text as it is or converted to UTF-8.
  bool Contains(const std::string& text1251) const {
    const std::string text = Text();
    return text.find(text1251) != std::string::npos ||
           text.find(platform::Cp1251ToUtf8(text1251)) != std::string::npos;
  }

 private:
  TTempFolder FFolder;
  std::string FPath;
};

TEST(TCalculatorTest, SignatureCases) {
  const std::string salt(DefaultScriptSalt);
  const std::string body = "\r\nInterfaceVersion <- 4\r\n";
  // A signed text starts with Key <- "digest", where the digest is the hex MD5 of the salt
  // followed by everything after the closing quote, starting with its line break.
  const std::string digest = TMD5Calculator::Hex(salt + body);
  std::string upper = digest;
  // Upper-cased copy of the digest, for the case showing that hex case does not matter.
  for (char& c : upper) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  struct TCase {
    const char* Name;
    std::string Text;
    bool Signed;
  } cases[] = {
      {"valid", "Key <- \"" + digest + "\"" + body, true},
      {"upper-case digits", "Key <- \"" + upper + "\"" + body, true},
      {"tampered body", "Key <- \"" + digest + "\"" + body + " ", false},
      {"wrong digest", "Key <- \"" + std::string(32, '0') + "\"" + body, false},
      {"no key line", body + std::string(60, ' '), false},
      {"41 characters", "Key <- \"" + digest + "\"", false},
      {"zero byte", "Key <- \"" + TMD5Calculator::Hex(salt + "\r\n\0x"s) + "\"\r\n\0x"s, false},
      {"signed by the tool", SignScript(body, salt), true},
      {"re-signed by the tool", SignScript(SignScript(body + "x", salt), salt), true},
      {"other salt", SignScript(body, std::string(41, 's')), false},
  };
  // A single trailing space invalidates the digest. A Key line with no body (the 41-character
  // case) is refused. The zero-byte text is refused even though its digest matches its body.
  // Signing an already signed text with SignScript still verifies.
  for (const TCase& c : cases) EXPECT_EQ(IsScriptSigned(c.Text, salt), c.Signed) << c.Name;
  EXPECT_EQ(SignScript(SignScript(body, salt), salt), SignScript(body, salt)) << "the Key line is replaced";
}

TEST(TCalculatorTest, PostsWithTheirOwnSaltSignWithTheTool) {
  TTempFolder folder;
  // The config gives this post a salt of its own. SIGN_SCRIPT is then run as an external tool with
  // that config to sign calc.nut into signed.nut.
  std::ofstream(folder.Path() / "config.ini", std::ios::binary) << "[config]\r\nScriptSalt=our own post's salt\r\n";
  std::ofstream(folder.Path() / "calc.nut", std::ios::binary) << Script("4", NormsMember);
  const std::string command = std::string("'") + SIGN_SCRIPT + "' --config '" + (folder.Path() / "config.ini").string() +
                              "' '" + (folder.Path() / "calc.nut").string() + "' '" +
                              (folder.Path() / "signed.nut").string() + "'";
  // Every path is wrapped in single quotes for the shell; a non-zero status means the shell or the
  // tool failed.
  ASSERT_EQ(std::system(command.c_str()), 0);
  const TIniFile config(folder.File("config.ini"));
  const std::string salt = ConfiguredScriptSalt(&config);
  EXPECT_EQ(salt, "our own post's salt");
  // Without a config the default salt is used.
  EXPECT_EQ(ConfiguredScriptSalt(nullptr), DefaultScriptSalt);
  const std::string text = ReadFileBytes(folder.Path() / "signed.nut");
  TCalculator own(salt);
  ASSERT_TRUE(own.Load(text));
  EXPECT_TRUE(own.ScriptSigned);
  // A default-constructed calculator still loads the post's script, but does not count it as
  // signed.
  TCalculator project;
  ASSERT_TRUE(project.Load(text));
  EXPECT_FALSE(project.ScriptSigned);
  ASSERT_TRUE(own.Load(std::string(CalcBaseResource())));
  EXPECT_FALSE(own.ScriptSigned) << "the shipped script is signed with the project's salt";
}

TEST(TCalculatorTest, LoadReadsTheDescription) {
  TCalculator calculator;
  const std::string text = Script("4", NormsMember);
  ASSERT_TRUE(calculator.Load(text)) << calculator.ErrorText;
  EXPECT_EQ(calculator.ScriptName, "test");
  EXPECT_EQ(calculator.ScriptDate, "2020-01-02");
  EXPECT_EQ(calculator.InterfaceVersion, 4);
  // ScriptMD5 is the digest of the whole text exactly as loaded.
  EXPECT_EQ(calculator.ScriptMD5, TMD5Calculator::Hex(text));
  EXPECT_EQ(calculator.ScriptText, text);
  // No Key line, so unsigned, which does not make Load fail.
  EXPECT_FALSE(calculator.ScriptSigned);
  ASSERT_EQ(calculator.Roadnorms.size(), 2u);
  EXPECT_EQ(calculator.Roadnorms[0].Name, "a");
  EXPECT_EQ(calculator.Roadnorms[0].Code, 7);
  EXPECT_EQ(calculator.Roadnorms[1].Code, 0);
  EXPECT_TRUE(calculator.ErrorText.empty());
  Json::Value in;
  in["w"] = 2.5;
  Json::Value out;
  ASSERT_TRUE(calculator.Calculate(in, out));
  // The Json input is passed to Calculate as d, so 2.5 doubled gives 5.
  EXPECT_EQ(out["Calculations"]["TotalWeight"].asDouble(), 5.0);
}

TEST(TCalculatorTest, RefusedScriptsAndTheirTexts) {
  struct TCase {
    const char* Name;
    std::string Text;
    std::string Error;
    const char* Log;
  } cases[] = {
      {"no road norms", Script("4", ""), "Скрипт не содержит ни одной дорожной нормы.", nullptr},
      {"version 3", Script("3", NormsMember), "Установлен устаревший скрипт расчёта.", nullptr},
      {"version 5", Script("5", NormsMember),
       "Установленный скрипт расчёта предназначен\nтолько для новой версии программы.", nullptr},
      {"no GetInfo", "x <- 1\r\n", "Произошёл сбой при подготовке скрипта расчёта.",
       "ScriptLoad "},
      {"syntax error", "function (", "Произошёл сбой при подготовке скрипта расчёта.",
       "Сбой компиляции скрипта 'main'"},
      {"endless top level", "while (true) {}", "Произошёл сбой при подготовке скрипта расчёта.",
       "Сбой загрузки скрипта 'main'"},
  };
  // Each case gets a fresh log file and a calculator with a do-nothing callback. Refusals from the
  // description checks set only ErrorText. The three failures that end in the generic preparation
  // message are also checked in the log, by the text in Log. The endless top level is stopped and
  // reported as a load failure instead of hanging.
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Name);
    TLogFile log;
    TCalculator calculator(std::string(DefaultScriptSalt), [](const std::string&) {});
    EXPECT_FALSE(calculator.Load(c.Text));
    EXPECT_EQ(calculator.ErrorText, c.Error);
    if (c.Log) {
      EXPECT_TRUE(log.Contains(c.Log)) << log.Text();
    }
  }
  // The default-constructed calculator writes the missing-GetInfo message to the log too.
  TLogFile log;
  TCalculator calculator;
  calculator.Load("x <- 1\r\n");
  EXPECT_TRUE(log.Contains("Не найдена функция 'GetInfo' скрипта")) << log.Text();
}

TEST(TCalculatorTest, FailedCallIsLoggedAndSticky) {
  TLogFile log;
  TCalculator calculator(std::string(DefaultScriptSalt), [](const std::string&) {});
  ASSERT_TRUE(calculator.Load(Script("4", NormsMember)));
  // out starts as 1 so the check below shows that a failed call leaves it untouched.
  Json::Value out = 1;
  EXPECT_FALSE(calculator.Calculate(Json::Value(Json::objectValue), out));  // d.w is missing
  EXPECT_EQ(out, Json::Value(1));
  // Failed is set by the failed call even though Load had succeeded.
  EXPECT_TRUE(calculator.Failed);
  EXPECT_TRUE(log.Contains("Script call error "));
  Json::Value in;
  in["w"] = 1;
  // A later call with w present succeeds while Failed stays set.
  EXPECT_TRUE(calculator.Calculate(in, out));
  EXPECT_TRUE(calculator.Failed) << "never cleared";
}

TEST(TCalculatorTest, EndlessCalculationEndsAsAFailedCall) {
  TCalculator calculator(std::string(DefaultScriptSalt), [](const std::string&) {});
  // The appended Calculate replaces the one Script defines; its endless loop must end in a failed
  // call for the test to finish at all.
  ASSERT_TRUE(calculator.Load(Script("4", NormsMember) + "function Calculate(d) { while (true) {} }\r\n"));
  Json::Value out;
  EXPECT_FALSE(calculator.Calculate(Json::Value(Json::objectValue), out));
  EXPECT_TRUE(calculator.Failed);
}

TEST(TCalculatorTest, ResetForgetsTheScript) {
  TCalculator calculator;
  ASSERT_TRUE(calculator.Load(Script("4", NormsMember)));
  calculator.Reset();
  // "y <- 1" defines no GetInfo, so this Load fails only if Reset dropped the earlier script's
  // functions.
  EXPECT_FALSE(calculator.Load("y <- 1\r\n")) << "GetInfo of the previous script is gone";
}

// The start-up on a configuration folder with or without "calc.nut".
class TScriptStartupTest : public ::testing::Test {
 protected:
  TScriptStartupTest() {
    // For the test's lifetime every prompt is recorded as "Caption|Text" and answered true. The
    // destructor puts the previous handler back.
    FPrevious = platform::SetPromptHandler([this](const platform::TPromptRequest& r) {
      FBoxes.push_back(r.Caption + "|" + r.Text);
      return true;
    });
  }
  ~TScriptStartupTest() override { platform::SetPromptHandler(FPrevious); }
  void WriteCalcNut(const std::string& text) { std::ofstream(FFolder.Path() / "calc.nut", std::ios::binary) << text; }
  // Takes the built-in script text, the path to the folder's calc.nut (which may not exist) and
  // FIni. FIni receives ScriptMD5 and, as the tests show, keeps HideScriptWarning.
  void Start() { LoadCalculationScript(FCalculator, std::string(CalcBaseResource()), FFolder.File("calc.nut"), FIni); }

  TTempFolder FFolder;
  TIniFile FIni{""};
  TCalculator FCalculator{std::string(DefaultScriptSalt), [](const std::string&) {}};
  std::vector<std::string> FBoxes;
  platform::TPromptHandler FPrevious;
};

TEST_F(TScriptStartupTest, BuiltInScriptWithoutCalcNut) {
  Start();
  EXPECT_EQ(FCalculator.ScriptName, "федеральный");
  EXPECT_TRUE(FCalculator.ScriptSigned);
  EXPECT_TRUE(FBoxes.empty());
  // The MD5 of the script in use is recorded under calc/ScriptMD5.
  EXPECT_EQ(FIni.ReadString("calc", "ScriptMD5", ""), TMD5Calculator::Hex(CalcBaseResource()));
}

TEST_F(TScriptStartupTest, ValidCalcNutReplacesItAndWarnsWhenUnsigned) {
  WriteCalcNut(Script("4", NormsMember));
  FIni.WriteBool("calc", "HideScriptWarning", true);  // set for another script: comes back
  Start();
  EXPECT_EQ(FCalculator.ScriptName, "test");
  ASSERT_EQ(FBoxes.size(), 1u);
  // rfind with position 0 tests that the box begins with the caption and the warning, whatever
  // follows.
  EXPECT_EQ(FBoxes[0].rfind(std::string(CalcScriptCaption) + "|Внимание!\nИспользуется сторонний скрипт расчёта", 0), 0u);
  // No digest was stored before, so loading this script turns HideScriptWarning back off.
  EXPECT_FALSE(FIni.ReadBool("calc", "HideScriptWarning", true));
  FBoxes.clear();
  FIni.WriteBool("calc", "HideScriptWarning", true);  // the options page hides it for this script
  // The stored digest now matches calc.nut, so the flag set again is kept and no box appears.
  Start();
  EXPECT_TRUE(FBoxes.empty());
}

TEST_F(TScriptStartupTest, SignedCalcNutIsNotWarnedAbout) {
  WriteCalcNut(SignScript(Script("4", NormsMember), DefaultScriptSalt));
  Start();
  EXPECT_EQ(FCalculator.ScriptName, "test");
  EXPECT_TRUE(FCalculator.ScriptSigned);
  EXPECT_TRUE(FBoxes.empty());
  std::string tampered = SignScript(Script("4", NormsMember), DefaultScriptSalt);
  // Changing one word after signing leaves the script loadable under its new name, but unsigned.
  // Its new digest differs from the stored one, so the warning returns.
  tampered.replace(tampered.find("test"), 4, "TEST");
  WriteCalcNut(tampered);
  Start();
  EXPECT_EQ(FCalculator.ScriptName, "TEST");
  EXPECT_FALSE(FCalculator.ScriptSigned);
  ASSERT_EQ(FBoxes.size(), 1u) << "a new digest brings the warning";
}

TEST_F(TScriptStartupTest, BrokenCalcNutFallsBackToTheBuiltInScript) {
  // Version 3 is refused. The box names the refusal and the calc.nut path, and the built-in script
  // is loaded instead, while ErrorText keeps the refusal.
  WriteCalcNut(Script("3", NormsMember));
  Start();
  EXPECT_EQ(FCalculator.ScriptName, "федеральный");
  EXPECT_TRUE(FCalculator.ScriptSigned);
  EXPECT_EQ(FCalculator.ErrorText, "Установлен устаревший скрипт расчёта.");
  ASSERT_EQ(FBoxes.size(), 1u);
  EXPECT_EQ(FBoxes[0], std::string(CalcScriptCaption) + "|Установлен устаревший скрипт расчёта.\n(" +
                           FFolder.File("calc.nut") +
                           ")\n\nДля определения допустимых нагрузок и размера вреда\nбудет применяться методика "
                           "расчёта по умолчанию.");
  // The built-in script carries 22 road norms.
  EXPECT_EQ(FCalculator.Roadnorms.size(), 22u);
}

}  // namespace
