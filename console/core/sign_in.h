// Signing the administrator in with the password kept in the database.
//
// The sign-in password is kept only as a salted, deliberately slow hash
// (libsodium's crypto_pwhash_str, Argon2id) in the table `signin`, which the
// console creates when it is missing, and is checked with
// crypto_pwhash_str_verify. It is kept apart from `system.SqlPass`, the login
// password of the second data source, so signing in never changes a database
// login. A database from before the hash held the sign-in password in plain
// text in `system.SqlPass`: that password signs in once (compared in constant
// time) and is replaced by the hash; the column is cleared as well unless a
// second data source is configured, whose login it then still is.
//
// Thread safety: none; runs on the user interface thread with the database.
#pragma once

#include <string>
#include <string_view>

#include "console/core/console_ui.h"
#include "database/console_db.h"

namespace kestrel::console {

inline constexpr size_t kMinPasswordLength = 8;

// Characters (UTF-8 code points) in the password, at least the minimum.
bool PasswordLongEnough(std::string_view password);

// A new salted hash of the password in libsodium's string form; empty when
// the library cannot make one.
std::string HashPassword(std::string_view password);
// True when the password matches the stored hash.
bool VerifyPassword(std::string_view password, const std::string& hash);
// Equality of two texts in time that does not depend on where they differ.
bool ConstantTimeEquals(std::string_view a, std::string_view b);

enum class SignInResult {
  kSignedIn,  // ordinary or first logon completed (or the first logon's
              // verification was cancelled, which stores nothing)
  kCancelled  // Cancel in the password dialog: the program ends
};

// The stored hash (empty when none) and the legacy plain-text password.
struct StoredPassword {
  std::string hash;
  std::string plain;
};
StoredPassword ReadStoredPassword(db::ConsoleDb* db);
// Creates `signin` when it is missing and stores the hash as its one row.
bool StorePasswordHash(db::ConsoleDb* db, const std::string& hash);

// Runs the sign-in dialogue through ui against the database.
SignInResult SignIn(db::ConsoleDb* db, ConsoleUi* ui);

}  // namespace kestrel::console
