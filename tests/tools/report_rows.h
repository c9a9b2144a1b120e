// What kestrel-report must say about an instance, worked out from the
// database's raw rows (no aggregate in SQL): the day rows summed per program
// over the period, the journal's visits counted per host, its refused
// visits. And a reader of the report's CSV, to compare the two.
#pragma once

#include <cmath>
#include <cstdlib>
#include <map>
#include <set>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "database/connection.h"
#include "database/odbc_util.h"

namespace kestrel::testing {

using CsvRow = std::vector<std::string>;
using CsvSection = std::vector<CsvRow>;  // the header row first

// Under LeakSanitizer the report's standard error would end with the list of
// suppressions used (the ODBC drivers' own leaks); the tests read its output
// whole, so that list is left out. Leaks themselves are still reported.
inline void QuietLeakSuppressions() {
  const char* lsan = std::getenv("LSAN_OPTIONS");
  if (lsan == nullptr) return;
  std::string options = lsan;
  if (options.find("print_suppressions") == std::string::npos) {
    setenv("LSAN_OPTIONS", (options + ":print_suppressions=0").c_str(), 1);
  }
}

// The report's --csv output: its sections, each a header row and rows.
inline std::vector<CsvSection> ParseCsv(const std::string& text) {
  std::vector<CsvSection> sections(1);
  CsvRow row;
  std::string cell;
  bool quoted = false, any = false;
  for (size_t i = 0; i < text.size(); ++i) {
    char c = text[i];
    if (quoted) {
      if (c == '"' && i + 1 < text.size() && text[i + 1] == '"') {
        cell += '"';
        ++i;
      } else if (c == '"') {
        quoted = false;
      } else {
        cell += c;
      }
    } else if (c == '"') {
      quoted = any = true;
    } else if (c == ',') {
      row.push_back(cell);
      cell.clear();
      any = true;
    } else if (c == '\r' && i + 1 < text.size() && text[i + 1] == '\n') {
      ++i;
      if (!any && cell.empty() && row.empty()) {
        if (!sections.back().empty()) sections.emplace_back();
        continue;
      }
      row.push_back(cell);
      sections.back().push_back(row);
      row.clear();
      cell.clear();
      any = false;
    } else {
      cell += c;
      any = true;
    }
  }
  if (sections.back().empty()) sections.pop_back();
  return sections;
}

// Every row of a statement, each column as text.
inline std::vector<std::vector<std::string>> RawRows(const std::string& dsn,
                                                     const db::DbLogin& login, const char* sql,
                                                     int columns) {
  std::vector<std::vector<std::string>> rows;
  db::DbConnection db;
  if (db.Connect(dsn, login) != 1) return rows;
  {
    auto q = db.Main();
    q.Exec(sql, db::kFetchOpen);
    while (db::Succeeded(q.Fetch())) {
      std::vector<std::string> row;
      for (int c = 1; c <= columns; ++c) row.push_back(q.col(c));
      rows.push_back(row);
    }
    q.Close();
  }
  db.Disconnect();
  return rows;
}

struct ExpectedProgram {
  double recv = 0, sent = 0, hours = 0;
  int visits = 0, blocked = 0;
};
struct ExpectedHost {
  int visits = 0, refused = 0;
  double kb_recv = 0, kb_sent = 0;
  std::set<std::string> programs;
};

// Checks a full --csv report (run with --top 0) for the days [from, to]
// ("YYYY-MM-DD") against the rows of the data source, read with login.
inline void CheckReportAgainstRows(const std::string& dsn, const db::DbLogin& login,
                                   const std::string& csv, const std::string& from,
                                   const std::string& to) {
  auto in_period = [&](std::string day) {
    for (char& c : day) c = c == '.' ? '-' : c;
    day = day.substr(0, 10);
    return day >= from && day <= to;
  };
  std::map<std::string, std::string> name_of;
  std::map<std::string, ExpectedProgram> programs;
  for (const auto& u : RawRows(dsn, login, "SELECT user_id, username, blocked FROM users", 3)) {
    name_of[u[0]] = u[1];
    programs[u[1]].blocked = std::atoi(u[2].c_str());
  }
  for (const auto& r :
       RawRows(dsn, login,
               "SELECT user_id, \"current_time\", data, senddata FROM traffic_use WHERE period = 0",
               4)) {
    if (!in_period(r[1]) || name_of.count(r[0]) == 0) continue;
    programs[name_of[r[0]]].recv += std::atof(r[2].c_str());
    programs[name_of[r[0]]].sent += std::atof(r[3].c_str());
  }
  for (const auto& r :
       RawRows(dsn, login, "SELECT user_id, \"current_time\", data FROM time_use WHERE period = 0",
               3)) {
    if (in_period(r[1]) && name_of.count(r[0]) != 0) {
      programs[name_of[r[0]]].hours += std::atof(r[2].c_str());
    }
  }
  std::map<std::string, ExpectedHost> hosts;
  std::multiset<std::string> refusals;  // "time program host"
  int visits = 0;
  for (const auto& r : RawRows(dsn, login,
                               "SELECT access_time, user_id, host_name, blocked, mb_recv, mb_send "
                               "FROM HostAccess, _HostsMonitored WHERE accesshost_id = host_id",
                               6)) {
    if (!in_period(r[0])) continue;
    ++visits;
    ExpectedHost& h = hosts[r[2]];
    ++h.visits;
    h.kb_recv += std::atof(r[4].c_str());
    h.kb_sent += std::atof(r[5].c_str());
    h.programs.insert(r[1]);
    if (name_of.count(r[1]) != 0) ++programs[name_of[r[1]]].visits;
    if (r[3] == "1") {
      ++h.refused;
      refusals.insert(r[0] + " " + name_of[r[1]] + " " + r[2]);
    }
  }

  std::vector<CsvSection> sections = ParseCsv(csv);
  ASSERT_EQ(sections.size(), 3u) << csv;
  // Programs: every one with usage or visits in the period, each figure.
  std::set<std::string> listed;
  const CsvSection& p = sections[0];
  ASSERT_EQ(p[0][0], "program");
  for (size_t i = 1; i < p.size(); ++i) {
    SCOPED_TRACE(p[i][0]);
    ASSERT_EQ(p[i].size(), 14u);
    const ExpectedProgram& e = programs[p[i][0]];
    listed.insert(p[i][0]);
    EXPECT_NEAR(std::atof(p[i][2].c_str()), e.recv, 1e-5);
    EXPECT_NEAR(std::atof(p[i][3].c_str()), e.sent, 1e-5);
    EXPECT_NEAR(std::atof(p[i][4].c_str()), e.hours, 1e-5);
    EXPECT_EQ(std::atoi(p[i][5].c_str()), e.visits);
    EXPECT_EQ(std::atoi(p[i][12].c_str()), e.blocked);
  }
  for (const auto& [name, e] : programs) {
    if (e.recv > 0 || e.sent > 0 || e.hours > 0 || e.visits > 0 || e.blocked != 0) {
      EXPECT_EQ(listed.count(name), 1u) << name << " is missing from the report";
    }
  }
  // Hosts: every host of the period, with its counts and kilobytes.
  const CsvSection& h = sections[1];
  ASSERT_EQ(h[0][0], "host");
  EXPECT_EQ(h.size() - 1, hosts.size());
  int previous = 1 << 30;
  for (size_t i = 1; i < h.size(); ++i) {
    SCOPED_TRACE(h[i][0]);
    ASSERT_EQ(h[i].size(), 8u);
    ASSERT_EQ(hosts.count(h[i][0]), 1u);
    const ExpectedHost& e = hosts[h[i][0]];
    EXPECT_EQ(std::atoi(h[i][3].c_str()), e.visits);
    EXPECT_LE(e.visits, previous) << "the most visited first";
    previous = e.visits;
    EXPECT_EQ(std::atoi(h[i][4].c_str()), e.refused);
    EXPECT_EQ(std::atoi(h[i][5].c_str()), static_cast<int>(e.programs.size()));
    EXPECT_NEAR(std::atof(h[i][6].c_str()), e.kb_recv, 1e-2);
    EXPECT_NEAR(std::atof(h[i][7].c_str()), e.kb_sent, 1e-2);
  }
  // Refused visits: each one, with a reason.
  const CsvSection& r = sections[2];
  ASSERT_EQ(r[0][0], "time");
  std::multiset<std::string> reported;
  for (size_t i = 1; i < r.size(); ++i) {
    ASSERT_EQ(r[i].size(), 6u);
    reported.insert(r[i][0] + " " + r[i][1] + " " + r[i][2]);
    EXPECT_FALSE(r[i][5].empty());
  }
  EXPECT_EQ(reported, refusals);
  (void)visits;
}

}  // namespace kestrel::testing
