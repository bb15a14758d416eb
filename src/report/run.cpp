// The report from start to end: locate the nodes, read their rows (one
// thread per node, up to a few at a time), score them when failure times are
// given, and write the page and the CSV of scores.
#include <algorithm>
#include <atomic>
#include <thread>

#include "report/report.h"

namespace olbek::report {

namespace {

// Skipped rows named one by one per file before the rest are only counted.
constexpr size_t kSkipsNamed = 10;
constexpr unsigned kMaxReaders = 8;

struct NodeRead {
  RowsRead rows;
  bool ok = false;
  std::string err;
};

void ReadAll(const std::vector<NodeRef>& refs, std::vector<NodeRead>* reads) {
  reads->assign(refs.size(), {});
  std::atomic<size_t> next{0};
  auto work = [&] {
    for (size_t i; (i = next++) < refs.size();) {
      NodeRead& r = (*reads)[i];
      r.ok = ReadRows(refs[i].outds, &r.rows, &r.err);
    }
  };
  unsigned threads = std::clamp<unsigned>(std::thread::hardware_concurrency(), 1, kMaxReaders);
  threads = std::min<unsigned>(threads, static_cast<unsigned>(refs.size()));
  std::vector<std::thread> pool;
  for (unsigned t = 1; t < threads; ++t) pool.emplace_back(work);
  work();
  for (std::thread& t : pool) t.join();
}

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

}  // namespace

int RunReport(const Options& options, std::FILE* log) {
  std::string err;
  std::map<std::string, double> truth;
  if (!options.truth.empty() && !ReadTruth(options.truth, &truth, &err)) {
    Note(log, err);
    return 1;
  }
  System system;
  if (!LocateNodes(options.root, options.sdef, log, &system, &err)) {
    Note(log, err);
    return 1;
  }
  const std::vector<NodeRef>& refs = system.nodes;
  std::vector<NodeRead> reads;
  ReadAll(refs, &reads);

  Report report;
  report.sdef = system.name;
  report.root = options.root;
  report.truth = !options.truth.empty();
  report.options = options.score;
  int status = 0;
  std::vector<Metrics> scored;
  for (size_t i = 0; i < refs.size(); ++i) {
    NodeRead& r = reads[i];
    const std::vector<std::string>& skipped = r.rows.skipped;
    for (size_t s = 0; s < std::min(skipped.size(), kSkipsNamed); ++s) Note(log, skipped[s]);
    if (skipped.size() > kSkipsNamed) {
      Note(log, refs[i].outds + ": " + std::to_string(skipped.size() - kSkipsNamed) +
                    " more malformed rows skipped");
    }
    if (!r.ok) {
      Note(log, "node " + refs[i].id + ": " + r.err);
      status = 1;
      continue;
    }
    if (r.rows.rows.empty()) {
      Note(log, "node " + refs[i].id + " has no rows in " + refs[i].outds);
      status = 1;
      continue;
    }
    NodeReport& n = report.nodes.emplace_back();
    n.ref = refs[i];
    n.rows = std::move(r.rows.rows);
    auto t = truth.find(n.ref.id);
    if (t == truth.end()) continue;
    n.has_truth = true;
    n.metrics = ScoreNode(n.rows, t->second, options.score);
    scored.push_back(n.metrics);
    truth.erase(t);
  }
  if (status != 0) return status;
  for (const auto& [id, time] : truth) {
    Note(log, options.truth + ": node " + id + " is not a node of " + system.name + "; ignored");
  }
  report.fleet = ScoreFleet(scored);

  std::string page = options.output.empty() ? system.name + ".html" : options.output;
  if (!WritePage(report, page, &err)) {
    Note(log, err);
    return 1;
  }
  if (report.truth) {
    std::string csv = MetricsPath(page);
    if (!WriteMetricsCsv(report, csv, &err)) {
      Note(log, err);
      return 1;
    }
  }
  return 0;
}

}  // namespace olbek::report
