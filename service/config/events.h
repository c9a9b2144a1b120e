// The service's event log source and the ids of the events it reports.
// Any layer of the service may report an event; this header is all it needs.
#pragma once

#include <cstdint>

namespace kestrel::service {

inline constexpr char kEventSource[] = "Kestrel";

// Start-up failures (errors).
inline constexpr uint32_t kEventSettingsKeyMissing = 0xC0000002u;
inline constexpr uint32_t kEventDatabaseUnreachable = 0xC0000001u;

// The call interface cannot listen on its local socket: the start fails
// (error).
inline constexpr uint32_t kEventCallInterfaceUnavailable = 0xC0000010u;
// TCP is configured but cannot listen; the local socket serves alone
// (warning).
inline constexpr uint32_t kEventCallTcpOff = 0x80000010u;
// Callers of the call interface: a refused connection, a failed
// authentication, a malformed frame (warnings, at most 10 a minute of each).
inline constexpr uint32_t kEventCallerRefused = 0x80000011u;
inline constexpr uint32_t kEventCallerAuthFailed = 0x80000012u;
inline constexpr uint32_t kEventCallerMalformedFrame = 0x80000013u;

// The rule loader cut a rule set at one of its bounds (warning).
inline constexpr uint32_t kEventRulesCut = 0x80000003u;
// The site index dropped names for want of memory (warning).
inline constexpr uint32_t kEventSitesDropped = 0x80000004u;

}  // namespace kestrel::service
