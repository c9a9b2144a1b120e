// Thread priorities where the system allows them. The service asks for the
// highest priority for its rule clock and activity monitor; on Linux that is a
// lower nice value for the calling thread, which needs CAP_SYS_NICE. Without
// the privilege the thread keeps its priority and the call says so.
#pragma once

namespace kestrel::platform {

enum class ThreadPriority { kNormal, kAboveNormal, kHighest };

// Applies the priority to the calling thread. True when the system took it.
bool SetCurrentThreadPriority(ThreadPriority priority);

// The calling thread's nice value (for tests and diagnostics).
int CurrentThreadNice();

}  // namespace kestrel::platform
