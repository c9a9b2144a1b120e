// The console's statement runner on the real SQLite database.
#include "database/console_db.h"

#include <string>

#include <gtest/gtest.h>

#include "tests/db_fixture.h"

namespace kestrel::db {
namespace {

// ConnectLocal returns 0 for an unknown data source and 1 otherwise. ExecuteSql returns raw ODBC
// codes: SQL_SUCCESS for a select that found its first row, and SQL_NO_DATA for statements without
// rows, empty selects and failures. Here kFetchLast also returns SQL_NO_DATA while still filling
// the columns.
TEST(ConsoleDbTest, ExecuteSqlResults) {
  kestrel::testing::DbInstance instance;
  std::string error;
  ASSERT_TRUE(instance.AddSqlite("kestrel", &error)) << error;
  ConsoleDb db;
  EXPECT_EQ(db.ConnectLocal("no_such_dsn"), 0);
  EXPECT_FALSE(db.connected());
  ASSERT_EQ(db.ConnectLocal("kestrel"), 1);

  EXPECT_EQ(db.ExecuteSql("INSERT INTO users (username) VALUES ('a.exe')", kFetchFirst),
            SQL_NO_DATA);
  // A 300-character name, which is read back cut to 254.
  db.BindText(1, std::string(300, 'b'));
  EXPECT_EQ(db.ExecuteSql("INSERT INTO users (username) VALUES (?)", kFetchFirst), SQL_NO_DATA);

  EXPECT_EQ(db.ExecuteSql("SELECT username FROM users ORDER BY user_id", kFetchFirst), SQL_SUCCESS);
  EXPECT_STREQ(db.col(1), "a.exe");
  // The console's buffers hold 255 bytes: longer text is cut to 254.
  EXPECT_EQ(db.ExecuteSql("SELECT username FROM users ORDER BY user_id", kFetchLast), SQL_NO_DATA);
  EXPECT_EQ(std::string(db.col(1)), std::string(254, 'b'));
  EXPECT_EQ(db.ExecuteSql("SELECT username FROM users WHERE user_id = 0", kFetchFirst),
            SQL_NO_DATA);
  EXPECT_STREQ(db.col(1), "");

  // Fetch is called until it stops returning SQL_SUCCESS, then CloseCursor ends the cursor; the
  // two inserted rows are counted.
  EXPECT_EQ(db.ExecuteSql("SELECT user_id FROM users ORDER BY user_id", kFetchOpen), SQL_SUCCESS);
  int rows = 0;
  while (db.Fetch() == SQL_SUCCESS) ++rows;
  db.CloseCursor();
  EXPECT_EQ(rows, 2);

  EXPECT_EQ(db.ExecuteSql("SELECT 1,2,3,4,5,6,7,8,9,10,11,12,13,14,15,16,17,18,19,20 FROM system",
                          kFetchFirst),
            SQL_SUCCESS);
  EXPECT_EQ(db.Int(15), 15);
  // A failing statement is also reported as SQL_NO_DATA.
  EXPECT_EQ(db.ExecuteSql("SELECT broken FROM nowhere", kFetchFirst), SQL_NO_DATA);
  db.Disconnect();
  // A second Disconnect on a closed connection is allowed, and the connection stays closed.
  db.Disconnect();
  EXPECT_FALSE(db.connected());
}

// Non-ASCII text bound as a parameter is stored and read back unchanged. A new database's sqlpass
// reads as empty.
TEST(ConsoleDbTest, FirstSignInPasswordRoundTrip) {
  kestrel::testing::DbInstance instance;
  std::string error;
  ASSERT_TRUE(instance.AddSqlite("kestrel", &error)) << error;
  ConsoleDb db;
  ASSERT_EQ(db.ConnectLocal("kestrel"), 1);
  db.ExecuteSql("SELECT sqlpass FROM system", kFetchLast);
  EXPECT_STREQ(db.col(1), "") << "a new database asks for a first password";
  db.BindText(1, "Secret-Пароль");
  db.ExecuteSql("UPDATE system SET sqlpass = (?)", kFetchFirst);
  db.ExecuteSql("SELECT sqlpass FROM system", kFetchLast);
  EXPECT_STREQ(db.col(1), "Secret-Пароль");
}

}  // namespace
}  // namespace kestrel::db
