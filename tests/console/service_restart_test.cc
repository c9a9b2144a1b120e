// The restart sequence through the service control stand-in: a real
// kestrelsvc stops and starts; a service whose check point never advances
// while stopping makes it give up after one wait hint; a service that is not
// registered cannot be opened.
#include "console/core/service_restart.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/console/console_fixture.h"
#include "tests/console/scripted_ui.h"

namespace kestrel::console {
namespace {

struct RestartCase {
  const char* name;
  const char* program;  // "" registers nothing
  bool restarted;
  std::vector<Msg> wait_texts;
  std::vector<Msg> messages;
};

class RestartTest : public ::testing::TestWithParam<RestartCase> {};

TEST_P(RestartTest, ShowsEachStepAndTheFailure) {
  const RestartCase& c = GetParam();
  ConsoleInstance& instance = ConsoleInstance::Fresh(c.program);
  if (*c.program != '\0') {
    ASSERT_TRUE(instance.StartService());
  }
  platform::ServiceStatus before;
  instance.scm().Query("kestrelsvc", &before);

  ScriptedUi ui;
  std::vector<Msg> texts;
  int closed = 0;
  RestartWait wait{[&texts](Msg id) { texts.push_back(id); }, [&closed] { ++closed; }};
  EXPECT_EQ(RestartService(instance.root(), &ui, wait), c.restarted);
  EXPECT_EQ(texts, c.wait_texts);
  EXPECT_EQ(closed, 1);
  EXPECT_EQ(ui.messages, c.messages);
  if (c.restarted) {
    platform::ServiceStatus after;
    ASSERT_TRUE(instance.scm().Query("kestrelsvc", &after).ok());
    EXPECT_EQ(after.current_state, platform::kServiceRunning);
    EXPECT_NE(after.process_id, before.process_id);
  }
  // The stuck service too ends when asked again.
  EXPECT_TRUE(instance.StopService());
}

INSTANTIATE_TEST_SUITE_P(
    Cases, RestartTest,
    ::testing::Values(
        RestartCase{"Restarts",
                    KESTRELSVC,
                    true,
                    {Msg::kWaitConnecting, Msg::kWaitStopping, Msg::kWaitStarting},
                    {}},
        RestartCase{"CheckPointNeverAdvances",
                    STUCK_SERVICE,
                    false,
                    {Msg::kWaitConnecting, Msg::kWaitStopping},
                    {Msg::kServiceStopError}},
        RestartCase{
            "NotRegistered", "", false, {Msg::kWaitConnecting}, {Msg::kServiceAccessError}}),
    [](const ::testing::TestParamInfo<RestartCase>& p) { return p.param.name; });

}  // namespace
}  // namespace kestrel::console
