// The iptables rules that send this computer's IPv4 TCP and UDP traffic to
// the filter's packet queue, in a chain of their own.
//
// The chain KESTREL_NFQ holds, in order: packets the filter marked as
// refused (kRefuseMark) are rejected, TCP with a reset (the connection fails
// at once) and UDP dropped; then TCP and UDP go to the queue (with
// --queue-bypass, so traffic passes while no filter runs, unless the filter
// fails closed). OUTPUT and INPUT jump to the chain first, except for the
// loopback interface unless it is included. IPv6 gets no rules.
//
// Install is idempotent: what is already as it should be is left alone, so
// a second install changes nothing; a chain that differs (another queue
// number) is rewritten. Remove takes the jumps and the chain away.
//
// iptables runs as a program (iptables-nft on Debian 12 through its
// compatibility layer, or iptables-legacy: both have the NFQUEUE target).
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace kestrel::filter {

inline constexpr char kChain[] = "KESTREL_NFQ";
// The mark bit the filter sets on a packet it refuses before the packet
// meets the rules again.
inline constexpr uint32_t kRefuseMark = 0x10000000;

struct RuleOptions {
  uint16_t queue_num = 0;
  bool fail_closed = false;
  bool include_loopback = false;
  std::string iptables = "iptables";  // the program, looked up in PATH
};

// The chain's rules as `iptables -S` prints them.
std::vector<std::string> ChainRules(const RuleOptions& o);

// Installs; *report lists what changed ("" when nothing did). False with
// *error when iptables fails.
bool InstallRules(const RuleOptions& o, std::string* report, std::string* error);
// Removes the jumps (both loopback forms) and the chain; true when nothing
// of them is left.
bool RemoveRules(const RuleOptions& o, std::string* report, std::string* error);

// Runs a program with argv (no shell); its exit status (-1 when it could not
// run) and standard output and error together.
int RunProgram(const std::vector<std::string>& argv, std::string* output);

}  // namespace kestrel::filter
