// The databases of the console's benchmarks: engine 0 is SQLite (data source
// "kestrel"), engine 1 PostgreSQL ("kestrel_pg", with the instance's own
// login) when the KESTREL_PG_* variables name a server.
#pragma once

#include <benchmark/benchmark.h>

#include <cstdio>
#include <string>

#include "database/console_db.h"
#include "database/login.h"
#include "tests/db_fixture.h"

namespace kestrel::bench {

class ConsoleEngines {
 public:
  // Makes the instance; false (with a message naming program) when not even
  // SQLite can be had. suffix names the PostgreSQL database.
  bool Open(const char* program, const char* suffix) {
    std::string error;
    if (!instance_.AddSqlite("kestrel", &error)) {
      std::fprintf(stderr, "%s: %s\n", program, error.c_str());
      return false;
    }
    testing::PgServer pg;
    if (testing::PgServer::Find(&pg)) {
      have_pg_ = instance_.AddPostgres(pg, "kestrel_pg", suffix, &error, false);
      login_ = instance_.login();
      if (!have_pg_) std::fprintf(stderr, "%s: PostgreSQL skipped: %s\n", program, error.c_str());
    }
    return true;
  }
  // Connects db to the engine of state.range(0); false, with the run
  // skipped, when that engine is not there.
  bool Connect(benchmark::State& state, db::ConsoleDb* db) const {
    const int engine = static_cast<int>(state.range(0));
    if (engine == 1 && !have_pg_) {
      state.SkipWithError("no PostgreSQL server");
      return false;
    }
    if (db->ConnectLocal(engine == 0 ? "kestrel" : "kestrel_pg", login_) != 1) {
      state.SkipWithError("cannot connect");
      return false;
    }
    return true;
  }

 private:
  testing::DbInstance instance_;
  bool have_pg_ = false;
  db::DbLogin login_ = db::DbLogin::BuiltIn();
};

}  // namespace kestrel::bench
