/*
 * Builds the report's programs, hosts and refusals sections as Table values from ReportData, each
 * in either a readable kText form or a one-figure-per-column kCsv form. Small anonymous helpers
 * turn numbers, allowance periods, allowances, block status and categories into cell texts. Every
 * table function fills the columns first and then adds one row per record, and each row has
 * exactly as many cells as there are columns. RefusalsByReason counts refusals per reason
 * separately from the tables.
 */
#include "tools/report/report_tables.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <map>

namespace kestrel::report {
namespace {

// Gives `places` decimals, e.g. Fixed(2.5, 3) is "2.500"; snprintf truncates anything longer than
// the 64-byte buffer.
std::string Fixed(double v, int places) {
  char buf[64];
  std::snprintf(buf, sizeof buf, "%.*f", places, v);
  return buf;
}

// Any code other than 1 or 2 yields an empty name, which in the kCsv programs table leaves the
// period cell blank.
const char* PeriodName(int period) {
  switch (period) {
    case 1:
      return "day";
    case 2:
      return "month";
    default:
      return "";
  }
}

// A limit of zero or less means no allowance and gives an empty text; the period suffix is added
// only for the two known periods.
std::string AllowanceText(const Allowance& a, const char* unit) {
  if (a.limit <= 0) return "";
  std::string text = std::to_string(a.limit) + " " + unit;
  if (a.period == 1 || a.period == 2) text += std::string("/") + PeriodName(a.period);
  return text;
}

// Left() at or below zero shows "none" rather than a negative figure, e.g. 12.5 MB left with 3
// places shows "12.500 MB".
std::string LeftText(const Allowance& a, const char* unit, int places) {
  if (a.limit <= 0) return "";
  if (a.Left() <= 0) return "none";
  return Fixed(a.Left(), places) + " " + unit;
}

// Skipping empty sides means a program with only a time allowance shows that text alone, with no
// stray comma.
std::string Join(const std::string& a, const std::string& b) {
  if (a.empty()) return b;
  if (b.empty()) return a;
  return a + ", " + b;
}

std::string Status(const ProgramUsage& u) {
  if (u.blocked == 0) return "allowed";
  return "blocked: " + BlockReasonText(u.blockreason);
}

// Id 0 shows "-", and an id without a name shows only the number, e.g. "news" with id 7 gives
// "news (7)".
std::string CategoryText(const HostVisits& h) {
  if (h.catid == 0) return "-";
  if (h.category.empty()) return std::to_string(h.catid);
  return h.category + " (" + std::to_string(h.catid) + ")";
}

// The result is exactly n long, e.g. a 45-byte action with n 40 keeps 37 bytes plus "...".
std::string Shortened(const std::string& s, size_t n) {
  if (s.size() <= n) return s;
  return s.substr(0, n - 3) + "...";
}

}  // namespace

// Rounds to whole seconds before splitting, so 1.5 hours is 5400 seconds, giving "1:30:00"; hours
// do not wrap at 24.
std::string HoursText(double hours) {
  long seconds = std::lround(hours * 3600);
  char buf[32];
  std::snprintf(buf, sizeof buf, "%ld:%02ld:%02ld", seconds / 3600, seconds / 60 % 60,
                seconds % 60);
  return buf;
}

Table ProgramsTable(const ReportData& data, Form form) {
  Table t;
  if (form == Form::kText) {
    // Eight columns, with the traffic and time allowances each merged into one ALLOWANCE cell and
    // one LEFT cell.
    t.columns = {{"PROGRAM"},      {"RECV MB", true}, {"SENT MB", true}, {"ONLINE", true},
                 {"VISITS", true}, {"ALLOWANCE"},     {"LEFT"},          {"STATUS"}};
    for (const ProgramUsage& u : data.programs) {
      t.rows.push_back({u.name, Fixed(u.recv_mb, 3), Fixed(u.sent_mb, 3), HoursText(u.hours),
                        std::to_string(u.visits),
                        Join(AllowanceText(u.traffic, "MB"), AllowanceText(u.time, "h")),
                        Join(LeftText(u.traffic, "MB", 3), LeftText(u.time, "h", 2)), Status(u)});
    }
    return t;
  }
  // Fourteen headers; each allowance contributes three of them (limit, period, left), in the same
  // order that the lambda below inserts its cells.
  for (const char* h :
       {"program", "full_name", "received_mb", "sent_mb", "online_hours", "visits",
        "traffic_allowance_mb", "traffic_period", "traffic_left_mb", "time_allowance_h",
        "time_period", "time_left_h", "blocked", "block_reason"}) {
    t.columns.push_back({h});
  }
  for (const ProgramUsage& u : data.programs) {
    // Always appends exactly three cells, blank when there is no limit, so every row stays aligned
    // with the fourteen headers.
    auto limit = [](const Allowance& a, std::vector<std::string>* row) {
      if (a.limit <= 0) {
        row->insert(row->end(), {"", "", ""});
      } else {
        row->insert(row->end(),
                    {std::to_string(a.limit), PeriodName(a.period), Fixed(a.Left(), 6)});
      }
    };
    std::vector<std::string> row = {u.name,
                                    u.fullname,
                                    Fixed(u.recv_mb, 6),
                                    Fixed(u.sent_mb, 6),
                                    Fixed(u.hours, 6),
                                    std::to_string(u.visits)};
    limit(u.traffic, &row);
    limit(u.time, &row);
    row.push_back(std::to_string(u.blocked));
    // The reason text is only looked up when blocked is nonzero; otherwise the cell stays empty.
    row.push_back(u.blocked != 0 ? BlockReasonText(u.blockreason) : "");
    t.rows.push_back(std::move(row));
  }
  return t;
}

Table HostsTable(const ReportData& data, Form form) {
  Table t;
  // The text form shows kilobytes with one decimal, while kCsv splits category id and name into
  // two columns and uses three decimals.
  if (form == Form::kText) {
    t.columns = {{"HOST"},           {"CATEGORY"},      {"VISITS", true}, {"REFUSED", true},
                 {"PROGRAMS", true}, {"RECV KB", true}, {"SENT KB", true}};
    for (const HostVisits& h : data.hosts) {
      t.rows.push_back({h.host, CategoryText(h), std::to_string(h.visits),
                        std::to_string(h.refused), std::to_string(h.programs), Fixed(h.kb_recv, 1),
                        Fixed(h.kb_sent, 1)});
    }
    return t;
  }
  for (const char* h : {"host", "category_id", "category", "visits", "refused", "programs",
                        "received_kb", "sent_kb"}) {
    t.columns.push_back({h});
  }
  for (const HostVisits& h : data.hosts) {
    t.rows.push_back({h.host, std::to_string(h.catid), h.category, std::to_string(h.visits),
                      std::to_string(h.refused), std::to_string(h.programs), Fixed(h.kb_recv, 3),
                      Fixed(h.kb_sent, 3)});
  }
  return t;
}

Table RefusalsTable(const ReportData& data, Form form, size_t last) {
  Table t;
  size_t first = 0;
  if (form == Form::kText) {
    t.columns = {{"TIME"}, {"PROGRAM"}, {"HOST"}, {"PORT", true}, {"ACTION"}, {"WHY"}};
    // Only the text form trims the list, e.g. 100 refusals with last 20 give first 80 and rows 80
    // to 99; with a last of 0, or no more refusals than last, it starts at 0.
    if (last > 0 && data.refusals.size() > last) first = data.refusals.size() - last;
  } else {
    for (const char* h : {"time", "program", "host", "port", "action", "why"}) {
      t.columns.push_back({h});
    }
  }
  for (size_t i = first; i < data.refusals.size(); ++i) {
    const Refusal& r = data.refusals[i];
    t.rows.push_back({r.time, r.program, r.host, std::to_string(r.port),
                      form == Form::kText ? Shortened(r.action, 40) : r.action, r.why});
  }
  return t;
}

std::vector<std::pair<std::string, int>> RefusalsByReason(const ReportData& data) {
  // The map keeps reasons in alphabetical order, and stable_sort by descending count preserves
  // that order among ties, e.g. {a:2, b:5, c:2} becomes b, a, c.
  std::map<std::string, int> counts;
  for (const Refusal& r : data.refusals) ++counts[r.why];
  std::vector<std::pair<std::string, int>> out(counts.begin(), counts.end());
  std::stable_sort(out.begin(), out.end(),
                   [](const auto& a, const auto& b) { return a.second > b.second; });
  return out;
}

}  // namespace kestrel::report
