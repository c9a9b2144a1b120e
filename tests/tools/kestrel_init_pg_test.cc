// kestrel-init on the PostgreSQL test server, run as a real process: each
// instance gets a role of its own with a random password, kept in its
// registry file (readable by owner and group only), which reaches its own
// database and no other; a second run keeps the login and --force makes a
// new one; the password shows in no output, configuration or log; an
// instance made before sites had their own login keeps working with the
// built-in one until kestrel-init gives it its own.
#include <sql.h>
#include <sqlext.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "database/login.h"
#include "platform/scm_client.h"
#include "provision/odbc_config.h"
#include "provision/site_login.h"
#include "tests/db_fixture.h"
#include "tests/test_util.h"
#include "tests/tools/tool_process.h"

namespace kestrel::testing {
namespace {

// One statement (or none) on the test server as user, straight through the
// driver; false when the connection or the statement is refused.
bool RunAs(const PgServer& pg, const std::string& database, const db::DbLogin& login,
           const std::string& sql = "SELECT 1") {
  SQLHENV env = SQL_NULL_HENV;
  SQLHDBC dbc = SQL_NULL_HDBC;
  SQLAllocHandle(SQL_HANDLE_ENV, SQL_NULL_HANDLE, &env);
  SQLSetEnvAttr(env, SQL_ATTR_ODBC_VERSION, reinterpret_cast<SQLPOINTER>(SQL_OV_ODBC3), 0);
  SQLAllocHandle(SQL_HANDLE_DBC, env, &dbc);
  std::string cs = "Driver=" + provision::PostgresDriverPath() + ";Servername=" + pg.host +
                   ";Port=" + std::to_string(pg.port) + ";Database=" + database +
                   ";Uid=" + login.user + ";Pwd=" + login.password + ";";
  SQLCHAR out[1024];
  SQLSMALLINT out_len = 0;
  SQLRETURN rc = SQLDriverConnect(dbc, nullptr, reinterpret_cast<SQLCHAR*>(cs.data()), SQL_NTS, out,
                                  sizeof out, &out_len, SQL_DRIVER_NOPROMPT);
  bool ok = SQL_SUCCEEDED(rc);
  if (ok) {
    SQLHSTMT stmt = SQL_NULL_HSTMT;
    SQLAllocHandle(SQL_HANDLE_STMT, dbc, &stmt);
    rc = SQLExecDirect(stmt, reinterpret_cast<SQLCHAR*>(const_cast<char*>(sql.c_str())), SQL_NTS);
    ok = SQL_SUCCEEDED(rc) || rc == SQL_NO_DATA;
    SQLFreeHandle(SQL_HANDLE_STMT, stmt);
    SQLDisconnect(dbc);
  }
  SQLFreeHandle(SQL_HANDLE_DBC, dbc);
  SQLFreeHandle(SQL_HANDLE_ENV, env);
  return ok;
}

db::DbLogin Superuser(const PgServer& pg) { return db::DbLogin{pg.superuser, pg.password}; }

db::DbLogin SiteLogin(const std::string& root) {
  db::DbLogin login;
  provision::ReadSiteLogin(root, &login);
  return login;
}

// Every file under root but the registry that holds text.
std::vector<std::string> FilesHolding(const std::string& root, const std::string& text) {
  std::vector<std::string> found;
  for (const auto& e : std::filesystem::recursive_directory_iterator(root)) {
    if (!e.is_regular_file() || e.path().filename() == "registry.reg") continue;
    if (ReadFile(e.path().string()).find(text) != std::string::npos) {
      found.push_back(e.path().string());
    }
  }
  return found;
}

class KestrelInitPgTest : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!PgServer::Find(&pg_)) GTEST_SKIP() << "no PostgreSQL test server (./test.sh starts one)";
    // The superuser's password reaches kestrel-init as an administrator
    // gives it: in the environment, not on the command line.
    setenv("PGPASSWORD", pg_.password.c_str(), 1);
  }
  std::string Database(const std::string& suffix) const {
    return "kestrel_t" + std::to_string(getpid()) + suffix;
  }
  ToolRun Init(const std::string& root, const std::string& database, bool superuser,
               std::vector<std::string> more = {}) const {
    std::vector<std::string> argv = {KESTREL_INIT, "--engine=postgresql", "--host=" + pg_.host,
                                     "--port=" + std::to_string(pg_.port),
                                     "--database=" + database};
    if (superuser) argv.push_back("--superuser=" + pg_.superuser);
    argv.insert(argv.end(), more.begin(), more.end());
    return RunTool(argv, {.home = root});
  }
  // Starts the instance's kestrelsvc and stops it again: true when it ran,
  // which needs its database.
  static bool ServiceRuns(const std::string& root) {
    platform::ServiceControlManager scm(root);
    scm.Create("kestrelsvc", KESTRELSVC);
    platform::ServiceStatus s;
    if (!scm.Start("kestrelsvc").ok()) return false;
    scm.WaitWhilePending("kestrelsvc", platform::kServiceStartPending, &s);
    bool ran = s.current_state == platform::kServiceRunning;
    if (ran) {
      scm.Control("kestrelsvc", platform::kControlStop, &s);
      scm.WaitWhilePending("kestrelsvc", platform::kServiceStopPending, &s);
    }
    return ran;
  }

  PgServer pg_;
};

TEST_F(KestrelInitPgTest, EachInstanceHasARoleOfItsOwnForItsDatabaseOnly) {
  TempDir a, b;
  const std::string db_a = Database("_ia"), db_b = Database("_ib");
  ToolRun r = Init(a.path(), db_a, true);
  ASSERT_EQ(r.exit_code, 0) << r.out;
  EXPECT_NE(r.out.find("credentials: role kestrel_" + db_a + " with a new random password"),
            std::string::npos)
      << r.out;
  const std::string role_b = "site_b_" + std::to_string(getpid());
  r = Init(b.path(), db_b, true, {"--role=" + role_b});
  ASSERT_EQ(r.exit_code, 0) << r.out;
  const db::DbLogin la = SiteLogin(a.path()), lb = SiteLogin(b.path());
  EXPECT_EQ(la.user, "kestrel_" + db_a);
  EXPECT_EQ(lb.user, role_b);
  EXPECT_EQ(la.password.size(), 2 * provision::kPasswordBytes);
  EXPECT_NE(la.password, lb.password);
  for (const std::string& root : {a.path(), b.path()}) {
    struct stat st;
    ASSERT_EQ(stat((root + "/registry.reg").c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0640u) << root;
  }
  EXPECT_EQ(r.out.find(lb.password), std::string::npos) << "kestrel-init printed the password";

  const struct {
    const char* what;
    std::string database;
    db::DbLogin login;
    bool reaches;
  } cases[] = {
      {"a on its own", db_a, la, true},
      {"b on its own", db_b, lb, true},
      {"a on b's", db_b, la, false},
      {"b on a's", db_a, lb, false},
      {"the built-in login", db_a, db::DbLogin::BuiltIn(), false},
      {"a's role with b's password", db_a, db::DbLogin{la.user, lb.password}, false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(RunAs(pg_, c.database, c.login, "SELECT COUNT(*) FROM users"), c.reaches) << c.what;
  }
  // The role owns what the service and the console change, the sign-in
  // table that the console makes included.
  EXPECT_TRUE(RunAs(pg_, db_a, la, "CREATE TABLE IF NOT EXISTS signin (passhash TEXT)"));
  EXPECT_TRUE(RunAs(pg_, db_a, la, "INSERT INTO servers (server) VALUES ('x')"));

  // A second run keeps the login; --force makes a new one, and only the new
  // one works.
  r = Init(a.path(), db_a, true);
  ASSERT_EQ(r.exit_code, 0) << r.out;
  EXPECT_NE(r.out.find("credentials: kept (role kestrel_" + db_a + ")"), std::string::npos)
      << r.out;
  EXPECT_EQ(SiteLogin(a.path()).password, la.password);
  EXPECT_TRUE(RunAs(pg_, db_a, la));
  r = Init(a.path(), db_a, false);
  ASSERT_EQ(r.exit_code, 0) << r.out;
  EXPECT_NE(r.out.find("credentials: kept"), std::string::npos) << r.out;
  // A registry file left readable by others (made before files were
  // closed to them) is closed when it receives a password.
  ASSERT_EQ(chmod((a / "registry.reg").c_str(), 0644), 0);
  r = Init(a.path(), db_a, true, {"--force"});
  ASSERT_EQ(r.exit_code, 0) << r.out;
  EXPECT_NE(r.out.find("the old one no longer works"), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("registry.reg no longer readable by others"), std::string::npos) << r.out;
  struct stat st;
  ASSERT_EQ(stat((a / "registry.reg").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0640u);
  const db::DbLogin renewed = SiteLogin(a.path());
  EXPECT_EQ(renewed.user, la.user);
  EXPECT_NE(renewed.password, la.password);
  EXPECT_FALSE(RunAs(pg_, db_a, la));
  EXPECT_TRUE(RunAs(pg_, db_a, renewed));
  EXPECT_EQ(r.out.find(renewed.password), std::string::npos);

  // The service runs on its own login, and nothing it or kestrel-init wrote
  // (ODBC configuration, logs, status files) holds the password.
  EXPECT_TRUE(ServiceRuns(a.path()));
  EXPECT_EQ(FilesHolding(a.path(), renewed.password), std::vector<std::string>{});
  EXPECT_EQ(FilesHolding(a.path(), la.password), std::vector<std::string>{});

  // A role that exists without a password in this registry is not taken
  // over silently: another instance naming a's role is refused.
  TempDir c;
  r = Init(c.path(), db_a, true, {"--role=" + la.user});
  EXPECT_EQ(r.exit_code, 1) << r.out;
  EXPECT_NE(r.out.find("copy the values \"DatabaseLogin\" and \"DatabasePassword\""),
            std::string::npos)
      << r.out;
  EXPECT_TRUE(RunAs(pg_, db_a, renewed)) << "a's password is unchanged";
}

TEST_F(KestrelInitPgTest, AnInstanceWithoutItsOwnLoginKeepsTheBuiltInOneUntilGivenOne) {
  // An installation made before sites had their own login: the built-in
  // role owns its database.
  const std::string db_old = Database("_old");
  const db::DbLogin builtin = db::DbLogin::BuiltIn();
  ASSERT_TRUE(RunAs(pg_, "postgres", Superuser(pg_),
                    "DO $$BEGIN IF NOT EXISTS (SELECT 1 FROM pg_roles WHERE rolname = "
                    "'administrator') THEN CREATE ROLE administrator LOGIN PASSWORD '" +
                        builtin.password + "'; END IF; END$$"));
  ASSERT_TRUE(RunAs(pg_, "postgres", Superuser(pg_),
                    "CREATE DATABASE " + db_old + " OWNER administrator TEMPLATE template0"));
  TempDir root;
  ToolRun r = Init(root.path(), db_old, false);
  ASSERT_EQ(r.exit_code, 0) << r.out;
  EXPECT_NE(r.out.find("credentials: none of its own, the built-in login is used"),
            std::string::npos)
      << r.out;
  db::DbLogin none;
  EXPECT_FALSE(provision::ReadSiteLogin(root.path(), &none));
  EXPECT_TRUE(ServiceRuns(root.path())) << "the service starts on the built-in login";

  // Given its own role, the database and its tables move to it: the
  // service runs on it, the built-in login no longer reaches the database.
  r = Init(root.path(), db_old, true);
  ASSERT_EQ(r.exit_code, 0) << r.out;
  const db::DbLogin own = SiteLogin(root.path());
  EXPECT_EQ(own.user, "kestrel_" + db_old);
  EXPECT_TRUE(RunAs(pg_, db_old, own, "DELETE FROM servers"));
  EXPECT_TRUE(RunAs(pg_, db_old, own, "CREATE TABLE IF NOT EXISTS signin (passhash TEXT)"));
  EXPECT_FALSE(RunAs(pg_, db_old, builtin));
  EXPECT_TRUE(ServiceRuns(root.path())) << "the service starts on the site's login";
}

}  // namespace
}  // namespace kestrel::testing
