/*
 * Composes every statement of rule loading once, on first use, from the codes of the rule tables,
 * and hands them out by kind. Statements fills fixed arrays indexed by each kind's code, and All
 * keeps the single instance. The four public lookups pass a code through At, which gives an empty
 * string for a code outside its array. Resource and object statements bind the rule id; the two
 * domain host statements bind a LIKE pattern instead.
 */
#include "service/rules/rule_statements.h"

#include <array>

namespace kestrel::service {
namespace {

using db::CodeOf;
using db::HostAddressKind;
using db::ResourceKind;
using db::RuleObjectKind;

// "<head> WHERE type = <code> and rule_id = (?)<tail>", the form of every
// statement of a rule's rows.
std::string OfRule(const char* head, int32_t code, const char* tail) {
  // OfRule("SELECT x FROM t", code, " and a = b") gives "SELECT x FROM t WHERE type = <code> and
  // rule_id = (?) and a = b"; every tail passed in supplies its own leading space.
  return std::string(head) + " WHERE type = " + std::to_string(code) + " and rule_id = (?)" + tail;
}

std::string OfResource(const char* head, ResourceKind kind, const char* tail) {
  return OfRule(head, CodeOf(kind), tail);
}

// "host_type=<code>" as the statements spell it.
std::string HostType(HostAddressKind kind) { return "host_type=" + std::to_string(CodeOf(kind)); }

struct Statements {
  // Indexed by the kinds' codes; index 0 unused.
  std::array<std::string, 9> resources;
  // Only the host and monitored host entries are ever set; every other entry stays empty, and that
  // empty string is what a caller gets for those kinds.
  std::array<std::string, 9> addresses;
  std::array<std::string, 3> objects;
  std::array<std::string, 2> domain_hosts;

  Statements() {
    // A kind's code is its index, so each array's size bounds the codes it can hold.
    auto at = [](ResourceKind kind) { return static_cast<size_t>(CodeOf(kind)); };
    resources[at(ResourceKind::kCategory)] =
        OfResource("SELECT Resource_id FROM _RuleResources", ResourceKind::kCategory, "");
    resources[at(ResourceKind::kMonitoredHost)] =
        OfResource("SELECT host_name FROM _HostsMonitored, _RuleResources",
                   ResourceKind::kMonitoredHost, " and Resource_id = host_id");
    resources[at(ResourceKind::kHost)] =
        OfResource("SELECT host_name FROM _Hosts, _RuleResources", ResourceKind::kHost,
                   " and Resource_id = host_id");
    resources[at(ResourceKind::kPort)] =
        OfResource("SELECT port_number FROM _Ports, _Protocols, _RuleResources",
                   ResourceKind::kPort, " and Resource_id = id AND proto_id = id");
    resources[at(ResourceKind::kTime)] =
        OfResource("SELECT dayofweek, starttime, stoptime FROM _Times, _RuleResources",
                   ResourceKind::kTime, " and Resource_id = time_id");
    resources[at(ResourceKind::kSubnet)] =
        OfResource("SELECT net_addr, net_mask FROM _SubNetworks, _RuleResources",
                   ResourceKind::kSubnet, " and Resource_id = net_id");
    resources[at(ResourceKind::kDomain)] =
        OfResource("SELECT \"domain\" FROM _Domains, _RuleResources", ResourceKind::kDomain,
                   " and Resource_id = domain_id");
    resources[at(ResourceKind::kWord)] =
        OfResource("SELECT word FROM _Words, _RuleResources", ResourceKind::kWord,
                   " and Resource_id = word_id");

    // The tail is a temporary std::string whose c_str() stays valid until the full expression
    // ends, which is long enough for OfRule to copy it.
    addresses[at(ResourceKind::kMonitoredHost)] =
        OfResource("SELECT ip_addr FROM _HostAddresses, _HostsMonitored, _RuleResources",
                   ResourceKind::kMonitoredHost,
                   (" and Resource_id = host_id AND " + HostType(HostAddressKind::kMonitored) +
                    " AND host_id = hostid")
                       .c_str());
    addresses[at(ResourceKind::kHost)] = OfResource(
        "SELECT ip_addr FROM _HostAddresses, _Hosts, _RuleResources", ResourceKind::kHost,
        (" and Resource_id = host_id AND " + HostType(HostAddressKind::kDefined) +
         " AND host_id = hostid")
            .c_str());

    for (RuleObjectKind kind : {RuleObjectKind::kProgram, RuleObjectKind::kGroup}) {
      // Two spaces after object_id, as the statement has always been written.
      objects[static_cast<size_t>(CodeOf(kind))] =
          OfRule("SELECT object_id  FROM _RuleObjects", CodeOf(kind), "");
    }

    // These statements take no rule id; their one parameter is the LIKE pattern on host_name.
    domain_hosts[static_cast<size_t>(CodeOf(HostAddressKind::kMonitored))] =
        "SELECT host_name, ip_addr FROM _HostAddresses, _HostsMonitored WHERE " +
        HostType(HostAddressKind::kMonitored) + " AND host_id=hostid AND host_name LIKE ?";
    domain_hosts[static_cast<size_t>(CodeOf(HostAddressKind::kDefined))] =
        "SELECT host_name, ip_addr FROM _HostAddresses, _Hosts WHERE host_type = " +
        std::to_string(CodeOf(HostAddressKind::kDefined)) +
        " AND host_id=hostid AND host_name LIKE ?";
  }
};

const Statements& All() {
  // Built on the first call and shared afterwards; C++ runs this initialisation once even when
  // several threads call All together.
  static const Statements statements;
  return statements;
}

template <size_t kN>
const std::string& At(const std::array<std::string, kN>& table, int32_t code) {
  static const std::string kNone;
  // A negative code, or one at or past kN, yields the shared empty string, so an unknown kind
  // reads as having no statement instead of indexing outside the array.
  return code >= 0 && static_cast<size_t>(code) < kN ? table[static_cast<size_t>(code)] : kNone;
}

}  // namespace

const std::string& ResourceStatement(ResourceKind kind) {
  return At(All().resources, CodeOf(kind));
}

const std::string& HostAddressStatement(ResourceKind kind) {
  return At(All().addresses, CodeOf(kind));
}

const std::string& RuleObjectStatement(RuleObjectKind kind) {
  return At(All().objects, CodeOf(kind));
}

const std::string& DomainHostStatement(HostAddressKind kind) {
  return At(All().domain_hosts, CodeOf(kind));
}

}  // namespace kestrel::service
