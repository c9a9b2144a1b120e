// Sign-in against a real SQLite database through unixODBC: first logon with
// verification, ordinary logon, the length rule, Cancel, and the upgrade of
// a plain-text password from an old database to a salted slow hash.
#include "console/core/sign_in.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "tests/console/scripted_ui.h"
#include "tests/db_fixture.h"

namespace kestrel::console {
namespace {

using Entries = std::vector<std::optional<std::string>>;

// One SQLite database serves the whole suite. SetUp gives every test, and every case that calls it
// again, a fresh start where sign-in is a first logon.
class SignInTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    instance_ = new kestrel::testing::DbInstance();
    std::string error;
    // The suite needs the database, so the error text from AddSqlite is printed if it cannot be
    // added.
    ASSERT_TRUE(instance_->AddSqlite("kestrel", &error)) << error;
  }
  static void TearDownTestSuite() { delete instance_; }
  void SetUp() override {
    ASSERT_EQ(db_.ConnectLocal("kestrel"), 1);
    // Dropping signin and blanking the login fields of system clears any password left by an
    // earlier test or case.
    Exec("DROP TABLE IF EXISTS signin");
    // SqlPass must be empty as well, because a plain-text SqlPass from an old database is accepted
    // as the sign-in password.
    Exec("UPDATE system SET SqlName = '', SqlPass = '', SqlSrvDsn = '', UseSqlServer = 0");
  }
  void Exec(const char* sql) { db_.ExecuteSql(sql, db::kFetchFirst); }
  std::string SqlPass() {
    db_.ExecuteSql("SELECT SqlPass FROM system", db::kFetchFirst);
    return db_.col(1);
  }
  // Each entry answers one password dialog in order, and nullopt stands for Cancel. A fresh
  // ScriptedUi means messages hold only this run's texts.
  SignInResult Run(const Entries& entries) {
    ui_ = ScriptedUi();
    for (const auto& e : entries) ui_.passwords.push_back(e);
    SignInResult r = SignIn(&db_, &ui_);
    // Entries left over mean SignIn showed fewer dialogs than the script expected.
    EXPECT_TRUE(ui_.passwords.empty()) << "dialogs left unanswered";
    return r;
  }

  static inline kestrel::testing::DbInstance* instance_ = nullptr;
  db::ConsoleDb db_;
  ScriptedUi ui_;
};

TEST_F(SignInTest, PasswordLengthCountsCharacters) {
  // Length is counted in characters, not bytes. "абвгдеё" is seven letters but fourteen UTF-8
  // bytes and is rejected, while eight letters pass.
  struct Case {
    const char* password;
    bool long_enough;
  } cases[] = {
      {"", false},         {"1234567", false}, {"12345678", true},
      {"абвгдеё", false},  {"абвгдеёж", true},  // eight Cyrillic letters, sixteen bytes
      {"pass word", true},
  };
  for (const Case& c : cases)
    EXPECT_EQ(PasswordLongEnough(c.password), c.long_enough) << c.password;
}

TEST_F(SignInTest, HashIsSaltedAndVerifiesOnlyTheSamePassword) {
  std::string a = HashPassword("password1");
  std::string b = HashPassword("password1");
  ASSERT_EQ(a.rfind("$argon2id$", 0), 0u) << a;
  // Two hashes of one password differ, so a random salt must go into each one.
  EXPECT_NE(a, b);  // salted
  EXPECT_TRUE(VerifyPassword("password1", a));
  EXPECT_FALSE(VerifyPassword("Password1", a));
  EXPECT_FALSE(VerifyPassword("password1", ""));
  EXPECT_TRUE(ConstantTimeEquals("secret-text", "secret-text"));
  EXPECT_FALSE(ConstantTimeEquals("secret-text", "Secret-text"));
  EXPECT_FALSE(ConstantTimeEquals("secret-text", "secret-tex"));
}

TEST_F(SignInTest, FirstLogonStoresOnlyAHashAfterVerification) {
  // Trace: "short77" has seven characters and is too short. "password1" is taken, but the check
  // "password2" mismatches, so a new password and a new check both follow, and both are
  // "password1".
  EXPECT_EQ(Run({"short77", "password1", "password2", "password1", "password1"}),
            SignInResult::kSignedIn);
  EXPECT_EQ(ui_.messages,
            (std::vector<Msg>{Msg::kFirstLogon, Msg::kPasswordTooShort, Msg::kEnterVerification,
                              Msg::kVerificationMismatch, Msg::kEnterVerification}));
  StoredPassword s = ReadStoredPassword(&db_);
  EXPECT_TRUE(VerifyPassword("password1", s.hash));
  // The stored value must not contain the password text itself.
  EXPECT_EQ(s.hash.find("password1"), std::string::npos);
  EXPECT_EQ(SqlPass(), "");  // the second data source's login is untouched

  // The next start is an ordinary logon; case matters.
  EXPECT_EQ(Run({"Password1", "short77", "password1"}), SignInResult::kSignedIn);
  EXPECT_EQ(ui_.messages, (std::vector<Msg>{Msg::kWrongPassword, Msg::kPasswordTooShort}));
  // Cancel after a wrong password ends the program.
  EXPECT_EQ(Run({"password2", std::nullopt}), SignInResult::kCancelled);
  EXPECT_EQ(ui_.messages, (std::vector<Msg>{Msg::kWrongPassword}));
}

TEST_F(SignInTest, CancelOnFirstLogon) {
  // Cancel in the first dialog ends the program.
  EXPECT_EQ(Run({std::nullopt}), SignInResult::kCancelled);
  EXPECT_EQ(ui_.messages, (std::vector<Msg>{Msg::kFirstLogon}));
  // Cancel in the verification completes sign-in and stores nothing: the
  // next start is a first logon again.
  EXPECT_EQ(Run({"password1", std::nullopt}), SignInResult::kSignedIn);
  EXPECT_EQ(ui_.messages, (std::vector<Msg>{Msg::kFirstLogon, Msg::kEnterVerification}));
  EXPECT_EQ(ReadStoredPassword(&db_).hash, "");
  EXPECT_EQ(Run({std::nullopt}), SignInResult::kCancelled);
  EXPECT_EQ(ui_.messages, (std::vector<Msg>{Msg::kFirstLogon}));
}

TEST_F(SignInTest, SigningInNeverChangesTheSecondDataSourceLogin) {
  // Once a hash is stored, the second data source's login password no longer signs in.
  Exec("UPDATE system SET SqlName = 'kestrel', SqlPass = 'db-login-pw', SqlSrvDsn = 'shared'");
  ASSERT_TRUE(StorePasswordHash(&db_, HashPassword("password1")));
  EXPECT_EQ(Run({"db-login-pw", "password1"}), SignInResult::kSignedIn);
  EXPECT_EQ(ui_.messages, (std::vector<Msg>{Msg::kWrongPassword}));
  EXPECT_EQ(SqlPass(), "db-login-pw");
}

// Signing in with the old plain-text password stores a hash. SqlPass is cleared only when it is
// not also the second data source's login.
TEST_F(SignInTest, PlainTextPasswordOfAnOldDatabaseSignsInOnceAndBecomesAHash) {
  struct Case {
    const char* name;
    const char* system;
    std::string sqlpass_after;
  } cases[] = {
      {"no second data source", "UPDATE system SET SqlPass = 'old-password'", ""},
      {"second data source configured",
       "UPDATE system SET SqlPass = 'old-password', SqlSrvDsn = 'shared', UseSqlServer = 1",
       "old-password"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The cases share the fixture, so SetUp resets the database between them.
    SetUp();
    Exec(c.system);
    EXPECT_EQ(Run({"Old-password", "old-password"}), SignInResult::kSignedIn);
    EXPECT_EQ(ui_.messages, (std::vector<Msg>{Msg::kWrongPassword}));
    StoredPassword s = ReadStoredPassword(&db_);
    EXPECT_TRUE(VerifyPassword("old-password", s.hash));
    EXPECT_EQ(SqlPass(), c.sqlpass_after);
    // From now on the hash decides.
    EXPECT_EQ(Run({"old-password"}), SignInResult::kSignedIn);
    EXPECT_TRUE(ui_.messages.empty());
  }
}

}  // namespace
}  // namespace kestrel::console
