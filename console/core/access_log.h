// The access log of one program or of all programs, read from the journal
// HostAccess and the hosts it names (_HostsMonitored): every access ("View
// sites and pages") or one row per host with its hits, last access and sums
// ("View sites only"), between two days, in one of four orders, at most
// 10000 rows. Each row carries its category's name and, for accesses, the
// name of the protocol of its port.
//
// Setting a host's category from the log: refused when the host has a
// category already; otherwise the journal's rows of the host, and the
// host's addresses as sites of the category. The service reads categories
// only when it starts, so the caller restarts it afterwards.
//
// Thread safety: none; the user interface thread runs every statement.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "console/core/program_list.h"
#include "database/console_db.h"

namespace kestrel::console {

inline constexpr size_t kMaxLogRows = 10000;

enum class LogView { kSitesOnly, kSitesAndPages };
// The sort keys: host, action, port, time.
enum class LogSortKey { kHost = 1, kAction = 2, kPort = 3, kTime = 4 };

struct LogQuery {
  uint32_t user_id = 0;  // 0: all programs
  LogView view = LogView::kSitesAndPages;
  LogSortKey key = LogSortKey::kTime;
  bool ascending = true;
  LocalDate first;  // from its 00:00:00
  LocalDate last;   // to its 23:59:59
};

// The statement for the query, with its markers: the program (when one is
// chosen), then the two bounds.
std::string AccessLogStatement(const LogQuery& q);
// "%Y.%m.%d 00:00:00" and "%Y.%m.%d 23:59:59".
std::string FirstBound(LocalDate day);
std::string LastBound(LocalDate day);

// The sort key a click on a column header chooses in the view, or 0 for a
// column that does not sort. Pages: host, action, (category), protocol by
// its port, time. Sites: host, hits, category, last time.
int SortKeyForColumn(LogView view, int column);
// The sort after a click: the same key again reverses the direction; another
// key sorts ascending.
void SortAfterClick(LogQuery* q, int column);

struct LogPageRow {
  std::string access_time;
  int port = 0;
  std::string action;
  double duration = 0;
  double kb_recv = 0;
  double kb_sent = 0;
  std::string host;
  uint32_t host_id = 0;
  int catid = 0;
  int blocked = 0;
  std::string category;  // empty: none
  std::string protocol;  // empty: none known for the port
};

struct LogSiteRow {
  std::string host;
  uint32_t host_id = 0;
  int catid = 0;
  std::string last_time;
  int hits = 0;
  double kb_recv = 0;
  double kb_sent = 0;
  std::string category;
};

struct AccessLog {
  std::vector<LogPageRow> pages;  // filled in the pages view
  std::vector<LogSiteRow> sites;  // filled in the sites view
  bool truncated = false;         // more than kMaxLogRows rows matched
};

AccessLog ReadAccessLog(db::ConsoleDb* db, const LogQuery& q);

// True when a category id is a usable category (not 0 and not 100).
bool HasCategory(int catid);

enum class SetCategoryResult { kAlreadyCategorised, kSet };
// Sets the category of a journal host that has none.
SetCategoryResult SetHostCategory(db::ConsoleDb* db, uint32_t host_id, const std::string& host,
                                  int current_catid, int cat_id);

}  // namespace kestrel::console
