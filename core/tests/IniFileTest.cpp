// The ini class: parsing, lookup without regard to case, order, typed values and the file
// form, checked also with python's configparser.
#include "core/IniFile.h"
#include "platform/tests/RunCommand.h"
#include "platform/tests/TestFolder.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

namespace {

TIniFile FromText(const std::string& text) {
  TIniFile ini("/nonexistent/none.ini");
  ini.SetText(text);
  return ini;
}

TEST(IniFile, ParseTable) {
  struct Case { const char* text; const char* section; const char* key; const char* expected; } cases[] = {
      {"[config]\r\npath=/opt/rlk\r\n", "CONFIG", "PATH", "/opt/rlk"},
      {"[config]\npath=/opt/rlk\n", "Config", "Path", "/opt/rlk"},  // LF only
      {"[config]\r\nx = a=b \r\n", "config", "x", "a=b"},           // '=' in a value, blanks
      {"\r\n\r\n[s]\r\n\r\nk=v\r\n\r\n", "s", "k", "v"},
      {"[s]\r\n;k=comment\r\nk=v\r\n", "s", "k", "v"},
      {"[s]\r\nk=first\r\nK=second\r\n", "s", "k", "first"},
      {"[config]\r\na=1\r\n[other]\r\nb=2\r\n[Config]\r\nc=3\r\n", "CONFIG", "c", "3"},
      {"k=before any section\r\n[s]\r\n", "", "k", "<none>"},
      {"[ spaced ]\r\nk=v", "spaced", "k", "v"},  // no line break at the end
      {"[s]\r\nno equals sign\r\nk=\r\n", "s", "k", ""},
      {"[Настройки]\r\nИмя=Иванов\r\n", "НАСТРОЙКИ", "имя", "Иванов"},
      {"[Desktops/default/Journal]\r\nTop=10\r\n", "desktops/DEFAULT/journal", "top", "10"},
      {"[param] ; weighing\r\nCOM=3\r\n", "param", "COM", "3"},  // a note after the header
      {"[param\r\nCOM=4\r\n", "PARAM", "com", "4"},               // a header left open
      {"; hand-made\r\n[s]\r\n  k  =  v  \r\n", "s", "k", "v"},
  };
  for (const Case& c : cases) {
    const TIniFile ini = FromText(c.text);
    EXPECT_EQ(ini.ReadString(c.section, c.key, "<none>"), c.expected) << c.text;
  }
}

TEST(IniFile, MergedSectionsKeepFirstNameAndOrder) {
  TIniFile ini = FromText("[config]\r\na=1\r\n[other]\r\nb=2\r\n[Config]\r\nc=3\r\n");
  EXPECT_EQ(ini.ReadSections(), (std::vector<std::string>{"config", "other"}));
  EXPECT_EQ(ini.ReadSection("CONFIG"), (std::vector<std::string>{"a", "c"}));
  EXPECT_EQ(ini.ToText(), "[config]\r\na=1\r\n[other]\r\nb=2\r\n[Config]\r\nc=3\r\n");  // as read
  ini.WriteString("CONFIG", "d", "4");  // after the last key of the section
  ini.WriteString("config", "A", "5");  // in place, in the first block
  EXPECT_EQ(ini.ToText(), "[config]\r\na=5\r\n[other]\r\nb=2\r\n[Config]\r\nc=3\r\nd=4\r\n");
}

TEST(IniFile, WritesReplaceInPlaceAndAppend) {
  TIniFile ini = FromText("[B]\r\nx=1\r\ny=2\r\n[A]\r\nz=3\r\n");
  ini.WriteString("b", "X", "10");      // replaced in place, the stored name kept
  ini.WriteInteger("b", "w", -4);       // appended to its section
  ini.WriteBool("new", "flag", true);   // new section at the end
  ini.WriteBool("new", "off", false);
  ini.WriteFloat("new", "f", 2.5);
  EXPECT_EQ(ini.ToText(), "[B]\r\nx=10\r\ny=2\r\nw=-4\r\n[A]\r\nz=3\r\n[new]\r\nflag=1\r\noff=0\r\nf=2.5\r\n");
}

// The settings files are edited by hand: a write changes the lines of its keys only.
TEST(IniFile, LinesNotWrittenStayAsTheyWere) {
  const std::string text =
      "; post settings, edited by hand\r\n"
      "orphan=before any section\r\n"
      "[param] ; weighing\r\n"
      "  COM = 3   \r\n"
      "Sleep=10\r\n"
      "; the double-hit keys follow\r\n"
      "\r\n"
      "[ports]\r\n"
      "7=/dev/ttyUSB0\r\n";
  TIniFile ini = FromText(text);
  EXPECT_EQ(ini.ToText(), text);
  EXPECT_EQ(ini.ReadString("", "orphan", "<none>"), "<none>");  // kept, but in no section
  ini.WriteInteger("PARAM", "com", 4);
  ini.WriteBool("param", "DoubleAxle", true);   // after the last key, before the comment
  ini.WriteInteger("debug", "level", 2);        // a new section at the end
  ini.DeleteKey("ports", "9");                  // not there: nothing changes
  EXPECT_EQ(ini.ToText(),
            "; post settings, edited by hand\r\n"
            "orphan=before any section\r\n"
            "[param] ; weighing\r\n"
            "COM=4\r\n"
            "Sleep=10\r\n"
            "DoubleAxle=1\r\n"
            "; the double-hit keys follow\r\n"
            "\r\n"
            "[ports]\r\n"
            "7=/dev/ttyUSB0\r\n"
            "[debug]\r\n"
            "level=2\r\n");
  EXPECT_EQ(ini.ReadSectionValues("PORTS"), (std::vector<std::pair<std::string, std::string>>{{"7", "/dev/ttyUSB0"}}));
  ini.EraseSection("Param");
  ini.DeleteKey("debug", "LEVEL");
  EXPECT_EQ(ini.ToText(),
            "; post settings, edited by hand\r\norphan=before any section\r\n[ports]\r\n7=/dev/ttyUSB0\r\n"
            "[debug]\r\n");
  EXPECT_EQ(ini.ReadSections(), (std::vector<std::string>{"ports", "debug"}));
}

TEST(IniFile, ARepeatedKeyIsListedOnceWithItsFirstValue) {
  const TIniFile ini = FromText("[ports]\r\n7=/dev/a\r\nCom=1\r\n[PORTS]\r\ncom=2\r\n7=/dev/b\r\n8=/dev/c\r\n");
  using Values = std::vector<std::pair<std::string, std::string>>;
  EXPECT_EQ(ini.ReadSectionValues("ports"), (Values{{"7", "/dev/a"}, {"Com", "1"}, {"8", "/dev/c"}}));
  EXPECT_EQ(ini.ReadSection("Ports"), (std::vector<std::string>{"7", "Com", "8"}));
}

TEST(IniFile, LineBreaksInValuesCannotAddKeys) {
  TIniFile ini = FromText("");
  ini.WriteString("s", "k", "a\r\n[evil]\r\nx=1");
  const TIniFile back = FromText(ini.ToText());
  EXPECT_FALSE(back.SectionExists("evil"));
  EXPECT_EQ(back.ReadString("s", "k", ""), "a  [evil]  x=1");
}

TEST(IniFile, TypedReads) {
  const TIniFile ini = FromText(
      "[n]\r\nint=42\r\nneg=-7\r\nbad=12abc\r\nempty=\r\nbig=99999999999\r\nzero=0\r\n"
      "two=2\r\ntext=true\r\nreal=1.25\r\ncomma=1,25\r\nexp=1e3\r\nhex=0x10\r\nHEX2=0XfF\r\n"
      "prefix=0x\r\nhexbad=0x1g\r\nhexsign=0x-5\r\nhexbig=0x100000000\r\n");
  struct Case { const char* key; int asInt; bool asBool; double asFloat; } cases[] = {
      {"int", 42, true, 42},      {"neg", -7, true, -7},      {"bad", -1, true, -1},
      {"empty", -1, true, -1},    {"big", -1, true, 99999999999.0},
      {"zero", 0, false, 0},      {"two", 2, true, 2},        {"text", -1, true, -1},
      {"real", -1, true, 1.25},   {"comma", -1, true, -1},    {"exp", -1, true, 1000},
      {"missing", -1, true, -1},
      // hexadecimal as written by hand into the scales server's file
      {"hex", 16, true, 16},       {"hex2", 255, true, 255},   {"prefix", -1, true, -1},
      {"hexbad", -1, true, -1},   {"hexsign", -1, true, -1},  {"hexbig", -1, true, 4294967296.0},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(ini.ReadInteger("N", c.key, -1), c.asInt) << c.key;
    EXPECT_EQ(ini.ReadBool("N", c.key, true), c.asBool) << c.key;
    EXPECT_DOUBLE_EQ(ini.ReadFloat("N", c.key, -1), c.asFloat) << c.key;
  }
  EXPECT_FALSE(ini.ReadBool("n", "text", false));  // not a number: the default
}

// A line that sets nothing though it looks meant to, and a number that is not one, are each said
// once with the line's number in the file; sound lines, comments and blanks say nothing.
TEST(IniFile, ABrokenLineIsSaidOnceWithItsLineNumber) {
  TIniFile ini = FromText(
      "; a note\r\nstray before any section\r\n[MainForm]\r\nWidth=abc\r\nHeight=600\r\n\r\n[Calc\r\n"
      "Width 1024\r\n=5\r\nRatio=1,5\r\n[Debug]\r\nLogLevel=2\r\n");
  std::vector<std::string> said;
  ini.SetProblemHandler([&](const std::string& text) { said.push_back(text); });
  EXPECT_EQ(said, (std::vector<std::string>{
                      "строка 2: строка до первого раздела не относится ни к одному разделу: \"stray before any section\"",
                      "строка 7: заголовок раздела без закрывающей скобки ']': \"[Calc\"",
                      "строка 8: строка без '=' не задаёт ключ: \"Width 1024\"",
                      "строка 9: ключ без имени: \"=5\""}));
  said.clear();
  for (int i = 0; i < 3; ++i) {   // read again and again, as a window reads its place
    EXPECT_EQ(ini.ReadInteger("MainForm", "Width", 1024), 1024);
    EXPECT_EQ(ini.ReadInteger("MainForm", "Height", 480), 600);
    EXPECT_EQ(ini.ReadBool("MainForm", "Width", true), true);
    EXPECT_DOUBLE_EQ(ini.ReadFloat("Calc", "Ratio", 2.5), 2.5);
    EXPECT_EQ(ini.ReadInteger("Debug", "LogLevel", 0), 2);
  }
  EXPECT_EQ(said, (std::vector<std::string>{
                      "строка 4: значение \"abc\" ключа Width раздела [MainForm] не число, действует 1024",
                      "строка 10: значение \"1,5\" ключа Ratio раздела [Calc] не число, действует 2.5"}));
  // a value the program wrote itself is its own, never a typo of the operator's
  said.clear();
  ini.WriteString("new", "Size", "wide");
  EXPECT_EQ(ini.ReadInteger("new", "Size", 1), 1);
  EXPECT_TRUE(said.empty());
  // a text read anew is said anew, the same line numbers included
  ini.SetText("[MainForm]\r\n[Calc\r\nWidth=abc\r\n");
  EXPECT_EQ(ini.ReadInteger("Calc", "Width", 800), 800);
  EXPECT_EQ(said, (std::vector<std::string>{
                      "строка 2: заголовок раздела без закрывающей скобки ']': \"[Calc\"",
                      "строка 3: значение \"abc\" ключа Width раздела [Calc] не число, действует 800"}));
}

TEST(IniFile, ExistsEraseDelete) {
  TIniFile ini = FromText("[a]\r\nk=\r\n[b]\r\nm=1\r\n[A]\r\nj=2\r\n");
  EXPECT_TRUE(ini.ValueExists("A", "K"));  // an empty value exists
  EXPECT_FALSE(ini.ValueExists("a", "m"));
  EXPECT_FALSE(ini.ValueExists("c", "k"));
  ini.DeleteKey("a", "J");
  EXPECT_EQ(ini.ReadSection("a"), std::vector<std::string>{"k"});
  ini.EraseSection("B");
  EXPECT_EQ(ini.ReadSections(), std::vector<std::string>{"a"});
  EXPECT_FALSE(ini.SectionExists("b"));
}

TEST(IniFile, FileRoundTripKeepsBytes) {
  TTestFolder dir;
  const std::string text = "[Recv]\r\nTMVName=ППВК \"Север\" №1\r\nbyte=\x98\xFF\r\n";
  TTestFolder::Write(dir / "a.ini", text);
  TIniFile ini(dir / "a.ini");
  EXPECT_EQ(ini.ReadString("recv", "tmvname", ""), "ППВК \"Север\" №1");
  TIniFile copy(dir / "b.ini");
  EXPECT_EQ(copy.ReadSections().size(), 0u);  // missing file: empty
  copy.SetText(ini.ToText());
  ASSERT_TRUE(copy.UpdateFile());
  EXPECT_EQ(TTestFolder::Read(dir / "b.ini"), text);
  TIniFile nowhere(dir / "missing/c.ini");
  nowhere.WriteString("s", "k", "v");
  EXPECT_FALSE(nowhere.UpdateFile());
}

// Opening a settings file takes away what others may do with it; a file that holds passwords
// becomes the user's alone. The file is read all the same.
TEST(IniFile, OpeningTakesOthersAccessAway) {
  TTestFolder dir;
  struct Case {
    const char* Name;
    unsigned Mode;
    bool Private;
    unsigned After;
  } cases[] = {{"plain.ini", 0666, false, 0660}, {"group.ini", 0640, false, 0640},
               {"cameras.ini", 0644, true, 0600}, {"own.ini", 0600, true, 0600}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Name);
    const std::string path = dir / c.Name;
    TTestFolder::Write(path, "[s]\r\nk=v\r\n");
    ASSERT_EQ(::chmod(path.c_str(), c.Mode), 0);
    TIniFile ini(path);
    if (c.Private) ini.MakePrivate();
    EXPECT_EQ(ini.ReadString("s", "k", ""), "v");
    struct stat st {};
    ASSERT_EQ(::stat(path.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, c.After);
  }
}

TEST(IniFile, ConfigParserReadsOurFile) {
  TTestFolder dir;
  TIniFile ini(dir / "out.ini");
  ini.WriteString("config", "path", "/opt/rlk/Config/");
  ini.WriteInteger("param", "VehicleDistance", 10);
  ini.WriteString("Recv", "TMVName", "<Наименование ППВК>");
  ini.WriteString("Desktops/default/Journal", "Top", "12");
  ini.WriteString("CONFIG", "Voice", "1");
  ASSERT_TRUE(ini.UpdateFile());
  const std::string command =
      "PYTHONIOENCODING=cp1251 python3 -c \"import configparser,sys\n"
      "c = configparser.ConfigParser(interpolation=None, strict=False)\n"
      "c.optionxform = str\n"
      "c.read(sys.argv[1], encoding='cp1251')\n"
      "for s in c.sections():\n"
      "  for k, v in c.items(s): print(s + '|' + k + '|' + v)\n\" " + dir / "out.ini";
  EXPECT_EQ(RunCommand(command),
            "config|path|/opt/rlk/Config/\n"
            "config|Voice|1\n"
            "param|VehicleDistance|10\n"
            "Recv|TMVName|<Наименование ППВК>\n"
            "Desktops/default/Journal|Top|12\n");
}

}  // namespace
