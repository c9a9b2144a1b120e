// Why a journaled visit was refused. The journal marks a visit refused
// (HostAccess.blocked 1) when its program was blocked or an access rule
// denied it, without saying which; this names it from what the database
// holds now: the program's block and its reason, else the enabled deny rules
// that apply to the program (by itself or its group, or every program when
// the rule names none) and name the visit's
// host, a domain of it, its monitored host row or its category. A rule that
// acts through other resources (ports, subnets, times, words) is named only
// when it is the one deny rule of the program.
#pragma once

#include <map>
#include <string>
#include <vector>

#include "database/console_db.h"

namespace kestrel::report {

class RefusalReasons {
 public:
  bool Load(db::ConsoleDb* db, std::string* error);
  std::string Why(int user_id, const std::string& host, int host_id, int catid) const;

 private:
  struct Resource {
    int type = 0;
    int id = 0;
  };
  struct Rule {
    int rule_id = 0;
    std::vector<Resource> resources;
    std::vector<Resource> objects;  // type 1 program, 2 group
  };
  struct Program {
    int group_id = 0, blocked = 0, blockreason = 0;
  };
  bool Applies(const Rule& rule, int user_id) const;
  std::string Match(const Rule& rule, const std::string& host, int host_id, int catid) const;

  std::vector<Rule> deny_rules_;  // in evaluation order
  std::map<int, Program> programs_;
  std::map<int, std::string> hosts_, domains_, categories_;
};

}  // namespace kestrel::report
