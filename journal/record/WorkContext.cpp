// The installed work context.
#include "journal/record/WorkContext.h"

#include "core/Clock.h"
#include "database/entities/DECondition.h"
#include "database/entities/DESession.h"
#include "database/entities/dictionaries/DEAssistant.h"

namespace {

const TWorkContext EmptyContext;
const TWorkContext* Installed = &EmptyContext;

}  // namespace

TDESession* TWorkContext::OpenSession() const { return Session && Session->IsOpen ? Session : nullptr; }
int TWorkContext::SessionId() const { return OpenSession() ? Session->Id : 0; }
// A post or assistant that was not found (an id left in the ini file) is no id at all.
int TWorkContext::ConditionId() const { return Condition && !Condition->IsNull ? Condition->Id : 0; }
int TWorkContext::AssistantId() const { return Assistant && !Assistant->IsNull ? Assistant->Id : 0; }
bool TWorkContext::HasRight(int right) const {
  return right >= 0 && static_cast<std::size_t>(right) < Rights.size() && Rights[static_cast<std::size_t>(right)];
}

const IClock& TWorkContext::Time() const { return Clock ? *Clock : TSystemClock::Instance(); }

const TWorkContext& WorkContext() { return *Installed; }

TWorkContextScope::TWorkContextScope(const TWorkContext& context) : FPrevious(Installed) { Installed = &context; }

TWorkContextScope::~TWorkContextScope() { Installed = FPrevious; }
