// The 32-bit millisecond tick counter, as the service's timing code expects
// it: it counts milliseconds since an arbitrary start and wraps to 0 after
// 2^32 - 1 (about 49.7 days), so callers compare ticks with unsigned
// differences. Built on CLOCK_MONOTONIC.
//
// For tests, the counter's starting value can be chosen: the environment
// variable KESTREL_TICK_START (decimal) sets the value the counter has when the
// process first reads it, so a child process can start just below 2^32; in a
// test process AdvanceTicksForTesting shifts the counter forward.
//
// Thread safety: all functions may be called from any thread.
#pragma once

#include <cstdint>

namespace kestrel::platform {

uint32_t GetTickCount32();

// Moves the counter forward by ms for every later reading in this process.
void AdvanceTicksForTesting(uint32_t ms);
// Makes the counter read value now (later readings go on from it).
void SetTicksForTesting(uint32_t value);

// Sleeps at least ms milliseconds.
void SleepMs(uint32_t ms);

}  // namespace kestrel::platform
