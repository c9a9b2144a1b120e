// Creating the service's object on this computer while the service is
// stopped starts it through the service control stand-in.
#include <signal.h>

#include <memory>
#include <string>

#include <gtest/gtest.h>

#include "platform/com/client.h"
#include "platform/scm_client.h"
#include "service/com/identities.h"
#include "tests/db_fixture.h"

namespace kestrel::service {
namespace {

TEST(ActivationTest, CreatingTheObjectStartsAStoppedService) {
  kestrel::testing::DbInstance instance;
  std::string error;
  // A fresh instance root with a SQLite data source named kestrel; the real service program is
  // then registered there and left stopped.
  ASSERT_TRUE(instance.AddSqlite("kestrel", &error)) << error;
  platform::ServiceControlManager scm(instance.root());
  ASSERT_TRUE(scm.Create("kestrelsvc", KESTRELSVC).ok());
  platform::ServiceStatus s;
  ASSERT_TRUE(scm.Query("kestrelsvc", &s).ok());
  ASSERT_EQ(s.current_state, platform::kServiceStopped);

  std::unique_ptr<com::RemoteObject> obj;
  com::HRESULT hr = com::CreateRemoteInstance("127.0.0.1", kClsidMiniDcom, IDoubleDesc(),
                                              instance.root(), &obj, &error);
  ASSERT_EQ(hr, com::S_OK) << error;
  ASSERT_TRUE(scm.Query("kestrelsvc", &s).ok());
  EXPECT_EQ(s.current_state, platform::kServiceRunning);
  com::Args args = {com::Value::Int(5), com::Value::Int(-1)};
  EXPECT_EQ(obj->Call("Double", args), com::S_OK);
  obj.reset();

  // Stopping and then waiting while STOP_PENDING leaves the service stopped before its
  // registration is deleted.
  ASSERT_TRUE(scm.Control("kestrelsvc", platform::kControlStop, &s).ok());
  ASSERT_TRUE(scm.WaitWhilePending("kestrelsvc", platform::kServiceStopPending, &s).ok());
  EXPECT_EQ(s.current_state, platform::kServiceStopped);

  // Without a service to start, creation fails and says so.
  ASSERT_TRUE(scm.Delete("kestrelsvc").ok());
  // After the registration is deleted nothing can be started, so creating the object through the
  // local socket, the empty server name, must fail.
  hr = com::CreateRemoteInstance("", kClsidMiniDcom, IDoubleDesc(), instance.root(), &obj, &error);
  EXPECT_TRUE(com::Failed(hr));
}

}  // namespace
}  // namespace kestrel::service
