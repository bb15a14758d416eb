// The fleet's state published for other tools, from the fleet snapshot:
// each system's last run, the Prometheus textfile of the units' state, the
// score of their RUL against known truth and one tidy CSV of every output row.
#pragma once

#include <cstdio>
#include <ctime>
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "report/report.h"
#include "snapshot/snapshot.h"

namespace olbek::publish {

/// A system's last run: when it ended and with which exit status.
struct LastRun {
  bool known = false;
  std::time_t ended = 0;
  int status = 0;
  std::string source;  // "joblog" or "runlog"
};
/// Reads the run log: the run that its last end message closed, its highest
/// severity (S12 for 12 and above) and that message's time stamp.
LastRun ReadRunLog(const std::string& path);
/// The SDEF of a job in a joblog's command column ("UD_OLBEK P001 2 ...",
/// words quoted the way GNU parallel quotes them).
std::string JobSdef(std::string_view command);
/// Each system's job in the joblog `path` of the last fleet run (empty when there is none).
std::map<std::string, LastRun> ReadFleetJoblog(const std::string& path);
/// System `sdef`'s last run: the fleet run's joblog entry, or the run log
/// when that records a later run.
LastRun FindLastRun(const std::string& root, const std::string& sdef,
                    const std::map<std::string, LastRun>& joblog);

/// A unit's last row and its row count, as the metrics show them.
struct UnitLast {
  long long rows = 0;
  bool has_last = false;
  snapshot::Row last;
};
/// The metrics of every unit (lasts[i] is of fleet.units[i]) and system in
/// Prometheus' text exposition format, families in a fixed order, label
/// values escaped.
std::string FormatMetrics(const snapshot::Fleet& fleet, const std::vector<UnitLast>& lasts,
                          const std::map<std::string, LastRun>& runs);
/// Reads the fleet under `root` and writes its metrics to `path` (through a
/// temporary file and a rename), or to `out` when `path` is empty.
bool WriteMetrics(const std::string& root, const std::string& path, std::FILE* out,
                  std::string* err);

/// How a fleet is scored.
struct ScoreOptions {
  std::string truth;      // unit,failure_time lines
  std::string truth_rul;  // true RUL at each unit's last row: unit,rul lines or one RUL a line
  report::ScoreOptions score;
  bool csv = false;
};
/// Scores the units of `root` (of `sdef` when given) and prints the table or
/// CSV to `out`, notes to `log`; returns the exit status.
int RunScore(const std::string& root, const std::string& sdef, const ScoreOptions& options,
             std::FILE* out, std::FILE* log);

/// The tidy header of the export: system, node, unit, then the output's
/// columns with the row-end marker named END.
std::string_view ExportHeader();
/// Appends one output row as an export line: `prefix` (system,node,unit,)
/// and the row's fields without their padding; false for a malformed row.
bool AppendExportRow(std::string_view prefix, std::string_view row, std::string* out);
/// Writes every row of the units of `root` (of `sdef` when given) to `path`,
/// or to `out` when `path` is empty; notes go to `log`. Returns the exit status.
int RunExport(const std::string& root, const std::string& sdef, const std::string& path,
              std::FILE* out, std::FILE* log);

}  // namespace olbek::publish
