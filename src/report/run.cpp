// The report from start to end, phase by phase: the truth given, the fleet
// opened (every system's commit-consistent view), each system's rows read
// and scored and its page written, then the fleet's scores, its page and
// the CSV of scores.
#include "report/report.h"

namespace olbek::report {

namespace {

void Note(std::FILE* log, const std::string& text) {
  std::fprintf(log, "olbek report: %s\n", text.c_str());
}

// The CSV of scores sits beside the page: NAME.html gives NAME_metrics.csv.
std::string MetricsPath(const std::string& page) {
  std::string base = page;
  constexpr std::string_view kExt = ".html";
  if (base.size() > kExt.size() && base.ends_with(kExt)) base.resize(base.size() - kExt.size());
  return base + "_metrics.csv";
}

// Scores the rows of one system's units into the report and moves them in.
void AddSystemRows(const snapshot::Fleet& fleet, const snapshot::System& s,
                   std::span<snapshot::UnitRows> rows, std::map<std::string, double>* truth,
                   const ScoreOptions& options, Report* report, std::vector<Metrics>* scored) {
  for (size_t i = 0; i < s.count; ++i) {
    const snapshot::Unit& u = fleet.units[s.first + i];
    NodeReport& n = report->nodes.emplace_back();
    n.ref = {u.node, u.name, u.outds};
    n.rows = std::move(rows[i].rows);
    auto t = truth->find(n.ref.id);
    if (t == truth->end()) continue;
    n.has_truth = true;
    n.metrics = ScoreNode(n.rows, t->second, options);
    scored->push_back(n.metrics);
    truth->erase(t);
  }
}

}  // namespace

int RunReport(const Options& options, std::FILE* log) {
  std::string err;
  std::map<std::string, double> truth;
  if (!options.truth.empty() && !ReadTruth(options.truth, &truth, &err)) {
    Note(log, err);
    return 1;
  }
  snapshot::Query query{options.root, options.sdef, "olbek report"};
  snapshot::Fleet fleet;
  if (!snapshot::OpenFleet(query, log, &fleet)) return 1;

  Report report;
  report.sdef = fleet.systems.front().name;
  report.root = options.root;
  report.truth = !options.truth.empty();
  report.options = options.score;
  std::vector<Metrics> scored;
  auto visit = [&](const snapshot::Fleet& f, const snapshot::System& s,
                   std::span<snapshot::UnitRows> rows) {
    AddSystemRows(f, s, rows, &truth, options.score, &report, &scored);
  };
  if (!snapshot::ReadFleetRows(query, log, &fleet, visit)) return 1;
  for (const auto& [id, time] : truth) {
    Note(log, options.truth + ": node " + id + " is not a node of " + report.sdef + "; ignored");
  }
  report.fleet = ScoreFleet(scored);

  std::string page = options.output.empty() ? report.sdef + ".html" : options.output;
  if (!WritePage(report, page, &err)) {
    Note(log, err);
    return 1;
  }
  if (report.truth && !WriteMetricsCsv(report, MetricsPath(page), &err)) {
    Note(log, err);
    return 1;
  }
  return 0;
}

}  // namespace olbek::report
