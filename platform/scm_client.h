// The client side of the service control stand-in: register, remove, query,
// start and control services of one instance root. Used by kestrel-sc, the
// console and the call interface's activation.
//
// Start spawns the registered program detached (its own session, stdin from
// /dev/null, stdout and stderr appended to <root>/log/<name>.out, working
// directory the instance root) with KESTREL_HOME and ODBCSYSINI naming the
// instance, after taking the service's lock for it; a second start while the
// process lives is refused. A service whose process has died reads as
// STOPPED (with win32 exit code 1067 when it never reported STOPPED itself).
//
// Thread safety: a ServiceControlManager may be used from several threads.
#pragma once

#include <cstdint>
#include <string>

#include "platform/scm_status.h"

namespace kestrel::platform {

struct ScmResult {
  uint32_t error = 0;  // 0 on success, else one of the kError... codes or errno-like
  std::string message;
  bool ok() const { return error == 0; }
};

class ServiceControlManager {
 public:
  explicit ServiceControlManager(std::string root);
  // The instance root named by KESTREL_HOME.
  ServiceControlManager();

  ScmResult Create(const std::string& name, const std::string& program_path);
  ScmResult Delete(const std::string& name);
  ScmResult Query(const std::string& name, ServiceStatus* out);
  ScmResult Start(const std::string& name);
  // Sends a control and returns the status read after the handler returned.
  ScmResult Control(const std::string& name, uint32_t control, ServiceStatus* out);
  // While the state is `pending`: waits a tenth of the wait hint (at least
  // 1000 ms, at most 10000 ms, returning early when the status changes),
  // reads the status again, and gives up when the check point has not
  // advanced for longer than the wait hint. Leaves the last status in out.
  ScmResult WaitWhilePending(const std::string& name, uint32_t pending, ServiceStatus* out);

  const std::string& root() const { return root_; }

 private:
  ScmResult ImagePath(const std::string& name, std::string* path);
  bool ProcessAlive(const std::string& lock_path);
  std::string root_;
};

}  // namespace kestrel::platform
