// The site's own database login: a PostgreSQL role of the installation's
// own with a random password, kept in the registry file under the settings
// key ("DatabaseLogin", "DatabasePassword"), where the service and the
// console read it. The registry file is readable by its owner (the
// service's account) and group (the site's administrators) only. The
// password goes to the server only as a SCRAM-SHA-256 verifier, so no
// statement, report or log holds it.
#pragma once

#include <string>

#include "database/login.h"

namespace kestrel::provision {

// Random bytes of a new password; it is kept as hex (64 characters).
inline constexpr size_t kPasswordBytes = 32;
// PostgreSQL's longest identifier.
inline constexpr size_t kMaxRoleName = 63;

// A new random password (hex). False when no random bytes could be had.
bool NewDatabasePassword(std::string* out);

// The verifier that PostgreSQL keeps for password (SCRAM-SHA-256, 4096
// iterations, a random salt), in the form CREATE ROLE ... PASSWORD takes.
// Empty when it cannot be made.
std::string ScramVerifier(const std::string& password);

// The role of a database when none is named: "kestrel_" and the database's
// name in lower case, every character but letters, digits and '_' as '_'.
std::string DefaultRoleName(const std::string& database);

// A role name kestrel-init accepts: 1 to 63 of letters, digits, '_', '-',
// '.'; not the built-in login's.
bool ValidRoleName(const std::string& name, std::string* why);

// The login kept in the registry file of root: false when there is none.
bool ReadSiteLogin(const std::string& root, db::DbLogin* out);

// Keeps login in the registry file of root, and takes every permission
// away from others on the file if an older file still gave them some.
bool WriteSiteLogin(const std::string& root, const db::DbLogin& login, std::string* report,
                    std::string* error);

}  // namespace kestrel::provision
