// A program's property sheet: its name and access state (the main page) and
// its traffic and time limits (the limits page), read from `users` and
// written back in a fixed order: the database first, then the service on
// this computer and every remote one through ServiceConnection.
//
// Saving the limits: the `users` row, the program's current limit rows of
// traffic_use and time_use (found or created; creating a day or month row
// unblocks the program unless its block reason is 3), AdminTimeAdd and AdminTrafAdd with their
// keys, AdminReloadLimitData, and an unblock unless the program is blocked with reason 3 (blocked
// manually and kept blocked when its limits change).
//
// A null ServiceConnection (no service) saves the database alone.
//
// Thread safety: none; the user interface thread runs every statement.
#pragma once

#include <cstdint>
#include <string>

#include "console/core/program_list.h"
#include "console/core/service_connection.h"
#include "database/console_db.h"

namespace kestrel::console {

// users.blockreason values the console tells apart.
inline constexpr int kReasonGroup = 1;
inline constexpr int kReasonLimits = 2;
inline constexpr int kReasonKeptBlocked = 3;

// Period codes of users.trafperiod and users.timeperiod; a period box's
// index plus 1.
inline constexpr int kPeriodDay = 1;
inline constexpr int kPeriodMonth = 2;

// users.mode: which limits apply.
inline constexpr int kModeNone = 0;
inline constexpr int kModeTraffic = 1;
inline constexpr int kModeTime = 4;
inline constexpr int kModeBoth = 5;

struct ProgramProperties {
  std::string username;  // "Full path to executable:"
  std::string fullname;  // "Program name:"
  int blocked = 0;
  int blockreason = 0;
  int mode = 0;
};

// The program's row; false when there is none.
bool ReadProgramProperties(db::ConsoleDb* db, uint32_t user_id, ProgramProperties* out);

// What the main page shows for a program's access.
enum class AccessStatus { kGranted, kBlockedByGroup, kBlockedByLimits, kBlockedManually };
struct AccessState {
  AccessStatus status = AccessStatus::kGranted;
  bool deny_ticked = false;  // "Deny internet access"
  bool deny_enabled = true;  // false while the group or the limits block it
};
AccessState AccessStateFor(int blocked, int blockreason);

// The main page's OK: the name, then the block with the reason read at
// opening (ticked) or the unblock (clear).
void SaveMainProperties(db::ConsoleDb* db, ServiceConnection* service, uint32_t user_id,
                        const std::string& fullname, bool deny, int blockreason_at_open);

struct ProgramLimits {
  bool limit_time = false;
  int hours = 0;
  int time_period = kPeriodDay;
  bool limit_traffic = false;
  int megabytes = 0;
  int traffic_period = kPeriodDay;
};

// The limits page as it opens for a program whose users.mode is `mode`.
ProgramLimits ReadProgramLimits(db::ConsoleDb* db, uint32_t user_id, int mode);

// A limit edit's text as a number: the decimal conversion of its start,
// 0 for text that is not a number and for a negative number.
int LimitFromText(const std::string& text);

// The current row of a program's limit period (1 day, 2 month) in
// traffic_use or time_use, created when missing; creating one unblocks the
// program unless it is blocked with reason 3. 0 for another period.
uint32_t FindOrCreateLimitRow(db::ConsoleDb* db, ServiceConnection* service, bool traffic,
                              uint32_t user_id, int period, LocalDate today);

// The limits page's OK.
void SaveProgramLimits(db::ConsoleDb* db, ServiceConnection* service, uint32_t user_id,
                       const ProgramLimits& limits, LocalDate today);

// Unblock without a service: the database row alone.
void UnblockProgram(db::ConsoleDb* db, ServiceConnection* service, uint32_t user_id);
void BlockProgram(db::ConsoleDb* db, ServiceConnection* service, uint32_t user_id, int reason);

}  // namespace kestrel::console
