// The codes of the rule tables, as the rules editor stores them and the
// rule loader reads them: what a `_RuleResources` row links a rule to, whom a
// `_RuleObjects` row applies it to, what an `_AccessRules` row does, and
// which kind of host a `_HostAddresses` row belongs to.
#pragma once

#include <cstdint>

namespace kestrel::db {

// `_RuleResources.type`: the table that `Resource_id` points into.
enum class ResourceKind : int32_t {
  kDomain = 1,         // _Domains
  kHost = 2,           // _Hosts (defined by the administrator)
  kMonitoredHost = 3,  // _HostsMonitored (learnt from traffic)
  kSubnet = 4,         // _SubNetworks
  kPort = 5,           // _Protocols and their _Ports
  kTime = 6,           // _Times
  kWord = 7,           // _Words
  kCategory = 8,       // a cat_id of _Categories
};

// `_RuleObjects.type`: what `object_id` names.
enum class RuleObjectKind : int32_t {
  kProgram = 1,  // users.user_id
  kGroup = 2,    // groups.group_id
};

// `_AccessRules.Type`. Any other value makes a rule that never acts.
enum class RuleAction : int32_t {
  kAllow = 0,
  kDeny = 1,
};

// `_HostAddresses.host_type`: the table `hostid` points into.
enum class HostAddressKind : int32_t {
  kMonitored = 0,  // _HostsMonitored
  kDefined = 1,    // _Hosts
};

// The number a code is stored as.
template <typename Code>
constexpr int32_t CodeOf(Code code) {
  return static_cast<int32_t>(code);
}

}  // namespace kestrel::db
