// The operator's report of one system's run: finds the nodes and their output
// data sets through the run's checkpoints, reads the rows, scores them against
// known failure times, thins long series for drawing and writes one
// self-contained HTML page (and, with failure times, a CSV of the scores).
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

/// One node of the system reported on.
struct NodeRef {
  std::string id;     // node number id (NDNUMID)
  std::string ndef;   // NDEF name, without extension
  std::string outds;  // path of the node's output data set
};

/// Reads a CSV of `node,failure_time` lines (an optional header line first)
/// into id -> failure time; false naming file and line at the first bad line.
bool ReadTruth(const std::string& path, std::map<std::string, double>* truth, std::string* err);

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

/// The indices of the rows to draw: all of them up to `max_points`, else per
/// bucket of consecutive rows the lowest and highest row of every field, so
/// peaks and dips survive. Ascending, at most max_points, first and last row included.
std::vector<uint32_t> Decimate(std::span<const Row> rows, std::span<double Row::*const> fields,
                               size_t max_points);

/// Everything one page shows.
struct NodeReport {
  NodeRef ref;
  std::vector<Row> rows;
  bool has_truth = false;
  Metrics metrics;  // valid when has_truth
};
struct Report {
  std::string sdef, root;
  std::vector<NodeReport> nodes;  // in SDEF order
  bool truth = false;             // failure times were given
  ScoreOptions options;
  FleetMetrics fleet;
};

/// The nodes in the fleet table's order: lowest last RUL first, then lowest
/// SOH, then SDEF order.
std::vector<size_t> FleetOrder(const Report& report);
/// Writes the page to `path`.
bool WritePage(const Report& report, const std::string& path, std::string* err);
/// Writes the scores, one line per node and one for the fleet, to `path`.
bool WriteMetricsCsv(const Report& report, const std::string& path, std::string* err);

/// The command's inputs.
struct Options {
  std::string root, sdef, truth, output;  // output: page path; empty for SDEF.html
  ScoreOptions score;
};
/// Runs the whole report; notes and messages go to `log`. Returns the exit status.
int RunReport(const Options& options, std::FILE* log);

}  // namespace olbek::report
