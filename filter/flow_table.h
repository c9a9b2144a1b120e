// The flows the filter has seen, each with the program that owns its local
// socket, found once when the flow starts.
//
// A fixed table: its capacity is set at construction (at most
// kMaxFlowCapacity) and never grows; Insert refuses a flow when the table
// holds capacity * 7 / 8 flows, so probing stays short and nothing is written
// past the table whatever the traffic. Open addressing with linear probing;
// removal shifts the following entries back, so no tombstones accumulate.
//
// A flow ends when TCP shows a reset, or a FIN each way: it is then kept a
// few seconds (late retransmissions keep their owner) and removed. Sweep
// removes flows idle for longer than their protocol's idle time.
//
// Thread safety: none; the filter's receive thread owns the table.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace kestrel::filter {

inline constexpr size_t kMaxFlowCapacity = 1u << 20;
inline constexpr size_t kDefaultFlowCapacity = 1u << 16;

// Idle times, milliseconds.
inline constexpr uint32_t kTcpIdleMs = 300000;
inline constexpr uint32_t kUdpIdleMs = 60000;
inline constexpr uint32_t kClosedLingerMs = 5000;

struct FlowKey {
  uint8_t protocol = 0;
  uint32_t local_addr = 0;  // network order
  uint16_t local_port = 0;  // host order
  uint32_t remote_addr = 0;
  uint16_t remote_port = 0;
  bool operator==(const FlowKey&) const = default;
};

// What the service last answered on a flow, shared by the receive thread
// (which reads it to choose how a packet is judged) and the worker that
// calls for the flow (which alone writes it).
struct FlowAnswer {
  // Bit kAcceptedOut / kAcceptedIn: an answer accepted the flow that way
  // and no refusal came since.
  std::atomic<uint8_t> accepted{0};
  // An answer refused a report after its packet had passed: the flow's
  // next packets are refused at once (TCP: every payload packet, reset; UDP:
  // arriving datagrams, until a datagram it sends is judged and accepted).
  std::atomic<bool> refused{false};
};
inline constexpr uint8_t kAcceptedOut = 1;
inline constexpr uint8_t kAcceptedIn = 2;

struct Flow {
  FlowKey key;
  uint32_t last_seen = 0;  // tick, milliseconds
  bool fin_out = false, fin_in = false;
  bool closed = false;  // reset or both FINs: lingers kClosedLingerMs
  // TCP: the end of the payload reported so far, each way (outgoing
  // first), so retransmitted bytes are not reported twice.
  bool have_end[2] = {false, false};
  uint32_t end[2] = {0, 0};
  bool owner_found = false;
  // The owning program's path (the fixed text for unknown owners when
  // owner_found is false); shared with the calls in flight.
  std::shared_ptr<const std::string> owner;
  int32_t owner_pid = 0;
  // Made with the flow; shared with the calls in flight.
  std::shared_ptr<FlowAnswer> answer;
};

class FlowTable {
 public:
  explicit FlowTable(size_t capacity = kDefaultFlowCapacity);

  Flow* Find(const FlowKey& key);
  // A new flow (the key must not be in the table); null when the table is
  // full.
  Flow* Insert(const FlowKey& key, uint32_t now);
  bool Remove(const FlowKey& key);
  // Notes a packet's TCP flags on its flow; true when the flow has ended.
  static bool NoteTcpFlags(Flow* flow, uint8_t flags, bool outgoing);
  // Notes a TCP payload [seq, seq + size) on its flow: the bytes not seen
  // before (0 for a retransmission of what was reported; a segment that
  // overlaps the reported part counts its new bytes). *unseen (when given)
  // gets the bytes between the reported end and seq: bytes that passed
  // without being seen (the kernel lets packets pass while the queue is
  // full) or that arrive out of order (then counted here, and as repeated
  // when they come).
  static uint32_t NoteTcpPayload(Flow* flow, uint32_t seq, uint32_t size, bool outgoing,
                                 uint32_t* unseen = nullptr);
  // Removes flows idle past their time; the number removed.
  size_t Sweep(uint32_t now);

  size_t size() const { return size_; }
  size_t capacity() const { return slots_.size(); }
  size_t limit() const { return limit_; }

 private:
  size_t Home(const FlowKey& key) const;
  void EraseAt(size_t index);

  std::vector<Flow> slots_;
  std::vector<uint8_t> used_;
  size_t mask_ = 0;
  size_t size_ = 0;
  size_t limit_ = 0;
};

}  // namespace kestrel::filter
