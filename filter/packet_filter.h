// The traffic filter: packets from the queue, each flow named by the program
// that owns its local socket, every payload reported to the service through
// WebFilterData, and the answer applied.
//
// The receive thread reads the queue, parses each packet, keeps the flow
// table and finds a new flow's owner; packets without payload, of other
// protocols, of IPv6, and of the service's own (and this process's) sockets
// pass at once without a call. A packet with payload goes to one of
// kWorkers workers, chosen by its flow, so a flow's reports keep their
// order; each worker has its own connection to the service, so a call that
// waits (the service asking the category service, whose own packets pass
// through the receive thread) holds up only the flows of that worker.
// Each worker's queue holds kWorkerDepth packets; when it is full the
// receive thread waits and the kernel's queue fills (and, failing open,
// lets packets pass).
//
// A flow's packets are judged (the verdict waits for the answer) until an
// answer accepts the flow in that direction: the first payloads carry what
// the rules judge (the HTTP request, the TLS hello, the DNS query). After
// that a payload packet of the flow passes at once and its report joins
// the same worker's queue, called after the verdict in the flow's order, so
// every byte is still reported, in order. An answer that refuses such a
// report returns the flow to judging, so its next packet is refused by the
// service's answer (for bulk data a refusal takes effect a few packets
// later: those already passed while their reports waited). At most
// kAsyncBacklog reports wait after their verdict in a worker's queue; past
// that a packet is judged again (the sender waits, nothing is lost). A
// worker that is behind joins a flow's waiting reports of bytes that follow
// each other into one call (the first report's bytes, the sizes summed)
// where the service would read nothing in the later ones (see CanJoin).
// With fail_closed every packet is judged.
//
// Stop drains: no packet that was read is left without a verdict, and the
// packets still waiting in the kernel are read and passed (or dropped when
// failing closed) before the queue is unbound.
#pragma once

#include <array>
#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "filter/flow_table.h"
#include "filter/nfq_queue.h"
#include "filter/service_link.h"
#include "filter/socket_owner.h"
#include "filter/verdict.h"

namespace kestrel::filter {

inline constexpr int kWorkers = 2;
inline constexpr size_t kWorkerDepth = 1024;
// Reports queued after their packet's verdict, at most, per worker.
inline constexpr size_t kAsyncBacklog = 128;
// The client text of a flow whose owner cannot be found (a process that has
// already closed its socket, a forwarded packet, another user's process
// without the privilege to see it).
inline constexpr char kUnknownProgram[] = "(unknown program)";

struct FilterOptions {
  uint16_t queue_num = 0;
  bool fail_closed = false;
  std::string server;  // "" for this computer's service
  std::string root;    // the instance root
  size_t flow_capacity = kDefaultFlowCapacity;
};

// Counters and time totals (nanoseconds) since the start.
struct FilterStats {
  std::atomic<uint64_t> packets{0};         // read from the queue
  std::atomic<uint64_t> reported{0};        // calls answered
  std::atomic<uint64_t> reported_after{0};  // of those, called after the verdict
  std::atomic<uint64_t> backlog_judged{0};  // judged because the backlog was full
  std::atomic<uint64_t> joined{0};          // reports added to the one before
  std::atomic<uint64_t> refused_after{0};   // refusals of reports after the verdict
  std::atomic<uint64_t> passed_at_once{0};  // no payload, other traffic, own sockets
  std::atomic<uint64_t> retransmitted{0};   // TCP packets repeating reported bytes
  std::atomic<uint64_t> refused{0};         // dropped or reset on an answer
  std::atomic<uint64_t> unreachable{0};     // packets decided without the service
  std::atomic<uint64_t> unseen_bytes{0};    // TCP bytes that passed the queue unseen
  std::atomic<uint64_t> flows{0};           // flows started
  std::atomic<uint64_t> unknown_owner{0};   // flows booked under kUnknownProgram
  std::atomic<uint64_t> table_full{0};      // packets of flows the table could not hold
  std::atomic<uint64_t> receive_ns{0};      // reading the queue (the system calls)
  std::atomic<uint64_t> handle_ns{0};       // the receive thread's work per packet
  std::atomic<uint64_t> owner_ns{0};        // owner lookups (part of handle_ns)
  std::atomic<uint64_t> call_ns{0};         // service calls, all workers
};

class PacketFilter {
 public:
  explicit PacketFilter(FilterOptions o);
  ~PacketFilter();
  PacketFilter(const PacketFilter&) = delete;
  PacketFilter& operator=(const PacketFilter&) = delete;

  // Binds the queue and starts the threads; false with *error.
  bool Start(std::string* error);
  // Stops and drains (see above). Safe to call twice.
  void Stop();

  const FilterStats& stats() const { return stats_; }
  // One line with the counters and the shares of the run's time; after
  // Stop (the receive thread's figures are its own while it runs).
  std::string StatsLine() const;

 private:
  struct Job {
    uint32_t id = 0;
    uint32_t mark = 0;
    uint8_t protocol = 0;
    FlowKey key;
    bool outgoing = false;
    uint32_t seq = 0;    // TCP: where the reported bytes start
    bool after = false;  // the packet has its verdict; only the report waits
    std::shared_ptr<FlowAnswer> answer;
    Report report;
    std::shared_ptr<const std::string> client;
    std::array<uint8_t, kReportedBytes> payload{};
  };
  struct Worker {
    std::mutex mu;
    std::condition_variable ready, space;
    std::vector<Job> ring;  // kWorkerDepth slots, allocated at the start
    size_t head = 0, count = 0;
    size_t after_count = 0;  // queued jobs with after set
    std::thread thread;
  };

  void ReceiveLoop();
  void OnPacket(const QueuedPacket& p);
  void WorkerLoop(int index);
  static bool CanJoin(const Job& job, const Job& next);
  void Apply(uint32_t id, uint32_t mark, Action action);
  // A dropped TCP packet's bytes were not delivered: its flow forgets them,
  // so their retransmission is reported and judged again.
  void NoteDropped(const Job& job);
  void ForgetDropped();
  void NoteUnreachable(const std::string& why);
  void NoteReachable();
  void RefreshOwnPids();
  std::shared_ptr<const std::string> OwnerText(const FlowKey& key, int32_t* pid);

  FilterOptions o_;
  NfqQueue queue_;
  FlowTable flows_;
  SocketOwner owner_;
  std::array<Worker, kWorkers> workers_;
  std::thread receiver_;
  std::atomic<bool> stopping_{false};
  std::atomic<bool> received_all_{false};  // the receive thread has ended
  bool started_ = false;
  std::atomic<bool> outage_{false};
  std::mutex outage_mu_;
  // Dropped TCP payloads waiting for the receive thread (at most
  // kMaxDropped; beyond that their retransmissions pass as already seen).
  static constexpr size_t kMaxDropped = 4096;
  struct Dropped {
    FlowKey key;
    bool outgoing;
    uint32_t seq;
  };
  std::mutex dropped_mu_;
  std::vector<Dropped> dropped_;
  std::atomic<bool> any_dropped_{false};
  int32_t service_pid_ = 0;
  int32_t own_pid_ = 0;
  uint32_t last_refresh_ = 0, last_sweep_ = 0;
  uint64_t start_ns_ = 0;
  std::shared_ptr<const std::string> unknown_;
  FilterStats stats_;
};

}  // namespace kestrel::filter
