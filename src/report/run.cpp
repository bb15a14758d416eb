// The report from start to end, phase by phase: the truth read, the fleet
// opened (every system's commit-consistent view) and the truth matched to
// its units, each system's rows read, summarised and scored and its page
// written, then the fleet page and the CSV of the scores.
#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <ctime>
#include <utility>
#include <vector>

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
  report->fleet_file = BaseName(*page);
  for (const snapshot::System& s : fleet.systems) {
    report->system_pages.push_back(BaseName(Stem(*page)) + "-" + s.name + ".html");
  }
}

std::string SystemPagePath(const std::string& page, const std::string& name) {
  size_t slash = page.rfind('/');
  return slash == std::string::npos ? name : page.substr(0, slash + 1) + name;
}

// The report of the systems whose every unit was read, alone: a fleet page
// shows what could be read, and the notes name the rest.
FleetReport KeepRead(FleetReport&& all, const std::vector<bool>& read) {
  // Everything but the systems, their units and pages stays as it was.
  FleetReport kept = std::move(all);
  std::vector<snapshot::System> systems = std::exchange(kept.fleet.systems, {});
  std::vector<snapshot::Unit> units = std::exchange(kept.fleet.units, {});
  std::vector<UnitSummary> summaries = std::exchange(kept.units, {});
  std::vector<std::string> pages = std::exchange(kept.system_pages, {});
  for (size_t s = 0; s < systems.size(); ++s) {
    if (!read[s]) continue;
    snapshot::System& system = systems[s];
    const size_t first = system.first;
    system.first = kept.fleet.units.size();
    for (size_t i = first; i < first + system.count; ++i) {
      kept.fleet.units.push_back(std::move(units[i]));
      kept.fleet.units.back().system = kept.fleet.systems.size();
      kept.units.push_back(std::move(summaries[i]));
    }
    kept.fleet.systems.push_back(std::move(system));
    kept.system_pages.push_back(std::move(pages[s]));
  }
  return kept;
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
  // A fleet page goes on without the systems that cannot be read; exit status 1 says so.
  int status = snapshot::OpenFleet(query, log, &report.fleet) ? 0 : 1;
  if (status != 0 && (!report.fleet_page || report.fleet.systems.empty())) return 1;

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
  std::vector<bool> read(report.fleet.systems.size(), false);
  auto visit = [&](const snapshot::Fleet& fleet, const snapshot::System& s,
                   std::span<snapshot::UnitRows> rows) {
    for (size_t i = 0; i < s.count; ++i) {
      size_t u = s.first + i;
      double failure = unit_truth[u].known ? FailureTime(unit_truth[u], fleet.units[u]) : NAN;
      report.units[u] = SummariseUnit(rows[i].rows, rows[i].band, failure, options.score);
    }
    size_t si = static_cast<size_t>(&s - fleet.systems.data());
    read[si] = true;
    std::string path = SystemPagePath(page, report.system_pages[si]);
    if (written && !WriteSystemPage(report, si, rows, path, &err)) {
      Note(log, err);
      written = false;
    }
  };
  if (!snapshot::ReadFleetRows(query, log, &report.fleet, visit)) status = 1;
  if (!written || (status != 0 && !report.fleet_page)) return 1;
  if (status != 0) {
    size_t systems = report.fleet.systems.size();
    report = KeepRead(std::move(report), read);
    Note(log, std::to_string(systems - report.fleet.systems.size()) + " of " +
                  std::to_string(systems) + " systems left out of " + page);
    if (report.fleet.systems.empty()) return 1;
  }
  if (report.fleet_page && !WriteFleetPage(report, page, &err)) {
    Note(log, err);
    return 1;
  }
  if (report.truth && !WriteMetricsCsv(report, Stem(page) + "_metrics.csv", &err)) {
    Note(log, err);
    return 1;
  }
  return status;
}

}  // namespace olbek::report
