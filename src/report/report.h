// The operator's report of a fleet: every system under a root (or one) read
// through the fleet snapshot, each unit's rows scored against a known truth,
// thinned for drawing and summarised, a self-contained HTML page per system
// and one for the fleet, and, with a truth, a CSV of the scores.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <map>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "snapshot/snapshot.h"

namespace olbek::report {

using snapshot::Row;

/// Reads a CSV of `unit,failure_time` lines (an optional header line first)
/// into id -> failure time; false naming file and line at the first bad line.
bool ReadTruth(const std::string& path, std::map<std::string, double>* truth, std::string* err);

/// The truth given for a fleet: known failure times (`--truth`, by unit
/// name, or node id when one system is reported), or the true RUL at each
/// unit's last row (`--truth-rul`, by unit name, or one line per unit in
/// the fleet's unit order: the C-MAPSS RUL_ file).
struct Truth {
  enum class Kind { kNone, kFailureTime, kLastRul } kind = Kind::kNone;
  std::string path;
  std::map<std::string, double> keyed;  // unit name or node id -> value
  std::vector<double> ordered;          // --truth-rul without names: one per unit
};
/// Reads `--truth-rul` FILE: lines of one number (in unit order) or of
/// `unit,rul` (an optional header line first); false naming file and line.
bool ReadTruthRul(const std::string& path, Truth* truth, std::string* err);
/// What the truth says of one unit: nothing, its failure time, or its true RUL at its last row.
struct UnitTruth {
  bool known = false;
  bool last_rul = false;
  double value = 0;
};
/// Matches the truth to the fleet's units. Keys that name no unit are noted
/// in `unmatched` when the whole fleet is reported (with one system, they
/// belong to other systems); false, with err, when an ordered list does not
/// have one line per unit.
bool MatchTruth(const snapshot::Fleet& fleet, const Truth& truth, bool one_system,
                std::vector<UnitTruth>* units, std::vector<std::string>* unmatched,
                std::string* err);
/// The failure time of a unit whose rows have been read (its last row known).
double FailureTime(const UnitTruth& truth, const snapshot::Unit& unit);

/// How predictions are scored.
struct ScoreOptions {
  double alpha = 0.2;   // relative half-width of the accuracy cone
  double lambda = 0.5;  // share of the way from the first prediction to failure
  double cap = 0;       // > 0: min(RUL, cap) is scored against min(true RUL, cap)
};

/// The PHM08 score of one prediction error d = predicted - true RUL: late
/// predictions (d > 0) cost more than early ones.
double Phm08(double d);

/// Scores of one node against its failure time. A figure that cannot be
/// computed (no scored rows, no row at the lambda point) is NaN.
struct Metrics {
  double failure_time = 0;
  size_t scored = 0;             // rows after degradation began, up to the failure time
  double rmse = 0, mae = 0;      // over the scored rows
  double phm08 = 0;              // of the last prediction up to the failure time
  double within_alpha = 0;       // share of scored rows inside the alpha cone
  double t_lambda = 0;           // time of the alpha-lambda test
  bool alpha_lambda = false;     // the prediction in force at t_lambda is inside the cone
  double relative_accuracy = 0;  // 1 - |true - predicted| / true at t_lambda
  double horizon = 0;            // failure time - first time from which all stay in the band
};
/// Scores the rows of one node against `failure_time`.
Metrics ScoreNode(std::span<const Row> rows, double failure_time, const ScoreOptions& opt);

/// The fleet's scores: pooled RMSE, MAE and share within alpha, summed
/// PHM08, nodes passing the alpha-lambda test, mean relative accuracy and horizon.
struct FleetMetrics {
  size_t nodes = 0, scored = 0, passed = 0;
  double rmse = 0, mae = 0, phm08 = 0, within_alpha = 0, relative_accuracy = 0, horizon = 0;
};
/// Combines the scores of the nodes that have a failure time.
FleetMetrics ScoreFleet(std::span<const Metrics> nodes);

/// The error of a unit's last prediction against its true RUL there
/// (failure time - last time), each side capped when cap > 0.
double LastRowError(const Row& last, double failure_time, double cap);
/// The last-row protocol over the units: RMSE and MAE of their last-row
/// errors and the sum of their PHM08 scores (NaN figures without units).
struct LastRowMetrics {
  size_t units = 0;
  double rmse = 0, mae = 0, phm08 = 0;
};
/// Combines the last-row errors of the units that have a truth.
LastRowMetrics ScoreLastRows(std::span<const double> errors);

/// The indices of the rows to draw: all of them up to `max_points`, else per
/// bucket of consecutive rows the lowest and highest row of every field, so
/// peaks and dips survive. Ascending, at most max_points, first and last row included.
std::vector<uint32_t> Decimate(std::span<const Row> rows, std::span<double Row::*const> fields,
                               size_t max_points);

/// What the pages keep of one unit once its rows are gone: its RUL and SOH
/// thinned for its sparkline and RUL plot (with its band when it has one)
/// and its scores.
struct UnitSummary {
  std::vector<double> t, rul, soh, p10, p90;  // p10, p90 empty without a band
  bool has_truth = false;
  Metrics metrics;        // row-wise, when has_truth
  double last_error = 0;  // last-row error, when has_truth
};
/// Summarises one unit's rows and band, scored when failure_time is finite.
UnitSummary SummariseUnit(std::span<const Row> rows, std::span<const snapshot::BandRow> band,
                          double failure_time, const ScoreOptions& opt);

/// Everything the pages show.
struct FleetReport {
  snapshot::Fleet fleet;
  std::vector<UnitSummary> units;         // one per fleet unit
  std::vector<std::string> system_pages;  // each system's page, by file name beside the fleet page
  bool truth = false;                     // a truth was given
  bool fleet_page = false;                // every system is reported: the fleet page links them
  std::string fleet_file;                 // the fleet page's file name, when there is one
  ScoreOptions options;
  double alert = 0;  // > 0: units whose RUL is below it are marked
  std::string made;  // when the pages were made (UTC)
};

/// The units [first, first + count) in the table's order: most urgent first
/// (snapshot::MoreUrgent), then fleet order.
std::vector<size_t> UrgencyOrder(const FleetReport& report, size_t first, size_t count);
/// Writes the page of system `s` (its unit table, accuracy and every unit's
/// three plots) from the rows of its units, to `path`.
bool WriteSystemPage(const FleetReport& report, size_t s, std::span<const snapshot::UnitRows> rows,
                     const std::string& path, std::string* err);
/// Writes the fleet page (every unit's row, the fleet's scores and
/// distributions, each unit's RUL plot drawn when opened) to `path`.
bool WriteFleetPage(const FleetReport& report, const std::string& path, std::string* err);
/// A CSV field: `text` as it is, or quoted when it holds a comma, a quote or a line end.
std::string CsvField(std::string_view text);
/// Writes the scores, one line per unit with a truth and one for the fleet, to `path`.
bool WriteMetricsCsv(const FleetReport& report, const std::string& path, std::string* err);

/// The command's inputs.
struct Options {
  std::string root, sdef, output;  // output: page path; empty for SDEF.html or fleet.html
  std::string truth, truth_rul;    // at most one of them
  ScoreOptions score;
  double alert = 0;
};
/// Runs the whole report; notes and messages go to `log`. Returns the exit status.
int RunReport(const Options& options, std::FILE* log);

}  // namespace olbek::report
