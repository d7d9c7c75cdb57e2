/*
 * Checks the road map options page that CreateRoadmapOptionsForm makes without a parent. Its check
 * box is ticked only when config/MapSupport holds "1", and closing the page stores the box's
 * state. Across the cases, the key stays absent when the box is never touched. The page's Tag
 * property is 1 only when the final state differs from the one shown.
 */
#include "roadmap/windows/RoadmapOptionsForm.h"

#include "MapWindowsFixture.h"
#include "platform/QtText.h"

#include <QCheckBox>

namespace {

class RoadmapOptionsFormTest : public MapWindowsTest {};

TEST_F(RoadmapOptionsFormTest, ThePageShowsStoresAndAsksForARestartOnlyOnAChange) {
  struct Case {
    const char* Name;
    const char* Stored;  // nullptr: no key
    int Clicks;
    const char* Written;  // nullptr: no key afterwards
    int Tag;
  } cases[] = {
      {"no key, ticked", nullptr, 1, "1", 1},
      {"no key, untouched", nullptr, 0, nullptr, 0},
      {"on, unticked", "1", 1, "0", 1},
      {"on, untouched", "1", 0, "1", 0},
      {"off, ticked and unticked", "0", 2, "0", 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Name);
    // A settings file per case, so no key carries over from an earlier case.
    IniFile = std::make_unique<TIniFile>(File(std::string("case-") + c.Name + ".ini"));
    if (c.Stored) IniFile->WriteString("config", "MapSupport", c.Stored);
    std::unique_ptr<QWidget> page(CreateRoadmapOptionsForm());
    auto* form = qobject_cast<TRoadmapOptionsForm*>(page.get());
    ASSERT_NE(form, nullptr);
    EXPECT_EQ(page->parent(), nullptr);
    EXPECT_EQ(form->EnabledCheckBox->isChecked(), c.Stored && std::string(c.Stored) == "1");
    EXPECT_EQ(platform::FromQString(form->EnabledCheckBox->text()), "Использовать карту автодорог");
    page->show();
    for (int i = 0; i < c.Clicks; ++i) QTest::mouseClick(form->EnabledCheckBox, Qt::LeftButton);
    // Closing the page is what stores the state and sets Tag.
    page->close();
    const std::string written = IniFile->ReadString("config", "MapSupport", "<none>");
    EXPECT_EQ(written, c.Written ? c.Written : "<none>");
    EXPECT_EQ(page->property("Tag").toInt(), c.Tag);
  }
}

}  // namespace
