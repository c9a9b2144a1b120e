#include "platform/thread_priority.h"

#include <sys/resource.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cerrno>

namespace kestrel::platform {
namespace {
id_t ThreadId() { return static_cast<id_t>(syscall(SYS_gettid)); }
}  // namespace

bool SetCurrentThreadPriority(ThreadPriority priority) {
  int nice_value = 0;
  switch (priority) {
    case ThreadPriority::kNormal:
      nice_value = 0;
      break;
    case ThreadPriority::kAboveNormal:
      nice_value = -1;
      break;
    case ThreadPriority::kHighest:
      nice_value = -2;
      break;
  }
  // On Linux PRIO_PROCESS with a thread id applies to that thread only.
  return setpriority(PRIO_PROCESS, ThreadId(), nice_value) == 0;
}

int CurrentThreadNice() {
  errno = 0;
  return getpriority(PRIO_PROCESS, ThreadId());
}

}  // namespace kestrel::platform
