// Truck scripts: what a trainer's lines become on the scales line (speeds and spacings to T1
// and T2, close trucks, single axles, heavy and slow axles, rounds), and how bad lines are told.
#include "tools/scales_sim/TrafficScript.h"
#include "tools/scales_sim/CrossingBoard.h"
#include "platform/Text1251.h"

#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

using namespace pelosim;

namespace {

// One expected event: "view 3000 #1", "axle 5060 6500 65535 60", "end 5570".
std::vector<std::string> Describe(const TTrafficRound& round) {
  // Turns a round's events into short strings so a whole round compares in one EXPECT_EQ; a view
  // event names its truck by Number, reached through the event's Truck index into round.Trucks.
  std::vector<std::string> out;
  for (const TTrafficEvent& e : round.Events) {
    switch (e.Kind) {
      case TTrafficEventKind::InView:
        out.push_back("view " + std::to_string(e.AtMs) + " #" + std::to_string(round.Trucks[e.Truck].Number));
        break;
      case TTrafficEventKind::Axle:
        out.push_back("axle " + std::to_string(e.AtMs) + " " + std::to_string(e.WeightKg) + " " + std::to_string(e.T1) +
                      " " + std::to_string(e.T2));
        EXPECT_EQ(e.Flags, 1) << "every axle rolls forward";
        break;
      case TTrafficEventKind::End: out.push_back("end " + std::to_string(e.AtMs)); break;
    }
  }
  return out;
}

// A fresh TTrafficState makes this the first round of the script, with truck numbers from 1 and
// nothing carried over from a round before.
TTrafficRound RollFirst(const std::string& text) {
  TTrafficState state;
  return RollRound(ParseTrafficScript(text), state);
}

// 36 km/h is 10 mm/ms: on the 600 mm platform an axle stays 60 ms, 3.6 m take 360 ms.
TEST(TrafficExpansion, SpeedsSpacingsAndGapsBecomeTheLineTimes) {
  // T1 of an axle is the time since the axle event before it, across trucks too: 5420 - 5060 = 360
  // for a 3.6 m spacing, 6620 - 5420 = 1200 for a 12 m gap; the first axle has none and shows
  // 65535. T2 is the time on the 600 mm platform. The first axle reaches the platform at the
  // start, 5000 ms for start 5, and the truck is in view 2000 ms earlier; start 1 shows view 0.
  struct Case {
    const char* Name;
    // A gap in metres between two speeds is timed at their mean: 10 m at (36 + 72) / 2 = 54 km/h,
    // 15 mm/ms, gives 667 ms.
    const char* Script;
    // End follows the last axle's event by the time for 1500 mm: 150 ms at 36 km/h, 180 at 30,
    // 1080 at 5, 5400 at 1; when the next truck's first axle comes sooner, as in the 1 m case,
    // there is no end between them.
    std::vector<std::string> Events;
  } cases[] = {
      {"one two-axle truck", "start 5\nА123ВС77 T11 6500 9800 3.6 36km/h\n",
       {"view 3000 #1", "axle 5060 6500 65535 60", "axle 5420 9800 360 60", "end 5570"}},
      {"three axles: each spacing to its own axle", "start 5\nА123ВС77 T12 6500 9800 9700 3.6 1.35 36km/h\n",
       {"view 3000 #1", "axle 5060 6500 65535 60", "axle 5420 9800 360 60", "axle 5555 9700 135 60", "end 5705"}},
      {"a gap in metres at one speed", "start 5\nА123ВС77 T11 6500 9800 3.6 36km/h 12m\nВ456ОР50 T1 3000 36km/h\n",
       {"view 3000 #1", "axle 5060 6500 65535 60", "axle 5420 9800 360 60", "end 5570", "view 6500 #2",
        "axle 6620 3000 1200 60", "end 6770"}},
      {"close trucks: no end between them, the next in view at once", "start 5\nА123ВС77 T11 6500 9800 3.6 36km/h 1m\nВ456ОР50 T1 3000 36km/h\n",
       {"view 3000 #1", "axle 5060 6500 65535 60", "axle 5420 9800 360 60", "view 5460 #2", "axle 5520 3000 100 60",
        "end 5670"}},
      {"a gap in seconds", "start 5\nА123ВС77 T1 6500 36km/h 3s\nВ456ОР50 T1 3000 36km/h\n",
       {"view 3000 #1", "axle 5060 6500 65535 60", "end 5210", "view 6500 #2", "axle 8060 3000 3000 60", "end 8210"}},
      {"two speeds: the gap over their mean", "start 5\nА123ВС77 T1 6500 36km/h 10m\nВ456ОР50 T1 3000 72km/h\n",
       {"view 3000 #1", "axle 5060 6500 65535 60", "end 5210", "view 5697 #2", "axle 5727 3000 667 30", "end 5802"}},
      {"heavy and slow: 5 km/h, the largest load", "start 1\nА123ВС77 T1 65535 5km/h\n",
       {"view 0 #1", "axle 1432 65535 65535 432", "end 2512"}},
      {"a slow long spacing saturates T1", "start 1\nА123ВС77 T11 1000 1000 30 1km/h\n",
       {"view 0 #1", "axle 3160 1000 65535 2160", "axle 111160 1000 65535 2160", "end 116560"}},
      {"the script's defaults: 30 km/h, 20 s", "А123ВС77 T1 5000\nВ456ОР50 T1 5000\n",
       {"view 3000 #1", "axle 5072 5000 65535 72", "end 5252", "view 23000 #2", "axle 25072 5000 20000 72", "end 25252"}},
  };
  // At 1 km/h a 30 m spacing takes 108000 ms, more than T1 holds, so T1 stays 65535 while the
  // event time still moves the full 108000; at 5 km/h T2 is 600 / 1.389 = 432 ms.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Name);
    EXPECT_EQ(Describe(RollFirst(c.Script)), c.Events);
  }
}

// The type code alone sets the axle count and, when the line gives no spacings, a default for each
// pair: T11 has one 3800 mm spacing, T12 and T102 have 3800 then 1350, and both five-axle codes
// get four. Spacings given in metres replace them in whole millimetres, 1.31 m as 1310.
TEST(TrafficExpansion, TypeCodesGiveTheirAxlesAndDefaultSpacings) {
  struct Case {
    const char* Line;
    std::vector<int> Spacings;
  } cases[] = {
      {"А123ВС77 T1 5000", {}},
      {"А123ВС77 T11 5000 8000", {3800}},
      {"А123ВС77 T12 5000 8000 8000", {3800, 1350}},
      {"А123ВС77 S11H3 6000 9000 7000 7000 7000", {3800, 5000, 1350, 1350}},
      {"А123ВС77 T12P11 6000 8000 8000 7000 7000", {3800, 1350, 5000, 3800}},
      {"А123ВС77 T102 5000 8000 8000", {3800, 1350}},
      {"А123ВС77 S11H3 6000 9000 7000 7000 7000 3.6 5.2 1.3 1.31", {3600, 5200, 1300, 1310}},
  };
  for (const Case& c : cases) {
    const TTrafficRound round = RollFirst(c.Line);
    ASSERT_EQ(round.Trucks.size(), 1u) << c.Line;
    EXPECT_EQ(round.Trucks[0].SpacingsMm, c.Spacings) << c.Line;
    // One load per axle, so there is always one load more than spacings.
    EXPECT_EQ(round.Trucks[0].LoadsKg.size(), c.Spacings.size() + 1) << c.Line;
  }
}

// Plate1251 holds one code page 1251 byte per character, and the literals here compare as such
// bytes, so a drawn plate is 8 bytes and find can look up a single byte.
TEST(TrafficExpansion, PlatesAreWrittenInCyrillicAndPlaceholdersDrawnFromTheSeed) {
  EXPECT_EQ(RollFirst("a123bc77 T1 5000").Trucks[0].Plate1251, "А123ВС77") << "Latin look-alikes";
  EXPECT_EQ(RollFirst("х555ам78 T1 5000").Trucks[0].Plate1251, "Х555АМ78") << "lower-case Cyrillic";
  // Each * is drawn as a plate letter and each ? as a digit, here positions 0, 4, 5 and 1, 2, 3,
  // while 77 stays as written; the same seed draws the same plate and seed 6 another.
  const std::string a = RollFirst("seed 5\n*???**77 T1 5000").Trucks[0].Plate1251;
  const std::string b = RollFirst("seed 5\n*???**77 T1 5000").Trucks[0].Plate1251;
  const std::string other = RollFirst("seed 6\n*???**77 T1 5000").Trucks[0].Plate1251;
  EXPECT_EQ(a, b) << "the same seed draws the same plate";
  EXPECT_NE(a, other);
  ASSERT_EQ(a.size(), 8u);
  const std::string letters = "АВЕКМНОРСТУХ";
  for (size_t i : {0u, 4u, 5u}) EXPECT_NE(letters.find(a[i]), std::string::npos) << a;
  for (size_t i : {1u, 2u, 3u}) EXPECT_TRUE(a[i] >= '0' && a[i] <= '9') << a;
  EXPECT_EQ(a.substr(6), "77");
}

// Both rounds share one TTrafficState, which carries the truck numbers, the draws that give new
// plates and the last truck's pending end into the second round.
TEST(TrafficExpansion, RoundsContinueTheChainAndVariationStaysWithinItsBounds) {
  const TTrafficScript script = ParseTrafficScript("repeat 2\nseed 9\nvary 10\nstart 5\n"
                                                   "*???**77 T12 6000 9000 9000 36km/h 12m\nВ456ОР50 T11 5000 8000 36km/h 3s\n");
  TTrafficState state;
  const TTrafficRound first = RollRound(script, state);
  const TTrafficRound second = RollRound(script, state);
  ASSERT_EQ(second.Trucks.size(), 2u);
  // The first round used numbers 1 and 2, so the second round starts at 3.
  EXPECT_EQ(second.Trucks[0].Number, 3);
  EXPECT_NE(first.Trucks[0].Plate1251, second.Trucks[0].Plate1251) << "each round draws again";
  EXPECT_NE(first.Events.back().Kind, TTrafficEventKind::End) << "the last truck's end waits for the next round";
  ASSERT_EQ(second.Events[0].Kind, TTrafficEventKind::End) << "and comes in it, before the next truck";
  // Truck -1 marks an event that belongs to no truck of this round.
  EXPECT_EQ(second.Events[0].Truck, -1);
  EXPECT_EQ(second.Events.back().Kind, TTrafficEventKind::End) << "the traffic ends with an end";
  const TTrafficEvent* firstAxle = nullptr;
  for (const TTrafficEvent& e : second.Events)
    if (e.Kind == TTrafficEventKind::Axle && !firstAxle) firstAxle = &e;
  ASSERT_TRUE(firstAxle);
  // vary 10 lets the 3 s gap move by up to 10 %, so T1 lies within 2700..3300.
  EXPECT_NEAR(firstAxle->T1, 3000, 300) << "the gap of the round before's last truck, varied";
  EXPECT_GT(firstAxle->AtMs, first.Events.back().AtMs);
  for (const TTrafficRound* round : {&first, &second})
    for (const TRolledTruck& t : round->Trucks) {
      // The 3-load truck comes from the T12 line and the other from the T11 line; loads stay
      // multiples of 10 kg within 10 % of their base plus 5 kg, and speeds within 10 % of 36 km/h.
      const std::vector<int>& base = t.LoadsKg.size() == 3 ? std::vector<int>{6000, 9000, 9000} : std::vector<int>{5000, 8000};
      for (size_t i = 0; i < base.size(); ++i) {
        EXPECT_EQ(t.LoadsKg[i] % 10, 0);
        EXPECT_NEAR(t.LoadsKg[i], base[i], base[i] / 10 + 5);
      }
      EXPECT_NEAR(t.SpeedKmh, 36, 3.6);
    }
  // Times never go back, across the boundary between rounds too.
  int64_t last = 0;
  for (const TTrafficRound* round : {&first, &second})
    for (const TTrafficEvent& e : round->Events) {
      EXPECT_GE(e.AtMs, last) << "events come in time order";
      last = e.AtMs;
    }
}

// Each event becomes an "at" line, axles with load, T1, T2 and flags, after a comment line per
// truck with its view time, number, plate in UTF-8, type and speed to one decimal.
TEST(TrafficExpansion, TheLowLevelLinesAreTheOnesTheOldFormatReads) {
  const std::string text = FormatLowLevel(RollFirst("start 5\nА123ВС77 T11 6500 9800 3.6 36km/h\n"));
  EXPECT_EQ(text,
            "# at 3000 truck 1 \xD0\x90" "123\xD0\x92\xD0\xA1" "77 T11 36.0 km/h\n"
            "at 5060 axle 6500 65535 60 1\nat 5420 axle 9800 360 60 1\nat 5570 end\n");
}

TEST(TrafficScriptErrors, ABadLineIsNamedWithWhatIsWrong) {
  struct Case {
    const char* Script;
    const char* Message;
  } cases[] = {
      {"# comment\n\nА123ВС77 T12 6500 9800\n", "line 3: type T12 has 3 axles but 2 whole loads in kg follow it"},
      {"А123ВС77 T12 6500 9800 9700 3.6\n", "line 1: 3 axles need 2 spacings in metres, not 1"},
      {"А123ВС77 T11 6500 9800 40\n", "line 1: axle spacing (m) \"40\" is outside 0.5..30"},
      {"А123ВС77 T11 6500 9800 40kmh\n", "line 1: \"40kmh\" is neither a speed (40km/h) nor a gap (20s, 12m)"},
      {"А123ВС77 T11 6500 9800 40km/h 50km/h\n", "line 1: a second speed \"50km/h\""},
      {"А123ВС77 T11 6500 70000\n", "line 1: axle load (kg) \"70000\" is outside 0..65535"},
      {"А123ВС77 T11 6500 9800.5\n", "line 1: type T11 has 2 axles but 1 whole loads in kg follow it"},
      {"Ф123ВС77 T1 6500\n", "line 1: plate \"Ф123ВС77\" holds a character that plates do not have"},
      {"А123ВС77 T0 6500\n", "line 1: type code \"T0\" gives 0 axles; a truck has 1 to 9"},
      {"А123ВС77 T55 1 2 3 4 5 6 7 8 9 10\n", "line 1: type code \"T55\" gives 10 axles; a truck has 1 to 9"},
      {"А123ВС77 Т1 6500\n", "line 1: type code \"Т1\" is not letters and digits"},
      {"А123ВС77\n", "line 1: a truck needs its plate, its type code and one load per axle"},
      {"platform 6,0\nА123ВС77 T1 1\n", "line 1: platform width \"6,0\" is not a number of millimetres"},
      {"gap 20\n", "line 1: gap \"20\" needs its unit: s (seconds) or m (metres)"},
      {"speed 0\n", "line 1: speed \"0\" is outside 1..150"},
      {"vary 60\n", "line 1: vary \"60\" is outside 0..50"},
      {"repeat\n", "line 1: \"repeat\" takes one value"},
      {"# nothing but comments\n", "line 0: the script has no truck"},
  };
  // 9800.5 is not a whole load, so the T11 line counts one load; the Т1 code starts with a
  // Cyrillic letter and is refused as not letters and digits.
  for (const Case& c : cases) {
    try {
      ParseTrafficScript(c.Script);
      ADD_FAILURE() << "accepted: " << c.Script;
    } catch (const TTrafficError& e) {
      EXPECT_EQ(platform::Utf8ToCp1251(e.what()), c.Message) << c.Script;   // the message is UTF-8
    }
  }
}

// Code page 1251 bytes and UTF-8 bytes of the same plate give the same Plate1251.
TEST(TrafficScriptErrors, AScriptInCodePage1251ReadsAsInUtf8) {
  const std::string line1251 = "\xC0\x31\x32\x33\xC2\xD1\x37\x37 T1 5000";   // А123ВС77
  EXPECT_EQ(ParseTrafficScript(line1251).Trucks[0].Plate1251, "А123ВС77");
  EXPECT_EQ(ParseTrafficScript("\xD0\x90\x31\x32\x33\xD0\x92\xD0\xA1\x37\x37 T1 5000").Trucks[0].Plate1251, "А123ВС77");
}

// FormatCrossing and ParseCrossing must round-trip; dropping any one of the eight keyed lines
// makes ParseCrossing give nullopt rather than part of a truck.
TEST(CrossingFile, ReadsBackWhatWasWrittenAndRefusesHalfATruck) {
  const TCrossing c{12, "А123ВС77", "T12", 40.5, 1000, 3000, 4200, {6500, 9800, 9700}, {3600, 1350}};
  EXPECT_EQ(ParseCrossing(FormatCrossing(c)), c);
  std::string text = FormatCrossing(c);
  for (const char* key : {"number ", "plate ", "type ", "speed_kmh ", "in_view_ms ", "arrive_ms ", "leave_ms ", "loads "}) {
    // A later key's line starts one past the newline before it; "number" has none before it, so
    // its line starts at 0.
    const size_t at = text.find(std::string("\n") + key) + 1;   // "number" is the first line
    const size_t from = std::string(key) == "number " ? 0 : at;
    // Cuts out the key's line with its newline.
    const std::string without = text.substr(0, from) + text.substr(text.find('\n', from) + 1);
    EXPECT_EQ(ParseCrossing(without), std::nullopt) << "without " << key;
  }
  // Everything from spacings_mm on becomes one spacing, which three loads cannot have, so the
  // crossing is refused.
  std::string wrongSpacings = text.substr(0, text.find("spacings_mm")) + "spacings_mm 3600\n";
  EXPECT_EQ(ParseCrossing(wrongSpacings), std::nullopt);
  std::string crlf;
  // Every newline becomes CR LF and the parse must still equal the original.
  for (char ch : text) crlf += ch == '\n' ? std::string("\r\n") : std::string(1, ch);
  EXPECT_EQ(ParseCrossing(crlf), c) << "either line ending";
}

}  // namespace
