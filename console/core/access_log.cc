/*
 * Builds the access log's statement from fixed pieces, binds its markers in the same order and
 * reads the rows into page or site rows, stopping at kMaxLogRows. The statement is put together in
 * a fixed order: a base chosen by view and by whether one program is chosen, the two time bounds,
 * GROUP BY for the sites view, and an ORDER BY taken from a table of four keys by two directions.
 * Category and protocol names are filled in only after the cursor is closed, through a per-key
 * cache. SortKeyForColumn and SortAfterClick turn a header click into the query's key and
 * direction. SetHostCategory writes a category to a host's journal rows and replaces the host's
 * _CategorySites rows.
 */
#include "console/core/access_log.h"

#include <cstdio>
#include <cstdlib>
#include <map>

#include "database/odbc_util.h"

namespace kestrel::console {
namespace {

// The marker here is the program's id, bound first by ReadAccessLog. Its ten columns are read back
// by position 1 to 10, so their order must match the reads.
constexpr char kPagesOfProgram[] =
    "SELECT HostAccess.access_time, HostAccess.port, HostAccess.\"action\", HostAccess.duration, "
    "HostAccess.mb_recv, HostAccess.mb_send, host_name, host_id, HostAccess.catid, "
    "HostAccess.blocked FROM HostAccess, _HostsMonitored WHERE HostAccess.user_id = (?) AND "
    "HostAccess.accesshost_id = host_id";
constexpr char kPagesOfAll[] =
    "SELECT HostAccess.access_time, HostAccess.port, HostAccess.\"action\", HostAccess.duration, "
    "HostAccess.mb_recv, HostAccess.mb_send, host_name, host_id, HostAccess.catid, "
    "HostAccess.blocked FROM HostAccess, _HostsMonitored WHERE HostAccess.accesshost_id = host_id";
// Site rows are read by position 1 to 7. The ORDER BY keys of kSiteOrder use the same aggregates.
constexpr char kSitesOfProgram[] =
    "SELECT host_name, host_id, MAX(HostAccess.catid), MAX(HostAccess.access_time), "
    "COUNT(HostAccess.access_time), SUM(HostAccess.mb_recv), SUM(HostAccess.mb_send) FROM "
    "_HostsMonitored, HostAccess  WHERE HostAccess.user_id = (?) AND HostAccess.accesshost_id = "
    "host_id";
constexpr char kSitesOfAll[] =
    "SELECT host_name, host_id, MAX(HostAccess.catid), MAX(HostAccess.access_time), "
    "COUNT(HostAccess.access_time), SUM(HostAccess.mb_recv), SUM(HostAccess.mb_send) FROM "
    "_HostsMonitored, HostAccess  WHERE HostAccess.accesshost_id = host_id";
// Every base ends inside a WHERE clause, so the bounds join it with AND. They come before GROUP
// BY, which must follow WHERE.
constexpr char kTimeBounds[] =
    " AND HostAccess.access_time >= (?) AND HostAccess.access_time <= (?)";
// Appended only in the sites view, after the time bounds and before the ORDER BY.
constexpr char kGroupBy[] = " GROUP BY  host_name,  host_id";

// The orders of the pages view by key 1 to 4.
constexpr const char* kPageOrder[4][2] = {
    {" ORDER BY host_name ASC", " ORDER BY host_name DESC"},
    {" ORDER BY action ASC", " ORDER BY action DESC"},
    {" ORDER BY port ASC", " ORDER BY port DESC"},
    {" ORDER BY HostAccess.access_time ASC", " ORDER BY HostAccess.access_time DESC"},
};
// The sites view has one row per host: its keys sort by the columns it
// shows (host, hits, category, last time), which every engine accepts
// after GROUP BY, where a column of a single access is not.
constexpr const char* kSiteOrder[4][2] = {
    {" ORDER BY host_name ASC", " ORDER BY host_name DESC"},
    {" ORDER BY COUNT(HostAccess.access_time) ASC", " ORDER BY COUNT(HostAccess.access_time) DESC"},
    {" ORDER BY MAX(HostAccess.catid) ASC", " ORDER BY MAX(HostAccess.catid) DESC"},
    {" ORDER BY MAX(HostAccess.access_time) ASC", " ORDER BY MAX(HostAccess.access_time) DESC"},
};

// Each takes one integer marker, which NameCache binds as marker 1.
constexpr char kSelectCategory[] = "SELECT cat_name FROM _Categories WHERE cat_id = ?";
constexpr char kSelectProtocol[] =
    "SELECT proto_name FROM _Protocols, _Ports WHERE id = proto_id AND port_number = ?";

constexpr char kUpdateJournalCategory[] = "UPDATE HostAccess SET catid = ? WHERE accesshost_id = ?";
// Only rows with host_type 0 become sites of the category.
constexpr char kSelectAddresses[] =
    "SELECT ip_addr FROM _HostAddresses WHERE hostid = ? AND host_type = 0";
constexpr char kDeleteCategorySite[] = "DELETE FROM _CategorySites WHERE site_name = ?";
constexpr char kInsertCategorySite[] =
    "INSERT INTO _CategorySites (site_name, site_ip, cat_id) VALUES (?, ?, ?)";

// Reads decimal text; text that does not start with digits gives 0.
uint32_t Id(const char* text) { return static_cast<uint32_t>(std::strtoul(text, nullptr, 10)); }

// The fields are zero-padded to four, two and two digits and joined by dots, then a space and the
// time. The 64-byte buffer holds the widest int values.
std::string Bound(LocalDate day, const char* time) {
  char text[64];
  std::snprintf(text, sizeof text, "%04d.%02d.%02d %s", day.year, day.month, day.day, time);
  return text;
}

// Names looked up once per distinct key: the journal repeats few
// categories and ports over many rows.
class NameCache {
 public:
  NameCache(db::ConsoleDb* db, const char* sql) : db_(db), sql_(sql) {}
  // A miss binds the key, runs the statement and stores the first column. A failed lookup stores
  // an empty name, so that key is not queried again. The reference points into a std::map, whose
  // elements stay valid when later keys are inserted.
  const std::string& Get(int key) {
    auto it = names_.find(key);
    if (it != names_.end()) return it->second;
    db_->BindInteger(1, static_cast<uint32_t>(key));
    std::string name;
    if (db_->ExecuteSql(sql_, db::kFetchFirst) == SQL_SUCCESS) name = db_->col(1);
    return names_.emplace(key, std::move(name)).first->second;
  }

 private:
  db::ConsoleDb* db_;
  const char* sql_;
  std::map<int, std::string> names_;
};

}  // namespace

std::string FirstBound(LocalDate day) { return Bound(day, "00:00:00"); }
std::string LastBound(LocalDate day) { return Bound(day, "23:59:59"); }

std::string AccessLogStatement(const LogQuery& q) {
  bool pages = q.view == LogView::kSitesAndPages;
  bool one = q.user_id != 0;
  // Four bases: the pages or sites view, each for one program or for all of them.
  std::string sql =
      pages ? (one ? kPagesOfProgram : kPagesOfAll) : (one ? kSitesOfProgram : kSitesOfAll);
  sql += kTimeBounds;
  if (!pages) sql += kGroupBy;
  int key = static_cast<int>(q.key);
  // A key outside 1 to 4 sorts by time. For example, key 2 in the sites view, descending, takes
  // kSiteOrder[1][1]: COUNT descending.
  if (key < 1 || key > 4) key = 4;
  sql += (pages ? kPageOrder : kSiteOrder)[key - 1][q.ascending ? 0 : 1];
  return sql;
}

// In the pages view, column 2 (category) maps to 0 and does not sort, and columns 3 and 4 give
// keys 3 and 4. In the sites view, column c gives key c+1.
int SortKeyForColumn(LogView view, int column) {
  if (view == LogView::kSitesAndPages) {
    static constexpr int kKeys[] = {1, 2, 0, 3, 4};
    return column >= 0 && column < 5 ? kKeys[column] : 0;
  }
  return column >= 0 && column < 4 ? column + 1 : 0;
}

void SortAfterClick(LogQuery* q, int column) {
  int key = SortKeyForColumn(q->view, column);
  if (key == 0) return;
  // For example, with key 4 ascending, a click on pages column 4 gives descending. A click on
  // column 0 gives key 1 ascending.
  if (static_cast<int>(q->key) == key) {
    q->ascending = !q->ascending;
  } else {
    q->key = static_cast<LogSortKey>(key);
    q->ascending = true;
  }
}

AccessLog ReadAccessLog(db::ConsoleDb* db, const LogQuery& q) {
  AccessLog log;
  std::string sql = AccessLogStatement(q);
  int n = 1;
  // Marker numbers follow the statement: with a program the bounds are markers 2 and 3, without
  // one they are 1 and 2.
  if (q.user_id != 0) db->BindInteger(n++, q.user_id);
  std::string first = FirstBound(q.first), last = LastBound(q.last);
  db->BindText(n++, first);
  db->BindText(n, last);
  bool pages = q.view == LogView::kSitesAndPages;
  if (db::Succeeded(db->ExecuteSql(sql.c_str(), db::kFetchOpen))) {
    // One row past the bound tells that there are more.
    while (db::Succeeded(db->Fetch())) {
      size_t count = pages ? log.pages.size() : log.sites.size();
      // The check runs after a row is fetched. So exactly kMaxLogRows matches leave truncated
      // false, and only a further row sets it.
      if (count == kMaxLogRows) {
        log.truncated = true;
        break;
      }
      if (pages) {
        LogPageRow r;
        r.access_time = db->col(1);
        r.port = db->Int(2);
        r.action = db->col(3);
        r.duration = db->Real(4);
        r.kb_recv = db->Real(5);
        r.kb_sent = db->Real(6);
        r.host = db->col(7);
        r.host_id = Id(db->col(8));
        r.catid = db->Int(9);
        r.blocked = db->Int(10);
        log.pages.push_back(std::move(r));
      } else {
        LogSiteRow r;
        r.host = db->col(1);
        r.host_id = Id(db->col(2));
        r.catid = db->Int(3);
        r.last_time = db->col(4);
        r.hits = db->Int(5);
        r.kb_recv = db->Real(6);
        r.kb_sent = db->Real(7);
        log.sites.push_back(std::move(r));
      }
    }
  }
  // The cursor is closed whether or not the statement succeeded.
  db->CloseCursor();
  // The names after the cursor is closed: the console has one statement.
  NameCache categories(db, kSelectCategory);
  NameCache protocols(db, kSelectProtocol);
  for (LogPageRow& r : log.pages) {
    r.category = categories.Get(r.catid);
    r.protocol = protocols.Get(r.port);
  }
  for (LogSiteRow& r : log.sites) r.category = categories.Get(r.catid);
  return log;
}

bool HasCategory(int catid) { return catid != 0 && catid != 100; }

SetCategoryResult SetHostCategory(db::ConsoleDb* db, uint32_t host_id, const std::string& host,
                                  int current_catid, int cat_id) {
  // The current category comes from the caller's row and is not read again from the database.
  if (HasCategory(current_catid)) return SetCategoryResult::kAlreadyCategorised;
  db->BindInteger(1, static_cast<uint32_t>(cat_id));
  db->BindInteger(2, host_id);
  // This updates every journal row of the host. Its result is not checked.
  db->ExecuteSql(kUpdateJournalCategory, db::kFetchFirst);
  std::vector<std::string> addresses;
  db->BindInteger(1, host_id);
  if (db::Succeeded(db->ExecuteSql(kSelectAddresses, db::kFetchOpen))) {
    while (db::Succeeded(db->Fetch())) addresses.emplace_back(db->col(1));
  }
  // Closed before the next statement runs on the same connection.
  db->CloseCursor();
  db->BindText(1, host);
  // Every existing site row of this name is removed first, so setting the category again does not
  // add duplicate rows.
  db->ExecuteSql(kDeleteCategorySite, db::kFetchFirst);
  // A host without a known address is still listed by its name, so the
  // category holds when the service loads the sites again.
  if (addresses.empty()) addresses.emplace_back();
  // One row per address, each with the host's name and the new category. All three markers are
  // bound again for each insert.
  for (const std::string& a : addresses) {
    db->BindText(1, host);
    db->BindText(2, a);
    db->BindInteger(3, static_cast<uint32_t>(cat_id));
    db->ExecuteSql(kInsertCategorySite, db::kFetchFirst);
  }
  return SetCategoryResult::kSet;
}

}  // namespace kestrel::console
