// The installed work context: the empty one by default, scopes that nest and put the previous
// one back, and the ids a new record takes from the shift, the post and the assistant.
#include "journal/record/WorkContext.h"

#include <gtest/gtest.h>

#include <array>

#include "core/Clock.h"
#include "database/entities/DECondition.h"
#include "database/entities/DESession.h"
#include "database/entities/dictionaries/DEAssistant.h"
#include "journal/record/tests/RecordFixture.h"

namespace {

TEST(WorkContext, EmptyUntilInstalledAndScopesPutThePreviousBack) {
  EXPECT_EQ(WorkContext().Calculator, nullptr);
  EXPECT_EQ(WorkContext().Reporter, nullptr);
  EXPECT_EQ(WorkContext().OpenSession(), nullptr);
  EXPECT_EQ(&WorkContext().Time(), &TSystemClock::Instance());

  TFixedCalculator calculator;
  TManualClock clock(46000.25);
  TWorkContext outer;
  outer.Calculator = &calculator;
  outer.Clock = &clock;
  {
    TWorkContextScope installed(outer);
    EXPECT_EQ(WorkContext().Calculator, &calculator);
    EXPECT_EQ(WorkContext().Time().Now(), 46000.25);
    TWorkContext inner;
    {
      TWorkContextScope nested(inner);
      EXPECT_EQ(WorkContext().Calculator, nullptr);
      EXPECT_EQ(&WorkContext().Time(), &TSystemClock::Instance());
    }
    EXPECT_EQ(&WorkContext(), &outer);
    outer.Calculator = nullptr;  // the installed context is read, not copied
    EXPECT_EQ(WorkContext().Calculator, nullptr);
  }
  EXPECT_NE(&WorkContext(), &outer);
  EXPECT_EQ(WorkContext().Calculator, nullptr);
}

TEST(WorkContext, RecordsTakeIdsOnlyOfAnOpenShiftAndOfAPostAndAssistantThatExist) {
  TDESession session;
  TDECondition post;
  TDEAssistant assistant;
  TWorkContext context;
  EXPECT_EQ(context.SessionId() + context.ConditionId() + context.AssistantId(), 0);
  context.Session = &session;
  context.Condition = &post;
  context.Assistant = &assistant;
  struct TCase {
    bool open, postFound, assistantFound;
    int sessionId, conditionId, assistantId;
  };
  for (const TCase c : {TCase{false, false, false, 0, 0, 0}, TCase{true, false, true, 3, 0, 9},
                        TCase{true, true, false, 3, 4, 0}, TCase{false, true, true, 0, 4, 9}}) {
    session.Id = 3;
    session.IsOpen = c.open;
    post.Id = 4;  // an id left in the ini file stays in Id even when no row was found
    post.IsNull = !c.postFound;
    assistant.Id = 9;
    assistant.IsNull = !c.assistantFound;
    EXPECT_EQ(context.OpenSession(), c.open ? &session : nullptr);
    EXPECT_EQ(context.SessionId(), c.sessionId);
    EXPECT_EQ(context.ConditionId(), c.conditionId);
    EXPECT_EQ(context.AssistantId(), c.assistantId);
  }
}

}  // namespace

TEST(WorkContext, RightsAreReadByNumberAndNoneOutsideTheUsersRights) {
  std::array<bool, 12> rights{};
  rights[0] = rights[11] = true;
  TWorkContext context;
  EXPECT_FALSE(context.HasRight(0)) << "no user, no rights";
  context.Rights = rights;
  struct Case { int Right; bool Has; } cases[] = {{-1, false}, {0, true}, {1, false}, {11, true}, {12, false}};
  for (const Case& c : cases) EXPECT_EQ(context.HasRight(c.Right), c.Has) << "right " << c.Right;
  rights[1] = true;  // a new login changes the rights in place
  EXPECT_TRUE(context.HasRight(1));
}
