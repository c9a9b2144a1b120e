// One netfilter packet queue, bound through libnetfilter_queue.
//
// Packets come with at most kCopyRange bytes (the headers and the first
// bytes of the payload: all a report needs), offloaded large packets whole
// (one verdict for many segments), and, unless the queue is to fail
// closed, the kernel's fail-open flag: when the queue is full the kernel
// lets packets pass rather than drop them.
//
// Thread safety: Receive on one thread; SetVerdict from any thread.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <mutex>
#include <string>

struct nfq_handle;
struct nfq_q_handle;
struct nfgenmsg;
struct nfq_data;

namespace kestrel::filter {

// IPv4 header (60) + TCP header (60) + the 1000 payload bytes a report holds.
inline constexpr uint32_t kCopyRange = 60 + 60 + 1000;
// The kernel's queue length, packets.
inline constexpr uint32_t kQueueMaxLen = 4096;

// Hooks, as the kernel numbers them.
inline constexpr uint8_t kHookLocalIn = 1;
inline constexpr uint8_t kHookLocalOut = 3;

// Verdicts, as the kernel numbers them.
inline constexpr uint32_t kVerdictDrop = 0;
inline constexpr uint32_t kVerdictAccept = 1;
inline constexpr uint32_t kVerdictRepeat = 4;

struct QueuedPacket {
  uint32_t id = 0;
  uint8_t hook = 0;
  uint32_t mark = 0;
  const uint8_t* data = nullptr;
  size_t len = 0;
};

class NfqQueue {
 public:
  using Handler = std::function<void(const QueuedPacket&)>;

  NfqQueue() = default;
  ~NfqQueue();
  NfqQueue(const NfqQueue&) = delete;
  NfqQueue& operator=(const NfqQueue&) = delete;

  // Binds queue number num; false with *error (another process holds the
  // queue, no privilege, ...).
  bool Open(uint16_t num, bool fail_open, Handler handler, std::string* error);
  // The socket to wait on.
  int fd() const { return fd_; }
  // Reads what is waiting and hands each packet to the handler; false when
  // nothing was waiting (or on an error other than a lost message). With
  // wait, blocks until something arrives or the socket's time-out passes.
  bool Receive(bool wait);
  // Gives a packet its verdict; with a mark, the packet carries it from now
  // on (a repeated packet meets the rules again with it).
  bool SetVerdict(uint32_t id, uint32_t verdict);
  bool SetVerdictMark(uint32_t id, uint32_t verdict, uint32_t mark);
  // Packets the kernel could not hand over (the socket's buffer was full).
  uint64_t lost() const { return lost_; }
  void Close();

 private:
  static int Callback(nfq_q_handle* qh, nfgenmsg* msg, nfq_data* nfa, void* self);

  nfq_handle* h_ = nullptr;
  nfq_q_handle* qh_ = nullptr;
  int fd_ = -1;
  Handler handler_;
  std::mutex verdict_mu_;
  uint64_t lost_ = 0;
  char buf_[65536 + 4096] __attribute__((aligned));
};

}  // namespace kestrel::filter
