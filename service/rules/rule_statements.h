// The statements of LoadRules, composed from the codes of the rule tables.
// Every statement of a rule's resources and objects takes the rule's id as
// its only parameter (an unsigned 32-bit integer); the statements of a
// domain's known hosts take a LIKE pattern.
#pragma once

#include <string>

#include "database/rule_codes.h"

namespace kestrel::service {

// The rules in key order, which is their order of evaluation.
inline constexpr char kRuleListStatement[] =
    "SELECT rule_id, type, Descrip FROM _AccessRules ORDER BY rule_id";

// The statement of a rule's resources of one kind; for hosts and monitored
// hosts it reads their names.
const std::string& ResourceStatement(db::ResourceKind kind);

// The addresses of a rule's hosts (kHost) or monitored hosts
// (kMonitoredHost); empty for other kinds.
const std::string& HostAddressStatement(db::ResourceKind kind);

// The ids of a rule's programs or groups.
const std::string& RuleObjectStatement(db::RuleObjectKind kind);

// The names and addresses of the known hosts of one kind whose names are
// LIKE the bound pattern.
const std::string& DomainHostStatement(db::HostAddressKind kind);

}  // namespace kestrel::service
