// Site categories: the category table (110 slots of cat_id), the site
// index of the first 40 slots, and the lookup of new sites at the remote
// category service, with its suspension after a failure and its retry after
// 90 s.
//
// The administrator's own categories (ids above 100) take the first slots,
// then the category service's in id order: only slots 0 to 39 are indexed,
// and the service may define more than 40 categories.
//
// A site is known, and never asked of the service, when the index holds it
// under a slot from 1 to 39 or under an administrator's category, or when it
// was asked before in this run (AskedSites: the names whose answer the index
// cannot show).
//
// Thread safety: lookups are serialised by one lock (each may wait for the
// HTTPS answer), taken only once the site is found not to be known, so a
// request for a known site never waits behind a remote lookup; writes to the
// site index by another lock, which LoadCategories holds too; SiteInCategory
// reads without a lock. The database statements run on the main statement,
// which the connection serialises.
#pragma once

#include <atomic>
#include <cstdint>
#include <mutex>
#include <string>
#include <string_view>

#include "database/connection.h"
#include "platform/inet.h"
#include "platform/registry.h"
#include "service/config/settings.h"
#include "service/sites/asked_sites.h"
#include "service/sites/site_index.h"

namespace kestrel::service {

inline constexpr int kCategorySlots = 110;
inline constexpr int kMaxAnswerIds = 20;
inline constexpr uint32_t kCategoryRetryMs = 90000;
inline constexpr size_t kMaxCategoryAnswer = 1000;
inline constexpr char kCategoryAgent[] = "Kestrel";
inline constexpr char kWininetLog[] = "wininet.log";
// Ids above this are the administrator's own categories.
inline constexpr int32_t kLastServiceCategory = 100;
// Slots 1 to 39: a site the index holds there needs no lookup.
inline constexpr uint64_t kServiceKnownSlots = ((uint64_t{1} << kIndexedCategories) - 1) & ~1ull;

// The answer's parse: the ids (at most 20) when the answer is well formed,
// its code is "0" and it echoes `site`. Returns the number of ids (0 = the
// answer is refused).
int ParseCategoryAnswer(const std::string& answer, const std::string& site, int32_t* ids);

class Categories {
 public:
  Categories() = default;
  Categories(const Categories&) = delete;
  Categories& operator=(const Categories&) = delete;

  // Where the service is, and the registry that "path" (the log) is read from.
  void Configure(const Settings& settings, const platform::Registry& registry);

  // LoadCategories: the table from _Categories, the local categories' sites
  // (cat_id > 100) into the index.
  void Load(db::DbConnection* db);
  // A fresh start of the index (the old tree stays readable).
  void ClearIndex();

  int count() const { return count_.load(std::memory_order_acquire); }
  int32_t cat_id(int slot) const { return slots_[slot].load(std::memory_order_acquire); }
  // The first slot holding id, or count() when none.
  int SlotOf(int32_t id) const;

  // Both normalise the name in place (it must be writable and terminated).
  void AddSiteToCategory(char* name, int slot);
  bool SiteInCategory(char* name, int slot) const;
  // Normalises the name in place and returns the slots (bits 0..39) whose
  // categories hold it: SiteInCategory for every slot in one walk.
  uint64_t CategoryMask(char* name) const;
  // The same for a name already normalised (it is not normalised again).
  uint64_t NormalisedCategoryMask(std::string_view name) const;

  // LookupSiteCategory: makes sure the host is categorised.
  void LookupSiteCategory(const char* host, db::DbConnection* db);
  // The slots (bits 0..39) under which a site counts as known: 1 to 39 and
  // the administrator's categories.
  uint64_t known_slots() const { return known_slots_.load(std::memory_order_acquire); }
  // The names asked in this run that the index cannot show.
  const AskedSites& asked() const { return asked_; }
  bool suspended() const { return suspended_.load(std::memory_order_acquire) != 0; }
  // Site names the index dropped for want of memory (never found).
  size_t dropped_sites() const { return index_.dropped_names(); }
  uint32_t last_retry() const { return last_retry_.load(); }

  // The remote service's parts, under the lookup lock.
  int ConnectCategoryService();
  // 1 with the ids (at most 20) and their number, or 0.
  int QueryCategoryService(const std::string& site, int32_t* ids, int* count);

 private:
  void LogFailure(const char* step, int error);
  // The normalised name is categorised or was asked in this run.
  bool Known(std::string_view name) const;

  std::atomic<int32_t> slots_[kCategorySlots] = {};
  std::atomic<int> count_{0};
  std::atomic<uint64_t> known_slots_{kServiceKnownSlots};
  AskedSites asked_;
  SiteIndex index_;
  std::mutex write_mu_;

  std::mutex lookup_mu_;
  std::atomic<int32_t> suspended_{1};  // suspended at start
  std::atomic<uint32_t> last_retry_{0};
  platform::InetConnection inet_;

  std::string host_, ca_file_;
  int port_ = 443;
  const platform::Registry* registry_ = nullptr;
};

}  // namespace kestrel::service
