// The edits of the resource dialogs: what OK stores for each kind of
// resource, the deletion from the tree, and the category membership of sites
// ("Sites in Categories"). Each Save answers the message that keeps its
// dialog open, or nothing when the resource is stored.
//
// The service reads categories and protocol ports only when it starts: after
// SaveCategory, SaveProtocol and the "Sites in Categories" edits the window
// restarts it.
//
// Thread safety: none; the user interface thread runs every statement.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "console/core/messages.h"
#include "console/core/resource_tree.h"
#include "database/console_db.h"

namespace kestrel::console {

// Domain, user-defined site, protocol and URL part: id 0 adds, another id
// updates that row. On success *stored_id holds the row's key.
std::optional<Msg> SaveDomain(db::ConsoleDb* db, uint32_t id, const std::string& name,
                              uint32_t* stored_id);
std::optional<Msg> SaveWord(db::ConsoleDb* db, uint32_t id, const std::string& word,
                            uint32_t* stored_id);

// A user-defined site with its addresses, which replace those stored.
std::optional<Msg> SaveSite(db::ConsoleDb* db, uint32_t id, const std::string& name,
                            const std::vector<std::string>& addresses, uint32_t* stored_id);
// The addresses of a site: host_type 1 for a user-defined site, 0 for one the
// service detected.
std::vector<std::string> ReadSiteAddresses(db::ConsoleDb* db, uint32_t host_id, int host_type);
std::string ReadSiteName(db::ConsoleDb* db, uint32_t host_id, bool detected);

// A protocol and its ports, which replace those stored; at least one port.
std::optional<Msg> SaveProtocol(db::ConsoleDb* db, uint32_t id, const std::string& name,
                                const std::vector<int>& ports, uint32_t* stored_id);
std::vector<int> ReadProtocolPorts(db::ConsoleDb* db, uint32_t id);
std::string ReadProtocolName(db::ConsoleDb* db, uint32_t id);

// A subnetwork: address and mask as "a.b.c.d".
std::optional<Msg> SaveSubnet(db::ConsoleDb* db, uint32_t id, const std::string& address,
                              const std::string& mask, uint32_t* stored_id);
bool ReadSubnet(db::ConsoleDb* db, uint32_t id, std::string* address, std::string* mask);

std::string ReadDomainName(db::ConsoleDb* db, uint32_t id);
std::string ReadWord(db::ConsoleDb* db, uint32_t id);

// A time of access interval: days as bits, bit 0 Monday to bit 6 Sunday;
// times as "HH:MM". group 0 adds a new group; otherwise the group's rows
// follow the ticked days, and a day added joins every rule that held the
// group. *stored_group holds the group.
struct TimeInterval {
  unsigned days = 0;
  std::string start = "00:00";
  std::string stop = "23:59";
};
void SaveTimeInterval(db::ConsoleDb* db, uint32_t group, const TimeInterval& interval,
                      uint32_t* stored_group);
// The group of a time row (0 when there is no such row) and its interval.
uint32_t TimeGroupOf(db::ConsoleDb* db, uint32_t time_id);
TimeInterval ReadTimeInterval(db::ConsoleDb* db, uint32_t group);

// An administrator's category: numbered one more than the highest, at least
// 101, when new; its site list replaces the stored one. At most
// kMaxCategorySites sites; a name is cut to 49 characters, an address to 19.
inline constexpr size_t kMaxCategorySites = 500;
inline constexpr size_t kMaxCategorySiteName = 49;
inline constexpr size_t kMaxCategorySiteAddress = 19;
struct CategorySite {
  std::string name;
  std::string address;
  bool operator==(const CategorySite&) const = default;
};
void SaveCategory(db::ConsoleDb* db, uint32_t cat_id, const std::string& name,
                  const std::vector<CategorySite>& sites, uint32_t* stored_id);
std::string ReadCategoryName(db::ConsoleDb* db, uint32_t cat_id);
std::vector<CategorySite> ReadCategorySites(db::ConsoleDb* db, uint32_t cat_id);

// Deletes the item of a branch and its rows in every rule. Detected sites are
// not deleted (false).
bool DeleteResource(db::ConsoleDb* db, ResourceKind kind, uint32_t key);

// "Sites in Categories".
struct SiteCategory {
  std::string site;
  uint32_t cat_id = 0;
  std::string category;  // "None" when the category has no row
};
enum class SiteOrder { kSite, kCategory };
std::vector<SiteCategory> ReadCategorisedSites(db::ConsoleDb* db, SiteOrder order);
std::vector<SiteCategory> ReadUncategorisedSites(db::ConsoleDb* db);
// The categories a site can be put in, as the tree lists them.
std::vector<ResourceItem> ReadCategoryChoices(db::ConsoleDb* db);
void AddCategorySite(db::ConsoleDb* db, uint32_t cat_id, const std::string& site);
void DeleteCategorySite(db::ConsoleDb* db, uint32_t cat_id, const std::string& site);
void SetSiteCategory(db::ConsoleDb* db, const std::string& site, uint32_t cat_id);

// Lists kept by the dialogs: false with the message when the entry is there
// already.
std::optional<Msg> AddAddress(std::vector<std::string>* list, const std::string& address);
std::optional<Msg> AddPort(std::vector<int>* list, int port);

// Dotted IPv4 text of four octets; false for anything else.
bool IsIpv4(const std::string& text);
// The IPv4 addresses of a name, "%d.%d.%d.%d"; empty when it resolves to none.
std::vector<std::string> ResolveIpv4(const std::string& name);

}  // namespace kestrel::console
