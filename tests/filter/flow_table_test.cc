// The flow table: a fixed capacity that refuses rather than grows, removal
// that keeps every other flow findable, TCP ends and idle times.
#include "filter/flow_table.h"

#include <netinet/in.h>

#include <map>
#include <random>
#include <tuple>

#include <gtest/gtest.h>

#include "filter/packet_view.h"

namespace kestrel::filter {
namespace {

FlowKey Key(uint32_t n, uint8_t protocol = IPPROTO_TCP) {
  FlowKey k;
  k.protocol = protocol;
  k.local_addr = 0x0100000a;
  k.local_port = static_cast<uint16_t>(1024 + n % 60000);
  k.remote_addr = 0x070200c0 + (n / 60000);
  k.remote_port = 443;
  return k;
}

TEST(FlowTableTest, HoldsUpToItsLimitAndRefusesBeyond) {
  for (size_t capacity : {size_t{1}, size_t{8}, size_t{100}, size_t{4096}}) {
    SCOPED_TRACE(capacity);
    FlowTable t(capacity);
    EXPECT_GE(t.capacity(), capacity);
    EXPECT_LT(t.limit(), t.capacity());
    uint32_t n = 0;
    for (; n < t.limit(); ++n) ASSERT_NE(t.Insert(Key(n), 0), nullptr) << n;
    EXPECT_EQ(t.Insert(Key(n), 0), nullptr) << "past the limit";
    EXPECT_EQ(t.size(), t.limit());
    for (uint32_t i = 0; i < n; ++i) {
      Flow* f = t.Find(Key(i));
      ASSERT_NE(f, nullptr) << i;
      EXPECT_EQ(f->key, Key(i));
    }
    EXPECT_EQ(t.Find(Key(n)), nullptr);
    // Room again once a flow is gone.
    EXPECT_TRUE(t.Remove(Key(0)));
    EXPECT_NE(t.Insert(Key(n), 0), nullptr);
  }
  FlowTable huge(kMaxFlowCapacity * 4);
  EXPECT_EQ(huge.capacity(), kMaxFlowCapacity);
}

// Random inserts and removals against a map: whatever is in the map is
// found with its data, whatever was removed is not.
TEST(FlowTableTest, RemovalKeepsTheOthersFindable) {
  FlowTable t(512);
  std::map<uint32_t, int32_t> model;
  std::mt19937 rng(7);
  for (int step = 0; step < 20000; ++step) {
    uint32_t n = rng() % 600;
    if (model.count(n)) {
      if (rng() % 2) {
        ASSERT_TRUE(t.Remove(Key(n)));
        model.erase(n);
      }
    } else if (Flow* f = t.Insert(Key(n), 0)) {
      f->owner_pid = static_cast<int32_t>(n) + 1;
      model[n] = f->owner_pid;
    } else {
      ASSERT_EQ(t.size(), t.limit());
    }
    if (step % 997 == 0) {
      for (uint32_t i = 0; i < 600; ++i) {
        Flow* f = t.Find(Key(i));
        auto it = model.find(i);
        ASSERT_EQ(f != nullptr, it != model.end()) << i;
        if (f != nullptr) {
          ASSERT_EQ(f->owner_pid, it->second);
        }
      }
    }
  }
  EXPECT_EQ(t.size(), model.size());
}

TEST(FlowTableTest, TcpEndsOnResetOrBothFins) {
  struct Step {
    uint8_t flags;
    bool outgoing;
  };
  struct Case {
    const char* name;
    std::vector<Step> steps;
    bool ended;
  };
  const std::vector<Case> cases = {
      {"reset", {{kTcpRst, false}}, true},
      {"reset with ack", {{kTcpRst | kTcpAck, true}}, true},
      {"fin one way", {{kTcpFin | kTcpAck, true}}, false},
      {"fin twice the same way", {{kTcpFin, true}, {kTcpFin, true}}, false},
      {"fin both ways", {{kTcpFin | kTcpAck, true}, {kTcpFin | kTcpAck, false}}, true},
      {"data only", {{kTcpAck, true}, {kTcpAck, false}}, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Flow f;
    bool ended = false;
    for (const Step& s : c.steps) ended = FlowTable::NoteTcpFlags(&f, s.flags, s.outgoing);
    EXPECT_EQ(ended, c.ended);
    EXPECT_EQ(f.closed, c.ended);
  }
}

// Retransmitted bytes count once; each way has its own sequence space, and
// sequence numbers wrap.
TEST(FlowTableTest, TcpPayloadCountsNewBytesOnce) {
  struct Step {
    uint32_t seq, size;
    bool outgoing;
    uint32_t fresh;
  };
  const Step steps[] = {
      {1000, 100, true, 100},            // the first payload
      {1000, 100, true, 0},              // a retransmission
      {1050, 100, true, 50},             // overlaps: 50 new bytes
      {1100, 20, true, 0},               // inside what was seen
      {0xfffffff0u, 0x10, false, 0x10},  // the other way starts on its own
      {1150, 10, true, 10},              // adjacent
      {0x0, 0x10, false, 0x10},          // across the wrap
      {0xfffffff0u, 0x20, false, 0},     // the bytes before the wrap again
      {0x8, 0x10, false, 0x8},           // overlapping after the wrap
  };
  Flow f;
  for (const Step& s : steps) {
    SCOPED_TRACE(s.seq);
    EXPECT_EQ(FlowTable::NoteTcpPayload(&f, s.seq, s.size, s.outgoing), s.fresh);
  }
}

// Bytes between the reported end and a segment's start are given apart, so
// bytes that passed unseen are still reported; a segment that starts at the
// end or before it has none.
TEST(FlowTableTest, TcpPayloadGivesTheBytesNotSeen) {
  struct Step {
    uint32_t seq, size;
    uint32_t fresh, unseen;
  };
  const Step steps[] = {
      {5000, 100, 100, 0},             // the first payload: nothing before it counts
      {5100, 100, 100, 0},             // adjacent
      {5700, 100, 100, 500},           // 500 bytes passed unseen
      {5300, 100, 0, 0},               // one of them, late: already counted
      {5750, 100, 50, 0},              // overlapping
      {0xfffffff0u - 5000, 10, 0, 0},  // far behind: a repetition
  };
  Flow f;
  for (const Step& s : steps) {
    SCOPED_TRACE(s.seq);
    uint32_t unseen = 99;
    EXPECT_EQ(FlowTable::NoteTcpPayload(&f, s.seq, s.size, true, &unseen), s.fresh);
    EXPECT_EQ(unseen, s.unseen);
  }
}

TEST(FlowTableTest, SweepRemovesIdleAndEndedFlows) {
  FlowTable t(64);
  const uint32_t start = 0xfffff000u;  // the tick wraps during the test
  t.Insert(Key(1, IPPROTO_TCP), start);
  t.Insert(Key(2, IPPROTO_UDP), start);
  t.Insert(Key(3, IPPROTO_TCP), start)->closed = true;
  struct Check {
    uint32_t after;
    bool tcp, udp, closed;
  };
  const Check checks[] = {
      {kClosedLingerMs, true, true, true},
      {kClosedLingerMs + 1, true, true, false},
      {kUdpIdleMs + 1, true, false, false},
      {kTcpIdleMs + 1, false, false, false},
  };
  for (const Check& c : checks) {
    SCOPED_TRACE(c.after);
    t.Sweep(start + c.after);
    EXPECT_EQ(t.Find(Key(1, IPPROTO_TCP)) != nullptr, c.tcp);
    EXPECT_EQ(t.Find(Key(2, IPPROTO_UDP)) != nullptr, c.udp);
    EXPECT_EQ(t.Find(Key(3, IPPROTO_TCP)) != nullptr, c.closed);
  }
  EXPECT_EQ(t.size(), 0u);
}

}  // namespace
}  // namespace kestrel::filter
