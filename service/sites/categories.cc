#include "service/sites/categories.h"

#include <cstring>

#include "platform/text_number.h"
#include "platform/tick.h"
#include "service/config/log_file.h"

namespace kestrel::service {

int ParseCategoryAnswer(const std::string& answer, const std::string& site, int32_t* ids) {
  if (answer.rfind("kestreldb", 0) != 0) return 0;
  size_t p = answer.find("kestreldb|errtext");
  if (p == std::string::npos) return 0;
  p += std::strlen("kestreldb|errtext") + 1;  // one separator character
  size_t e = answer.find("|errcode", p);
  if (p > answer.size() || e == std::string::npos) return 0;
  std::string errtext = answer.substr(p, e - p);
  p = e + std::strlen("|errcode") + 1;
  size_t d = answer.find("|data", p);
  if (p > answer.size() || d == std::string::npos) return 0;
  std::string errcode = answer.substr(p, d - p);
  p = d + std::strlen("|data") + 1;
  if (p > answer.size()) return 0;
  size_t end = answer.find('|', p);
  if (end == std::string::npos) return 0;
  std::string data = answer.substr(p, end - p);
  if (errcode != "0" || errtext != site) return 0;
  int n = 0;
  size_t from = 0;
  for (size_t dot; n < kMaxAnswerIds && (dot = data.find('.', from)) != std::string::npos;
       from = dot + 1) {
    ids[n++] = platform::AtoI(data.substr(from, dot - from).c_str());
  }
  return n;
}

void Categories::Configure(const Settings& settings, const platform::Registry& registry) {
  host_ = settings.category_host;
  port_ = static_cast<int>(settings.category_port);
  ca_file_ = settings.category_ca_file;
  registry_ = &registry;
}

int Categories::SlotOf(int32_t id) const {
  int n = count();
  for (int i = 0; i < n; ++i) {
    if (cat_id(i) == id) return i;
  }
  return n;
}

void Categories::ClearIndex() {
  std::lock_guard<std::mutex> lock(write_mu_);
  index_.Clear();
}

void Categories::AddSiteToCategory(char* name, int slot) {
  size_t len = SiteIndex::Normalise(name, std::strlen(name));
  std::lock_guard<std::mutex> lock(write_mu_);
  index_.Add(std::string_view(name, len), slot);
}

bool Categories::SiteInCategory(char* name, int slot) const {
  size_t len = SiteIndex::Normalise(name, std::strlen(name));
  return index_.Contains(std::string_view(name, len), slot);
}

uint64_t Categories::CategoryMask(char* name) const {
  size_t len = SiteIndex::Normalise(name, std::strlen(name));
  return index_.Membership(std::string_view(name, len));
}

uint64_t Categories::NormalisedCategoryMask(std::string_view name) const {
  return index_.Membership(name);
}

bool Categories::Known(std::string_view name) const {
  return (index_.Membership(name) & known_slots()) != 0 || asked_.Contains(name);
}

void Categories::Load(db::DbConnection* db) {
  std::lock_guard<std::mutex> lock(write_mu_);
  index_.Clear();
  asked_.Clear();
  count_.store(0);
  for (auto& s : slots_) s.store(0);
  auto q = db->Main();
  q.Exec("SELECT cat_id FROM _Categories WHERE cat_id>0 ORDER BY cat_id", db::kFetchOpen);
  // The administrator's categories first, so that they are indexed however
  // many categories the service defines; each group in id order.
  int32_t own[kCategorySlots], service[kCategorySlots];
  int own_n = 0, service_n = 0;
  while (db::Succeeded(q.Fetch())) {
    int32_t id = q.Int(1);
    if (id > kLastServiceCategory) {
      if (own_n < kCategorySlots) own[own_n++] = id;
    } else if (service_n < kCategorySlots) {
      service[service_n++] = id;
    }
  }
  q.Close();
  int n = 0;
  uint64_t known = kServiceKnownSlots;
  for (int i = 0; i < own_n && n < kCategorySlots; ++i) {
    if (n < kIndexedCategories) known |= uint64_t{1} << n;
    slots_[n++].store(own[i], std::memory_order_release);
  }
  for (int i = 0; i < service_n && n < kCategorySlots; ++i) {
    slots_[n++].store(service[i], std::memory_order_release);
  }
  known_slots_.store(known, std::memory_order_release);
  count_.store(n, std::memory_order_release);
  q.Exec("SELECT site_name, site_ip, cat_id FROM _CategorySites WHERE cat_id>100", db::kFetchOpen);
  // Gathered first and entered at once: the index is then laid out for
  // its walks (see SiteIndex::AddAll).
  SiteBatch batch;
  char name[256];
  while (db::Succeeded(q.Fetch())) {
    std::memset(name, 0, sizeof name);
    std::memcpy(name, q.col(1), strnlen(q.col(1), sizeof name - 1));
    size_t len = SiteIndex::Normalise(name, std::strlen(name));
    int slot = SlotOf(q.Int(3));
    if (slot < kIndexedCategories) {
      batch.Add(std::string_view(name, len), slot);
    } else {
      // Past the indexed slots (more than 40 of the administrator's own
      // categories): not found by the index, but never to be asked of the
      // service, whose answer would replace the administrator's rows.
      asked_.Add(std::string_view(name, len));
    }
  }
  q.Close();
  index_.AddAll(batch);
}

void Categories::LogFailure(const char* step, int error) {
  if (registry_ == nullptr) return;
  AppendLogLine(*registry_, kWininetLog, std::string(step) + "Код: " + std::to_string(error));
}

int Categories::ConnectCategoryService() {
  int error = 0;
  if (!inet_.Open(kCategoryAgent, host_, port_, ca_file_, &error)) {
    LogFailure("InternetOpen. ", error);
    return 0;
  }
  if (host_.empty()) {
    LogFailure("InternetConnect. ", 3);  // no host: the address cannot be made
    inet_.Close();
    return 0;
  }
  return 1;
}

int Categories::QueryCategoryService(const std::string& site, int32_t* ids, int* count) {
  *count = 0;
  // The name is escaped: "&", "#" or spaces in it must not change the request.
  std::string object = "/?action=getcat&sitename=" + platform::EscapeQueryValue(site);
  std::string answer;
  int error = 0;
  if (!inet_.is_open()) {
    LogFailure("HttpSendRequest. ", 0);
    return 0;
  }
  if (!inet_.Get(object,
                 "Content-Type: application/x-www-form-urlencoded\r\nAccept-Language:ru\r\n"
                 "Accept-Encoding:gzip, deflate",
                 kMaxCategoryAnswer, &answer, &error)) {
    LogFailure("HttpSendRequest. ", error);
    return 0;
  }
  *count = ParseCategoryAnswer(answer, site, ids);
  return *count > 0 ? 1 : 0;
}

void Categories::LookupSiteCategory(const char* host, db::DbConnection* db) {
  if (host == nullptr || *host == '\0') return;
  char name[256] = {};
  std::memcpy(name, host, strnlen(host, 255));
  // Never ask the service about itself.
  if (!host_.empty() && host_ == name) return;
  // Known (one walk of the index, after the name is normalised): nothing to
  // ask, and no wait behind a lookup in progress.
  size_t len = SiteIndex::Normalise(name, std::strlen(name));
  std::string_view normalised(name, len);
  if (Known(normalised)) return;
  std::lock_guard<std::mutex> lock(lookup_mu_);
  // A lookup that held the lock before may have answered it.
  if (Known(normalised)) return;
  if (suspended()) {
    uint32_t now = platform::GetTickCount32();
    if (now - last_retry_.load() <= kCategoryRetryMs) return;
    ConnectCategoryService();
    last_retry_ = now;
    suspended_ = 0;
  }
  int32_t ids[kMaxAnswerIds];
  int n = 0;
  std::string site(normalised);
  if (QueryCategoryService(site, ids, &n) != 1) {
    suspended_ = 1;
    return;
  }
  {
    auto q = db->Main();
    q.BindText(1, site);
    q.Exec("DELETE FROM _CategorySites WHERE site_name = (?)", db::kFetchLast);
    for (int i = 0; i < n; ++i) {
      q.BindText(1, site);
      q.BindInteger(2, static_cast<uint32_t>(ids[i]));
      q.Exec("INSERT INTO _CategorySites (site_name, cat_id) VALUES ((?), (?))", db::kFetchLast);
    }
  }
  for (int i = 0; i < n; ++i) {
    char copy[256] = {};
    std::memcpy(copy, site.data(), site.size());
    AddSiteToCategory(copy, SlotOf(ids[i]));
  }
  // An answer the index cannot show (only slot 0, slots from 40 on, or a
  // name the index cannot hold) is remembered, so the site is asked once.
  if ((index_.Membership(site) & known_slots()) == 0) asked_.Add(site);
}

}  // namespace kestrel::service
