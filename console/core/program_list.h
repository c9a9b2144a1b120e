// The "Internet Programs" list of the main window: every registered program
// with today's received and sent megabytes, sorted by name or path in either
// direction, and the "My Computer" rows with their sums.
//
// Filling the list finds or creates today's period 0 rows of traffic_use and
// time_use for every listed program, as the service does, so every listed
// program has a row for today. Two fillers read the same rows: one runs a
// statement per program (few programs, SQLite), the other four statements in
// all (large lists, a database across the network).
//
// Thread safety: none; the user interface thread runs every statement.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "database/console_db.h"
#include "database/odbc_util.h"

namespace kestrel::console {

// The list's sort: the column (name or path) and the direction.
enum class ProgramSort { kNameAscending, kNameDescending, kPathAscending, kPathDescending };

// The sort after a click on a column header: the sorted column again turns
// the direction, another column starts ascending. column 0 is the name, 1 the
// path; other columns keep the sort.
ProgramSort SortAfterClick(ProgramSort current, int column);

// The statement that lists the programs in the given order.
std::string ProgramListStatement(ProgramSort sort);

struct ProgramRow {
  std::string fullname;  // "Program name"
  std::string username;  // "Full path to executable file"
  std::string descrip;
  uint32_t user_id = 0;
  int blocked = 0;
  double received = 0;  // today's megabytes
  double sent = 0;
};

struct LocalDate {
  int year = 0, month = 0, day = 0;
};
// The local date now.
LocalDate Today();

// A statement per program: the list, then for each program the find or
// create of both period 0 rows and the read of the traffic row.
std::vector<ProgramRow> ReadProgramList(db::ConsoleDb* db, ProgramSort sort, LocalDate today);

// The same rows in four statements: the missing period 0 rows of all programs
// inserted at once, the list, and today's traffic rows of all programs. Where
// a program has more than one row for today, the one with the highest key is
// read, as the per-program find does.
std::vector<ProgramRow> ReadProgramListBulk(db::ConsoleDb* db, ProgramSort sort, LocalDate today);

// "My Computer": one row per group, each with the sums of the listed
// programs.
struct ComputerRow {
  std::string name;
  std::string descrip;
  uint32_t group_id = 0;
};
std::vector<ComputerRow> ReadComputerRows(db::ConsoleDb* db);

struct UsageSums {
  double received = 0;
  double sent = 0;
};
UsageSums SumUsage(const std::vector<ProgramRow>& programs);

// Megabytes with two decimals, as the lists show them.
std::string Megabytes(double value);

}  // namespace kestrel::console
