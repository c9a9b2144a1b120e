// The login a program gives the database server: the site's own role and
// password when the installation has them (kestrel-init makes them for a
// PostgreSQL database and keeps them in the registry file), otherwise the
// built-in login that every installation made before them shares. The
// SQLite driver ignores both.
#pragma once

#include <string>

namespace kestrel::db {

inline constexpr char kBuiltInUser[] = "administrator";
inline constexpr char kBuiltInPassword[] = ",qmmdrtwhplxsz";

struct DbLogin {
  std::string user;
  std::string password;

  static DbLogin BuiltIn() { return DbLogin{kBuiltInUser, kBuiltInPassword}; }
  // The site's login when one is given (a user name), the built-in one
  // otherwise.
  static DbLogin SiteOrBuiltIn(const std::string& user, const std::string& password) {
    return user.empty() ? BuiltIn() : DbLogin{user, password};
  }
  bool built_in() const { return user == kBuiltInUser && password == kBuiltInPassword; }
};

}  // namespace kestrel::db
