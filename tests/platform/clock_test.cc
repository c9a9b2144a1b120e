// Tick counter, events, thread priorities and local time.
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <cstdlib>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "platform/event.h"
#include "platform/local_time.h"
#include "platform/thread_priority.h"
#include "platform/tick.h"

namespace kestrel::platform {
namespace {

// The counter starts 50 below its maximum, so the 120 ms sleep crosses zero. Worked example: from
// 4294967245, an advance of 125 reads 74, and 74 - 4294967245 in uint32_t gives 125.
TEST(TickTest, WrapsAroundLikeA32BitCounter) {
  SetTicksForTesting(0xFFFFFFFFu - 50);
  uint32_t before = GetTickCount32();
  SleepMs(120);
  uint32_t after = GetTickCount32();
  EXPECT_LT(after, before) << "the counter passed 2^32 and started again";
  uint32_t elapsed = after - before;  // unsigned difference stays right
  EXPECT_GE(elapsed, 120u);
  EXPECT_LT(elapsed, 5000u);
  // After the counter is advanced by 60001, the unsigned difference from after must show at least
  // that much.
  AdvanceTicksForTesting(60001);
  EXPECT_GE(GetTickCount32() - after, 60001u);
}

TEST(TickTest, StartValueFromTheEnvironmentInAChildProcess) {
  // The child execs the same test binary filtered to ReadsStartValue, so a fresh program reads the
  // variable at its first tick. The exit status is 0 only if that test passed.
  pid_t pid = fork();
  ASSERT_GE(pid, 0);
  if (pid == 0) {
    // A fresh program reads KESTREL_TICK_START at its first tick.
    setenv("KESTREL_TICK_START", "4294967000", 1);
    execl("/proc/self/exe", "/proc/self/exe", "--gtest_filter=TickTest.ReadsStartValue", nullptr);
    // This line is reached only if execl fails.
    _exit(99);
  }
  int status = 0;
  waitpid(pid, &status, 0);
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0);
}

TEST(TickTest, ReadsStartValue) {
  const char* start = std::getenv("KESTREL_TICK_START");
  // Outside the child the variable is unset and the test skips.
  if (start == nullptr) GTEST_SKIP() << "run by StartValueFromTheEnvironmentInAChildProcess";
  uint32_t t = GetTickCount32();
  // The start is 296 below 2^32, so t may already have wrapped. The unsigned difference still
  // measures time since the start.
  EXPECT_LT(t - 4294967000u, 2000u) << t;
}

TEST(EventTest, AutoResetReleasesOneWaiterPerSet) {
  AutoResetEvent ev("FullDeInit");
  // The string argument is only a label; behaviour is judged by Wait and Set alone.
  EXPECT_FALSE(ev.Wait(20)) << "starts non-signalled";
  ev.Set();
  EXPECT_TRUE(ev.Wait(0)) << "a set before the wait is kept";
  EXPECT_FALSE(ev.Wait(0)) << "and consumed by one wait";

  std::atomic<int> released{0};
  std::vector<std::thread> waiters;
  // Three waiters each allow 1500 ms. The single Set after 100 ms must release exactly one of
  // them, while the other two time out.
  for (int i = 0; i < 3; ++i) {
    waiters.emplace_back([&] {
      if (ev.Wait(1500)) released++;
    });
  }
  SleepMs(100);
  ev.Set();
  for (auto& t : waiters) t.join();
  EXPECT_EQ(released.load(), 1);
}

TEST(EventTest, InfiniteWaitEndsOnSet) {
  AutoResetEvent ev("DcomUnInit");
  std::thread t([&] {
    SleepMs(50);
    ev.Set();
  });
  EXPECT_TRUE(ev.Wait(kInfinite));
  t.join();
}

TEST(ThreadPriorityTest, HighestLowersTheNiceValueWhenPermitted) {
  // The change happens in a separate thread so the main thread's nice value can be checked
  // afterwards.
  std::thread t([] {
    bool ok = SetCurrentThreadPriority(ThreadPriority::kHighest);
    if (geteuid() == 0) {
      EXPECT_TRUE(ok);
      EXPECT_EQ(CurrentThreadNice(), -2);
    } else {
      // Without root, the call may fail, but it must report success exactly when the nice value
      // actually became -2.
      EXPECT_EQ(ok, CurrentThreadNice() == -2);
    }
  });
  t.join();
  // This assumes the test process itself runs at nice 0.
  EXPECT_EQ(CurrentThreadNice(), 0) << "only the calling thread changes";
}

TEST(LocalTimeTest, PinnedClockAndFormat) {
  // Forcing TZ to UTC makes the pinned time's fields independent of the machine's zone.
  setenv("TZ", "UTC", 1);
  tzset();
  SetLocalTimeForTesting(1741183327);  // 2025-03-05 14:02:07 UTC, a Wednesday
  LocalTime t = NowLocal();
  EXPECT_EQ(t.year, 2025);
  EXPECT_EQ(t.month, 3);
  EXPECT_EQ(t.day, 5);
  EXPECT_EQ(t.hour, 14);
  EXPECT_EQ(t.minute, 2);
  EXPECT_EQ(t.second, 7);
  // A Wednesday reads 3, so weekdays count from Sunday as 0.
  EXPECT_EQ(t.weekday, 3);
  EXPECT_EQ(FormatLocalTime("%d.%m.%Y %H:%M:%S  "), "05.03.2025 14:02:07  ");
  // Clearing the pin returns NowLocal to the real clock.
  SetLocalTimeForTesting(std::nullopt);
  EXPECT_GT(NowLocal().year, 2024);
}

}  // namespace
}  // namespace kestrel::platform
