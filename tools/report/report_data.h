// What the report reads from the database for one period: the programs with
// their usage and allowances, the visited hosts, the refused visits.
#pragma once

#include <string>
#include <vector>

#include "tools/report/period.h"

namespace kestrel::report {

// One allowance of a program (traffic in MB or time in hours) and what its
// current period row says: the row of the period's last day (a day
// allowance) or of that day's month (a month allowance).
struct Allowance {
  int limit = 0;         // MB or hours; 0 = none
  int period = 0;        // 1 = day, 2 = month
  double used = 0;       // the period row's total
  bool used_up = false;  // the period row is marked used up
  double Left() const;
};

struct ProgramUsage {
  int user_id = 0;
  std::string name;                            // users.username, the executable's full path
  std::string fullname;                        // users.fullname
  double recv_mb = 0, sent_mb = 0, hours = 0;  // the period's day rows summed
  int blocked = 0, blockreason = 0;
  int visits = 0;  // journaled visits in the period
  Allowance traffic, time;
};

struct HostVisits {
  std::string host;
  int catid = 0;
  std::string category;  // _Categories.cat_name, empty when unnamed
  int visits = 0, refused = 0, programs = 0;
  double kb_recv = 0, kb_sent = 0;
};

struct Refusal {
  std::string time;  // HostAccess.access_time
  std::string program, host, action;
  int port = 0;
  std::string why;
};

struct ReportData {
  Period period;
  std::vector<ProgramUsage> programs;  // those with usage, visits, an allowance or a block
  int known_programs = 0;              // rows of users
  std::vector<HostVisits> hosts;       // the most visited first, at most the top asked for
  int host_count = 0;                  // every host visited in the period
  int visits = 0;                      // journaled visits in the period
  std::vector<Refusal> refusals;       // in time order
};

// What a program's block reason (users.blockreason) means.
std::string BlockReasonText(int reason);

}  // namespace kestrel::report
