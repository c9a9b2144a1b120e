// The schema scripts, compiled in from database/schema/*.sql so that
// provisioning needs no data files.
#pragma once

namespace kestrel::db {

extern const char kSqliteSchema[];
extern const char kPostgresSchema[];

}  // namespace kestrel::db
