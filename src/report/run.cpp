// The report from start to end, phase by phase: the truth read, the fleet
// opened (every system's commit-consistent view) and the truth matched to
// its units, each system's rows read, summarised and scored and its page
// written, then the fleet page and the CSV of the scores.
#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <ctime>

#include "report/report.h"

namespace olbek::report {

namespace {

void Note(std::FILE* log, const std::string& text) {
  std::fprintf(log, "olbek report: %s\n", text.c_str());
}

// The page's name without its .html: NAME.html gives NAME_metrics.csv and
// NAME-<SDEF>.html beside it.
std::string Stem(const std::string& page) {
  constexpr std::string_view kExt = ".html";
  if (page.size() > kExt.size() && page.ends_with(kExt))
    return page.substr(0, page.size() - kExt.size());
  return page;
}

std::string BaseName(const std::string& path) {
  size_t slash = path.rfind('/');
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

// Now, or SOURCE_DATE_EPOCH when set (the reproducible-builds convention),
// so that the same runs can give the same pages.
std::string UtcNow() {
  std::time_t now = std::time(nullptr);
  if (const char* epoch = std::getenv("SOURCE_DATE_EPOCH")) now = std::strtoll(epoch, nullptr, 10);
  std::tm tm{};
  gmtime_r(&now, &tm);
  char buf[40];
  std::strftime(buf, sizeof buf, "%Y-%m-%d %H:%M:%S UTC", &tm);
  return buf;
}

bool ReadTruthGiven(const Options& options, Truth* truth, std::string* err) {
  if (!options.truth_rul.empty()) return ReadTruthRul(options.truth_rul, truth, err);
  if (options.truth.empty()) return true;
  *truth = Truth{Truth::Kind::kFailureTime, options.truth, {}, {}};
  return ReadTruth(options.truth, &truth->keyed, err);
}

// Where each system's page goes: beside the fleet page, or the page itself for one system.
void PlacePages(const Options& options, FleetReport* report, std::string* page) {
  const snapshot::Fleet& fleet = report->fleet;
  if (!report->fleet_page) {
    *page = options.output.empty() ? fleet.systems.front().name + ".html" : options.output;
    report->system_pages = {BaseName(*page)};
    return;
  }
  *page = options.output.empty() ? "fleet.html" : options.output;
  for (const snapshot::System& s : fleet.systems) {
    report->system_pages.push_back(BaseName(Stem(*page)) + "-" + s.name + ".html");
  }
}

std::string SystemPagePath(const std::string& page, const std::string& name) {
  size_t slash = page.rfind('/');
  return slash == std::string::npos ? name : page.substr(0, slash + 1) + name;
}

}  // namespace

int RunReport(const Options& options, std::FILE* log) {
  std::string err;
  Truth truth;
  if (!ReadTruthGiven(options, &truth, &err)) {
    Note(log, err);
    return 1;
  }
  FleetReport report;
  report.truth = truth.kind != Truth::Kind::kNone;
  report.fleet_page = options.sdef.empty();
  report.options = options.score;
  report.alert = options.alert;
  report.made = UtcNow();
  snapshot::Query query{options.root, options.sdef, "olbek report"};
  if (!snapshot::OpenFleet(query, log, &report.fleet)) return 1;

  std::vector<UnitTruth> unit_truth;
  std::vector<std::string> unmatched;
  if (!MatchTruth(report.fleet, truth, !report.fleet_page, &unit_truth, &unmatched, &err)) {
    Note(log, err);
    return 1;
  }
  for (const std::string& key : unmatched) {
    Note(log, truth.path + ": " + key + " names no unit under " + options.root + "; ignored");
  }
  // With one system the truth may name other systems' units, but not only those.
  bool any =
      std::any_of(unit_truth.begin(), unit_truth.end(), [](const UnitTruth& t) { return t.known; });
  if (report.truth && !any) {
    Note(log, truth.path + ": names no unit of " +
                  (report.fleet_page ? options.root : report.fleet.systems.front().name));
  }
  std::string page;
  PlacePages(options, &report, &page);

  report.units.resize(report.fleet.units.size());
  bool written = true;
  auto visit = [&](const snapshot::Fleet& fleet, const snapshot::System& s,
                   std::span<snapshot::UnitRows> rows) {
    for (size_t i = 0; i < s.count; ++i) {
      size_t u = s.first + i;
      double failure = unit_truth[u].known ? FailureTime(unit_truth[u], fleet.units[u]) : NAN;
      report.units[u] = SummariseUnit(rows[i].rows, rows[i].band, failure, options.score);
    }
    size_t si = static_cast<size_t>(&s - fleet.systems.data());
    std::string path = SystemPagePath(page, report.system_pages[si]);
    if (written && !WriteSystemPage(report, si, rows, path, &err)) {
      Note(log, err);
      written = false;
    }
  };
  if (!snapshot::ReadFleetRows(query, log, &report.fleet, visit) || !written) return 1;
  if (report.fleet_page && !WriteFleetPage(report, page, &err)) {
    Note(log, err);
    return 1;
  }
  if (report.truth && !WriteMetricsCsv(report, Stem(page) + "_metrics.csv", &err)) {
    Note(log, err);
    return 1;
  }
  return 0;
}

}  // namespace olbek::report
