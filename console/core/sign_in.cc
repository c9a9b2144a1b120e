/*
 * Checks and keeps the administrator's sign-in password with libsodium against the console
 * database. ReadStoredPassword yields either the hash from `signin` or, when there is none, the
 * plain `system.sqlpass`. SignIn verifies the entered text against whichever is present, and on a
 * plain-text match hashes it through UpgradeLegacyPassword. On a first logon it asks twice,
 * compares the two entries in constant time and stores the hash. Each libsodium helper calls
 * SodiumReady first, so the library is initialised before any use.
 */
#include "console/core/sign_in.h"

#include <sodium.h>

namespace kestrel::console {
namespace {

constexpr char kSelectHash[] = "SELECT passhash FROM signin";
constexpr char kCreateSignIn[] = "CREATE TABLE IF NOT EXISTS signin (passhash TEXT)";
constexpr char kDeleteHash[] = "DELETE FROM signin";
constexpr char kInsertHash[] = "INSERT INTO signin (passhash) VALUES ( (?) )";
constexpr char kSelectLegacy[] = "SELECT sqlpass, SqlSrvDsn, UseSqlServer FROM system";
constexpr char kClearLegacy[] = "UPDATE system SET sqlpass = ''";

// The function-local static runs sodium_init on the first call only and keeps its result for every
// later call. A negative result makes each helper here return empty or false.
bool SodiumReady() {
  static const bool ready = sodium_init() >= 0;
  return ready;
}

}  // namespace

// Counts code points by skipping UTF-8 continuation bytes (10xxxxxx). For example, "пароль12" is
// 14 bytes but 8 characters, so it reaches the minimum of 8.
bool PasswordLongEnough(std::string_view password) {
  size_t chars = 0;
  for (unsigned char c : password) {
    if ((c & 0xC0) != 0x80) ++chars;  // not a continuation byte
  }
  return chars >= kMinPasswordLength;
}

std::string HashPassword(std::string_view password) {
  if (!SodiumReady()) return {};
  // crypto_pwhash_STRBYTES holds the NUL-terminated string form, which is returned as a
  // std::string.
  char out[crypto_pwhash_STRBYTES];
  // A non-zero result gives an empty string, and UpgradeLegacyPassword stops when it gets one.
  if (crypto_pwhash_str(out, password.data(), password.size(), crypto_pwhash_OPSLIMIT_INTERACTIVE,
                        crypto_pwhash_MEMLIMIT_INTERACTIVE) != 0) {
    return {};
  }
  return out;
}

bool VerifyPassword(std::string_view password, const std::string& hash) {
  // An empty hash never verifies, so a missing row cannot match any password.
  if (!SodiumReady() || hash.empty()) return false;
  return crypto_pwhash_str_verify(hash.c_str(), password.data(), password.size()) == 0;
}

bool ConstantTimeEquals(std::string_view a, std::string_view b) {
  if (!SodiumReady()) return false;
  // Digests of equal length, so neither the length nor the first differing
  // byte shows in the time taken.
  unsigned char da[crypto_generichash_BYTES], dbuf[crypto_generichash_BYTES];
  crypto_generichash(da, sizeof da, reinterpret_cast<const unsigned char*>(a.data()), a.size(),
                     nullptr, 0);
  crypto_generichash(dbuf, sizeof dbuf, reinterpret_cast<const unsigned char*>(b.data()), b.size(),
                     nullptr, 0);
  // sodium_memcmp compares the two fixed-length digests in constant time.
  return sodium_memcmp(da, dbuf, sizeof da) == 0;
}

StoredPassword ReadStoredPassword(db::ConsoleDb* db) {
  StoredPassword s;
  // A database without the table reads as no hash.
  db->ExecuteSql(kSelectHash, db::kFetchLast);
  // Column 1 is passhash.
  s.hash = db->col(1);
  // The legacy `system.sqlpass` is read as the plain password only when no hash exists. Once a
  // hash is stored, the plain column is ignored even if it was not cleared.
  if (s.hash.empty()) {
    db->ExecuteSql(kSelectLegacy, db::kFetchLast);
    s.plain = db->col(1);
  }
  return s;
}

bool StorePasswordHash(db::ConsoleDb* db, const std::string& hash) {
  // The order is needed: the table may be missing, the old row is deleted so `signin` keeps one
  // row, and the hash is bound as parameter 1 before the insert runs.
  db->ExecuteSql(kCreateSignIn, db::kFetchFirst);
  db->ExecuteSql(kDeleteHash, db::kFetchFirst);
  if (!db->BindText(1, hash)) return false;
  db->ExecuteSql(kInsertHash, db::kFetchFirst);
  // Reads the row back, so success means the stored text equals the hash, not merely that the
  // statements ran.
  db->ExecuteSql(kSelectHash, db::kFetchLast);
  return hash == db->col(1);
}

namespace {

// Replaces a plain-text sign-in password by its hash. The plain column is
// cleared only when no second data source uses it as its login password.
void UpgradeLegacyPassword(db::ConsoleDb* db, std::string_view password) {
  std::string hash = HashPassword(password);
  // Nothing is cleared unless the hash was made and read back, so on failure the legacy password
  // can still sign in.
  if (hash.empty() || !StorePasswordHash(db, hash)) return;
  db->ExecuteSql(kSelectLegacy, db::kFetchLast);
  // Columns 2 and 3 are SqlSrvDsn and UseSqlServer. Either a non-empty DSN or UseSqlServer equal
  // to 1 counts as a second data source, whose login still needs sqlpass.
  bool second_source = db->Int(3) == 1 || db->col(2)[0] != '\0';
  if (!second_source) db->ExecuteSql(kClearLegacy, db::kFetchFirst);
}

// Asks until the dialog returns a long enough password or is cancelled.
bool AskLongPassword(ConsoleUi* ui, std::string* password) {
  for (;;) {
    // The buffer is emptied each round, so a short or cancelled attempt leaves no earlier text
    // behind.
    password->clear();
    if (!ui->AskPassword(password)) return false;
    if (PasswordLongEnough(*password)) return true;
    ui->ShowMessage(Msg::kPasswordTooShort);
  }
}

}  // namespace

SignInResult SignIn(db::ConsoleDb* db, ConsoleUi* ui) {
  StoredPassword stored = ReadStoredPassword(db);
  // It is a first logon when neither a hash nor a plain password is stored.
  bool first_logon = stored.hash.empty() && stored.plain.empty();
  if (first_logon) ui->ShowMessage(Msg::kFirstLogon);
  std::string entered;
  for (;;) {
    if (!AskLongPassword(ui, &entered)) return SignInResult::kCancelled;
    if (!first_logon) {
      // A hash takes precedence; the plain comparison runs only for a database from before the
      // hash.
      bool ok = !stored.hash.empty() ? VerifyPassword(entered, stored.hash)
                                     : ConstantTimeEquals(entered, stored.plain);
      if (ok) {
        if (stored.hash.empty()) UpgradeLegacyPassword(db, entered);
        sodium_memzero(entered.data(), entered.size());
        return SignInResult::kSignedIn;
      }
      ui->ShowMessage(Msg::kWrongPassword);
      // A wrong password asks again, and only Cancel in the dialog ends the loop without signing
      // in.
      continue;
    }
    ui->ShowMessage(Msg::kEnterVerification);
    std::string again;
    if (!AskLongPassword(ui, &again)) return SignInResult::kSignedIn;  // nothing stored
    // On a mismatch the loop starts over from the first entry, so both passwords are asked again.
    if (!ConstantTimeEquals(entered, again)) {
      ui->ShowMessage(Msg::kVerificationMismatch);
      continue;
    }
    // Sign-in completes whatever StorePasswordHash returns. When nothing was kept, the next start
    // finds no password and runs as a first logon again.
    StorePasswordHash(db, HashPassword(entered));
    sodium_memzero(entered.data(), entered.size());
    sodium_memzero(again.data(), again.size());
    return SignInResult::kSignedIn;
  }
}

}  // namespace kestrel::console
