/*
 * Wraps libnetfilter_queue. Open binds the queue and sets its copy mode, length and flags. Receive
 * reads netlink messages from the socket and passes them to nfq_handle_packet, which calls
 * Callback once per packet, and Callback turns each one into a QueuedPacket for the handler. The
 * verdict calls and Close share verdict_mu_, so no verdict uses a handle while Close destroys it.
 */
#include "filter/nfq_queue.h"

#include <arpa/inet.h>
#include <linux/netfilter.h>
#include <sys/socket.h>
#include <sys/time.h>

#include <cerrno>
#include <cstring>

extern "C" {
#include <libnetfilter_queue/libnetfilter_queue.h>
}

namespace kestrel::filter {

NfqQueue::~NfqQueue() { Close(); }

bool NfqQueue::Open(uint16_t num, bool fail_open, Handler handler, std::string* error) {
  handler_ = std::move(handler);
  h_ = nfq_open();
  if (h_ == nullptr) {
    *error = std::string("cannot open the packet queue interface: ") + std::strerror(errno);
    return false;
  }
  qh_ = nfq_create_queue(h_, num, &NfqQueue::Callback, this);
  if (qh_ == nullptr) {
    *error = "cannot bind packet queue " + std::to_string(num) + ": " + std::strerror(errno) +
             " (does another program hold it?)";
    // Close releases the handle that nfq_open made, so a failed Open leaves no queue bound.
    Close();
    return false;
  }
  if (nfq_set_mode(qh_, NFQNL_COPY_PACKET, kCopyRange) < 0) {
    *error = std::string("cannot set the queue's copy mode: ") + std::strerror(errno);
    Close();
    return false;
  }
  nfq_set_queue_maxlen(qh_, kQueueMaxLen);
  // The mask names both flags, so fail-open is cleared when it is not wanted, not only set when it
  // is.
  uint32_t flags = NFQA_CFG_F_GSO | (fail_open ? NFQA_CFG_F_FAIL_OPEN : 0);
  uint32_t mask = NFQA_CFG_F_GSO | NFQA_CFG_F_FAIL_OPEN;
  if (nfq_set_queue_flags(qh_, mask, flags) < 0) {
    *error = std::string("cannot set the queue's flags: ") + std::strerror(errno);
    Close();
    return false;
  }
  fd_ = nfq_fd(h_);
  // A receive buffer larger than a full queue of copies, so the kernel never
  // loses a packet's message (a lost one would leave the packet waiting).
  int size = 8 << 20;
  setsockopt(fd_, SOL_SOCKET, SO_RCVBUFFORCE, &size, sizeof size);
  timeval tv{0, 200000};  // Receive(true) returns at least this often
  setsockopt(fd_, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
  return true;
}

int NfqQueue::Callback(nfq_q_handle*, nfgenmsg*, nfq_data* nfa, void* self) {
  auto* q = static_cast<NfqQueue*>(self);
  QueuedPacket p;
  nfqnl_msg_packet_hdr* ph = nfq_get_msg_packet_hdr(nfa);
  if (ph == nullptr) return 0;
  p.id = ntohl(ph->packet_id);
  p.hook = ph->hook;
  p.mark = nfq_get_nfmark(nfa);
  unsigned char* data = nullptr;
  int len = nfq_get_payload(nfa, &data);
  // A packet with no payload is handed over with length 0 rather than a negative length.
  if (len < 0) len = 0;
  // data points into buf_, which the next recv overwrites, so the handler must copy anything it
  // keeps.
  p.data = data;
  p.len = static_cast<size_t>(len);
  q->handler_(p);
  return 0;
}

bool NfqQueue::Receive(bool wait) {
  bool any = false;
  for (;;) {
    // Only the first recv may block. Once something has arrived, later reads return at once, so
    // the loop ends as soon as the socket is drained.
    ssize_t n = recv(fd_, buf_, sizeof buf_, wait && !any ? 0 : MSG_DONTWAIT);
    if (n < 0) {
      if (errno == EINTR) continue;
      // ENOBUFS reports messages the kernel dropped for a full buffer. The socket stays usable, so
      // reading goes on.
      if (errno == ENOBUFS) {
        ++lost_;
        continue;
      }
      return any;  // EAGAIN: nothing more waiting (or the time-out passed)
    }
    any = true;
    nfq_handle_packet(h_, buf_, static_cast<int>(n));
  }
}

bool NfqQueue::SetVerdict(uint32_t id, uint32_t verdict) {
  std::lock_guard<std::mutex> lock(verdict_mu_);
  // qh_ is checked under the lock, so after Close a verdict returns false instead of reaching a
  // destroyed handle.
  return qh_ != nullptr && nfq_set_verdict(qh_, id, verdict, 0, nullptr) >= 0;
}

bool NfqQueue::SetVerdictMark(uint32_t id, uint32_t verdict, uint32_t mark) {
  std::lock_guard<std::mutex> lock(verdict_mu_);
  return qh_ != nullptr && nfq_set_verdict2(qh_, id, verdict, mark, 0, nullptr) >= 0;
}

void NfqQueue::Close() {
  std::lock_guard<std::mutex> lock(verdict_mu_);
  if (qh_ != nullptr) nfq_destroy_queue(qh_);
  qh_ = nullptr;
  if (h_ != nullptr) nfq_close(h_);
  h_ = nullptr;
  fd_ = -1;
}

}  // namespace kestrel::filter
