// The fleet at one moment, for the companion command's tools (report, score,
// metrics, export): every system under a root as the read-only view of the
// program reads it, each node as a unit with its state, its last output row
// and its row count, and, handed to the caller system by system, the rows
// of each unit's output data set (and its RUL band, when one was written).
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <ctime>
#include <functional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace olbek::snapshot {

/// One row of an output data set; times and RUL in input units, SOH, FFS, FFIN in %.
struct Row {
  int flag = 0;
  double dt = 0, da = 0, rul = 0, ph = 0, soh = 0, bd = 0, eol = 0;
  double fdnom = 0, fd = 0, ffp = 0, dps = 0, ffs = 0, ffin = 0;
  int rc0 = 0, rs0 = 0, rc1 = 0, rs1 = 0;
};

/// Reads the first `limit` bytes of `path` (all of it when limit < 0) into *text.
bool ReadWholeFile(const std::string& path, int64_t limit, std::string* text, std::string* err);
/// `s` without blanks, tabs and a CR at either end.
std::string_view Trim(std::string_view s);
/// Parses one whole number field; blanks around it are allowed.
bool ParseNumber(std::string_view field, double* value);
/// Calls f(line, number) for every line of text (1-based numbers, line end and CR dropped).
void ForEachLine(std::string_view text, const std::function<void(std::string_view, size_t)>& f);

/// Parses one row (19 comma-separated numbers, blanks allowed around them,
/// no line end); false for anything else.
bool ParseRow(std::string_view line, Row* row);
/// Rows of one output data set, with the malformed rows it skipped.
struct RowsRead {
  std::vector<Row> rows;
  std::vector<std::string> skipped;  // "FILE:LINE: malformed row" per skipped row
};
/// Reads every row of `path`; the header line is optional (a run-mode
/// restart writes none) and a malformed row is skipped and noted, except a
/// last line without its line end, which a run may still be writing and is
/// left out. False when the file cannot be read.
bool ReadRows(const std::string& path, RowsRead* out, std::string* err);

/// One row of a unit's RUL band: the 10, 50 and 90 % quantiles of an ensemble's RUL.
struct BandRow {
  double dt = 0, rul = 0, p10 = 0, p50 = 0, p90 = 0;
};
/// The band file beside an output data set: "<output path>.band.csv".
std::string BandPath(std::string_view outds);
/// Reads a band file (header DT,RUL,RUL_P10,RUL_P50,RUL_P90, then one row per
/// output row); false naming file and line at the first bad line.
bool ReadBand(const std::string& path, std::vector<BandRow>* band, std::string* err);

/// How grave a health flag is: 0 for 0 (healthy), up to 6 for 900 (failed);
/// 7 for a flag the program never writes, which needs a look first.
int FlagSeverity(int flag);
/// True when a unit whose last row is `a` needs attention before one whose
/// last row is `b`: graver flag first, then lower RUL (NaN last), then lower SOH.
bool MoreUrgent(const Row& a, const Row& b);

/// A node's state as its checkpoints leave it.
enum class State { kNew, kActive, kEod, kPaused, kError };
/// "NEW", "ACTIVE", "EOD", "PAUSED" or "ERROR".
std::string_view StateName(State state);

/// The highest return and reason codes a unit's rows carry.
struct Codes {
  int rc0 = 0, rs0 = 0, rc1 = 0, rs1 = 0;
};

/// One node of one system: a unit of the fleet.
struct Unit {
  size_t system = 0;  // index in Fleet::systems
  std::string node;   // node number id (NDNUMID)
  std::string name;   // unit name: the node's NDEF name
  std::string outds;  // its output data set
  State state = State::kNew;
  int64_t committed = -1;  // output length of the system's last commit; -1 unknown
  int64_t inpsn = 0;       // input position of that commit (DW.INPSN)
  size_t rows = 0;         // rows read
  Row last;                // the last of them
  Codes codes;
  bool band = false;  // a band file was read
  BandRow last_band;  // its last row
};

/// One system of the fleet.
struct System {
  std::string name;             // the SDEF name as the program cleans it
  std::time_t last_run = 0;     // time of its last commit (its ledger's); 0 when never
  uint64_t seq = 0;             // sequence number of that commit
  int attempts = 0;             // reads made before its view held one commit
  bool consistent = false;      // false: commits kept moving; the view may mix two
  size_t first = 0, count = 0;  // its units: Fleet::units[first, first + count)
};

/// Every system under a root.
struct Fleet {
  std::string root;
  std::vector<System> systems;  // by name
  std::vector<Unit> units;      // system by system, each in SDEF order
};

/// The rows of one unit as handed to a visitor.
struct UnitRows {
  std::vector<Row> rows;
  std::vector<BandRow> band;  // empty without a band file
};
/// Called once per system, in fleet order on the calling thread, with the
/// rows of its units (rows[i] belongs to fleet.units[system.first + i]),
/// which the visitor may move away.
using SystemVisitor =
    std::function<void(const Fleet& fleet, const System& system, std::span<UnitRows> rows)>;

/// What to read, and under which command name notes are printed.
struct Query {
  std::string root;
  std::string sdef;  // one system; empty for every system under the root
  std::string command = "olbek";
};
/// The SDEF names of the systems whose checkpoints are under `root`, sorted.
std::vector<std::string> SystemsUnder(const std::string& root);
/// Opens the fleet: each system's view (commit-consistent, see
/// view::ReadSystem) and its units, without their rows. Notes (a view left
/// inconsistent) go to `log`. False when no system is found or a system or
/// one of its nodes cannot be read (each failure noted).
bool OpenFleet(const Query& query, std::FILE* log, Fleet* fleet);
/// Reads each unit's rows, a few units at a time,
/// completes its summary (rows, last row, codes, band) and hands each
/// system's rows to `visit`. False when a unit cannot be read or has no rows
/// (noted); its system is then not visited.
bool ReadFleetRows(const Query& query, std::FILE* log, Fleet* fleet, const SystemVisitor& visit);

}  // namespace olbek::snapshot
