// The system page (a unit table, the accuracy against a truth, and each
// unit's three plots over its thinned rows), the fleet page (every unit of
// every system in one table, the fleet's scores and distributions, each
// unit's RUL plot drawn when its row is opened), and the CSV of the scores.
// Both pages hold their data inline with uPlot and their scripts, so they
// open with no network; both are written whole through ReplaceFile.
#include <algorithm>
#include <cmath>
#include <cstdio>

#include "platform/platform.h"
#include "report/assets.h"
#include "report/html.h"
#include "report/pages.h"

namespace olbek::report {

namespace {

using html::AppendEscaped;
using html::AppendJsonNumber;
using html::AppendJsonString;
using html::Cell;
using html::Fixed;
using html::Percent;

// Rows drawn per unit at most in its three plots; longer series are thinned
// (see Decimate): 250 buckets of the lowest and highest of each series.
constexpr size_t kMaxDrawnPoints = 4000;

// The series the system page draws, in the order of the node's JSON arrays.
struct Column {
  // The name of the array in the node's JSON. The member pointer beside it serves both to pick the
  // rows to keep and to read the values written.
  const char* key;
  double Row::*field;
};
// Every field here takes part in the thinning: eight fields make Decimate form (4000 - 2) / (2 *
// 8) = 249 buckets, so adding a series leaves fewer buckets. Time and flag are not listed;
// WriteNodeData writes them for whichever rows were kept.
constexpr Column kDrawn[] = {
    {"da", &Row::da},     {"fd", &Row::fd},   {"fdnom", &Row::fdnom}, {"ffs", &Row::ffs},
    {"ffin", &Row::ffin}, {"rul", &Row::rul}, {"ph", &Row::ph},       {"soh", &Row::soh},
};

// Writes nine cells that must stay in the order of the header in WriteAccuracy, from failure time
// to horizon. Figures that are NaN come out as dashes. PHM08 can hold a number while the scored
// rows are 0, because ScoreNode sets it before it looks for the start of degradation.
void MetricCells(std::string& out, const Metrics& m) {
  Cell(out, Fixed(m.failure_time, 2), "num");
  Cell(out, std::to_string(m.scored), "num");
  Cell(out, Fixed(m.rmse, 2), "num");
  Cell(out, Fixed(m.mae, 2), "num");
  Cell(out, Fixed(m.phm08, 3), "num");
  Cell(out, Percent(m.within_alpha), "num");
  // With no scored rows alpha_lambda still has its default false, which would read as a failed
  // test, so the dash is chosen first.
  Cell(out, m.scored == 0 ? "\u2013" : m.alpha_lambda ? "pass" : "fail");
  Cell(out, Fixed(m.relative_accuracy, 3), "num");
  Cell(out, Fixed(m.horizon, 2), "num");
}

// Writes the definitions, one row per unit with a truth in the given order, and a footer that
// ScoreFleet computes from just those units. The definitions describe in words what ScoreNode
// computes, so a change to the scoring there has to be made in this text too.
void WriteAccuracy(std::string& out, const FleetReport& report, std::span<const size_t> order) {
  const ScoreOptions& o = report.options;
  out += "<section id=\"accuracy-section\">\n<h2>Accuracy against the failure times</h2>\n<p>";
  out +=
      "True RUL = failure time &minus; time. Scored: the rows from the first with SOH below "
      "100 % up to the failure time. ";
  if (o.cap > 0) {
    out += "RUL is capped: min(RUL, " + Fixed(o.cap, 2) + ") is scored against min(true RUL, " +
           Fixed(o.cap, 2) + "). ";
  } else {
    out += "RUL is scored uncapped. ";
  }
  out +=
      "PHM08: score of the last prediction up to the failure time, exp(&minus;d/13)&minus;1 "
      "early, exp(d/10)&minus;1 late (d = predicted &minus; true); the fleet's is the sum. "
      "Within &alpha;: share of scored rows with |error| &le; &alpha; &times; true RUL "
      "(&alpha; = " +
      Fixed(o.alpha, 2) + "). &alpha;-&lambda;: the prediction in force at " +
      "t<sub>&lambda;</sub> = first scored time + &lambda; &times; (failure time &minus; "
      "first scored time), &lambda; = " +
      Fixed(o.lambda, 2) +
      ", lies in that cone; RA: its relative accuracy. Horizon: failure time &minus; the first "
      "time from which every later prediction stays within true RUL &plusmn; &alpha; &times; "
      "failure time (0 when the last one does not).</p>\n";
  out +=
      "<table id=\"accuracy\">\n<thead><tr><th>Node</th><th>Failure time</th><th>Scored rows"
      "</th><th>RMSE</th><th>MAE</th><th>PHM08</th><th>Within &alpha; %</th>"
      "<th>&alpha;-&lambda;</th><th>RA</th><th>Horizon</th><th>Last-row error</th></tr>"
      "</thead>\n<tbody>\n";
  std::vector<Metrics> scored;
  size_t unscored = 0;
  for (size_t i : order) {
    // The summaries and the fleet's units are parallel arrays, so one fleet index serves both.
    const UnitSummary& s = report.units[i];
    const snapshot::Unit& u = report.fleet.units[i];
    // Units without a truth are left out of the pooled figures and of the node count in the
    // footer; they are only counted for the note below the table.
    if (!s.has_truth) {
      ++unscored;
      continue;
    }
    scored.push_back(s.metrics);
    out += "<tr data-node=\"";
    AppendEscaped(out, u.node);
    out += "\">";
    Cell(out, u.node);
    MetricCells(out, s.metrics);
    Cell(out, Fixed(s.last_error, 2), "num");
    out += "</tr>\n";
  }
  const FleetMetrics f = ScoreFleet(scored);
  out += "</tbody>\n<tfoot><tr><th>Fleet (" + std::to_string(f.nodes) + ")</th>";
  // Failure time and last-row error have no fleet figure in this table; their empty cells keep the
  // footer aligned with the eleven header columns.
  Cell(out, "");
  Cell(out, std::to_string(f.scored), "num");
  Cell(out, Fixed(f.rmse, 2), "num");
  Cell(out, Fixed(f.mae, 2), "num");
  Cell(out, Fixed(f.phm08, 3), "num");
  Cell(out, Percent(f.within_alpha), "num");
  Cell(out, std::to_string(f.passed) + " pass");
  Cell(out, Fixed(f.relative_accuracy, 3), "num");
  Cell(out, Fixed(f.horizon, 2), "num");
  Cell(out, "");
  out += "</tr></tfoot>\n</table>\n";
  if (unscored > 0) {
    out += "<p>" + std::to_string(unscored) +
           " node(s) have no failure time and are not scored.</p>\n";
  }
  out += "</section>\n";
}

// Here i is the fleet index and k the unit's one-based place in its system. The id built from k is
// the target of the links in the unit tables, and WriteNodeData writes the same k into the JSON,
// so all three must be numbered alike.
void WriteNodeSection(std::string& out, const FleetReport& report, size_t i, size_t k) {
  const snapshot::Unit& u = report.fleet.units[i];
  const UnitSummary& s = report.units[i];
  const Row& last = u.last;
  out += "<section class=\"node\" id=\"node-" + std::to_string(k) + "\" data-node=\"";
  AppendEscaped(out, u.node);
  out += "\">\n<h2>Node ";
  AppendEscaped(out, u.node);
  out += " &middot; ";
  AppendEscaped(out, u.name);
  out += " <span class=\"flag\" style=\"background:";
  out += html::FlagColour(last.flag);
  out += "\">" + std::to_string(last.flag) + "</span></h2>\n<p class=\"summary\">Last time " +
         Fixed(last.dt, 2) + ": RUL " + Fixed(last.rul, 2) + ", SOH " + Fixed(last.soh, 1) +
         " %, " + std::to_string(u.rows) + " rows, " + std::string(snapshot::StateName(u.state));
  if (s.has_truth) {
    out +=
        "; failure time " + Fixed(s.metrics.failure_time, 2) + ", RMSE " + Fixed(s.metrics.rmse, 2);
  }
  out += ". <a href=\"#fleet-section\">Units</a></p>\n<div class=\"plots\">\n";
  // The plot elements are written empty; data-kind tells the three apart.
  for (const char* kind : {"feature", "signature", "prognosis"}) {
    out += "<div class=\"plot\" data-kind=\"";
    out += kind;
    out += "\"></div>\n";
  }
  out += "</div>\n</section>\n";
}

// Writes one unit as a JSON object. All its arrays are built from the same kept indices, so
// position j means the same row in each of them, and they have equal length.
void WriteNodeData(std::string& out, const FleetReport& report, size_t i, size_t k,
                   const snapshot::UnitRows& r) {
  const snapshot::Unit& u = report.fleet.units[i];
  const UnitSummary& s = report.units[i];
  std::vector<double Row::*> fields;
  for (const Column& c : kDrawn) fields.push_back(c.field);
  std::vector<uint32_t> keep = Decimate(r.rows, fields, kMaxDrawnPoints);
  out += "{\"k\":" + std::to_string(k) + ",\"id\":";
  AppendJsonString(out, u.node);
  out += ",\"name\":";
  AppendJsonString(out, u.name);
  // The row count before thinning, which can be larger than the length of the arrays below.
  out += ",\"rows\":" + std::to_string(r.rows.size()) + ",\"T\":";
  if (s.has_truth) {
    AppendJsonNumber(out, s.metrics.failure_time);
  } else {
    out += "null";
  }
  out += ",\"alert\":";
  // The threshold is written only when one is set and the last RUL is below it; otherwise NAN
  // turns into null. With an alert of 50, a last RUL of 42 writes 50 and a last RUL of 60 writes
  // null. A NaN RUL compares false and also gives null.
  AppendJsonNumber(out, report.alert > 0 && u.last.rul < report.alert ? report.alert : NAN);
  // Appends one named array; value writes the element for a given row index. The leading comma
  // means a call must follow an earlier member of the object.
  auto array = [&](const char* key, auto value) {
    out += ",\"";
    out += key;
    out += "\":[";
    for (size_t j = 0; j < keep.size(); ++j) {
      if (j > 0) out += ',';
      value(keep[j]);
    }
    out += ']';
  };
  array("t", [&](uint32_t j) { AppendJsonNumber(out, r.rows[j].dt); });
  for (const Column& c : kDrawn) {
    array(c.key, [&](uint32_t j) { AppendJsonNumber(out, r.rows[j].*c.field); });
  }
  array("flag", [&](uint32_t j) { out += std::to_string(r.rows[j].flag); });
  // The band has one row per output row; one that does not is left out.
  if (!r.band.empty() && r.band.size() == r.rows.size()) {
    // The band is read at indices chosen from the rows, which the equal sizes keep in bounds. Its
    // own peaks do not influence which rows are kept.
    array("p10", [&](uint32_t j) { AppendJsonNumber(out, r.band[j].p10); });
    array("p90", [&](uint32_t j) { AppendJsonNumber(out, r.band[j].p90); });
  }
  out += '}';
}

// Writes the data as a JSON script element, which the browser does not execute. Names go through
// AppendJsonString, so they cannot close the element early.
void WriteNodeDataAll(std::string& out, const FleetReport& report, const snapshot::System& s,
                      std::span<const size_t> order, std::span<const snapshot::UnitRows> rows) {
  out += "<script type=\"application/json\" id=\"olbek-data\">{\"sdef\":";
  AppendJsonString(out, s.name);
  out += ",\"alpha\":";
  AppendJsonNumber(out, report.options.alpha);
  out += ",\"flags\":{";
  for (const html::FlagInfo& f : html::kFlags) {
    // Comparing addresses finds the first entry, the only one without a comma before it.
    if (&f != html::kFlags) out += ',';
    // JSON object keys must be strings, hence the quotes around the flag number.
    out += '"';
    out += std::to_string(f.flag);
    out += "\":";
    AppendJsonString(out, f.colour);
  }
  out += "},\"unknownFlag\":";
  AppendJsonString(out, html::kUnknownFlagColour);
  out += ",\"nodes\":[\n";
  for (size_t j = 0; j < order.size(); ++j) {
    if (j > 0) out += ",\n";
    size_t i = order[j];
    // The nodes are written in urgency order, but rows is in fleet order and starts at the
    // system's first unit. With s.first = 10, unit 12 takes rows[2] and is numbered 3.
    WriteNodeData(out, report, i, i - s.first + 1, rows[i - s.first]);
  }
  out += "]}</script>\n";
}

// Six significant digits, so 1234.5678 becomes 1234.57. A figure that is not finite becomes an
// empty field instead of a word a reader would have to parse.
std::string CsvNumber(double v) {
  if (!std::isfinite(v)) return "";
  char buf[32];
  std::snprintf(buf, sizeof buf, "%.6g", v);
  return buf;
}

}  // namespace

// A quote inside a quoted field is doubled, so a"b becomes "a""b".
std::string CsvField(std::string_view text) {
  if (text.find_first_of(",\"\r\n") == std::string_view::npos) return std::string(text);
  std::string quoted = "\"";
  for (char c : text) {
    if (c == '"') quoted += '"';
    quoted += c;
  }
  return quoted + "\"";
}

// Needs one entry in rows for each unit of the system, in fleet order, with rows[0] belonging to
// unit s.first. The page is built in memory and reaches the disk only in the last step.
bool WriteSystemPage(const FleetReport& report, size_t si, std::span<const snapshot::UnitRows> rows,
                     const std::string& path, std::string* err) {
  const snapshot::System& s = report.fleet.systems[si];
  std::vector<size_t> order = UrgencyOrder(report, s.first, s.count);
  std::string out;
  // Only saves reallocations; the string still grows when a page needs more.
  out.reserve(assets::kUplotJs.size() + 4 * 1024 * 1024);
  html::WriteHead(out, "UD_OLBEK report: " + s.name);
  out += "<header>\n<h1>UD_OLBEK report: ";
  AppendEscaped(out, s.name);
  out += "</h1>\n";
  WriteMade(out, report);
  size_t total = 0;
  for (const snapshot::UnitRows& r : rows) total += r.rows.size();
  out += "<p>" + std::to_string(s.count) + " nodes, " + std::to_string(total) + " rows.";
  if (report.fleet_page) {
    out += " <a href=\"";
    AppendEscaped(out, report.fleet_file);
    out += "\">The fleet</a>";
  }
  out += "</p>\n</header>\n<main>\n";
  // The fragment must be the id that WriteNodeSection gives the same unit, with the same one-based
  // number.
  WriteUnitTable(out, report, order,
                 [&](size_t i) { return "#node-" + std::to_string(i - s.first + 1); });
  if (report.truth) {
    WriteLastRowScores(out, report, s.first, s.count);
    WriteAccuracy(out, report, order);
  }
  for (size_t i : order) WriteNodeSection(out, report, i, i - s.first + 1);
  out += "</main>\n";
  // Both data blocks come before the scripts, so they are already in the document when the scripts
  // run.
  WriteNodeDataAll(out, report, s, order, rows);
  WriteUnitData(out, report, s.first, s.count);
  html::WriteScripts(out, std::string(assets::kFleetJs) + "\n" + std::string(assets::kPageJs));
  out += "</body>\n</html>\n";
  return platform::ReplaceFile(path, out, err);
}

// Works from the summaries alone and takes no rows, so the full rows of all systems need not be
// held together.
bool WriteFleetPage(const FleetReport& report, const std::string& path, std::string* err) {
  const snapshot::Fleet& fleet = report.fleet;
  std::vector<size_t> order = UrgencyOrder(report, 0, fleet.units.size());
  std::string out;
  out.reserve(assets::kUplotJs.size() + fleet.units.size() * 8192);
  html::WriteHead(out, "UD_OLBEK fleet report");
  out += "<header>\n<h1>UD_OLBEK fleet report</h1>\n";
  WriteMade(out, report);
  out += "<p>Systems: " + std::to_string(fleet.systems.size()) +
         ", units: " + std::to_string(fleet.units.size()) + ".</p>\n</header>\n<main>\n";
  if (report.truth) WriteLastRowScores(out, report, 0, fleet.units.size());
  WriteDistributions(out, report, 0, fleet.units.size());
  // Leads to the unit's section on its system's page. The fleet index is turned into the number
  // WriteSystemPage uses: unit 6 of a system whose first unit is 4 links to #node-3. This needs an
  // entry in system_pages for every system.
  WriteUnitTable(out, report, order, [&](size_t i) {
    const snapshot::Unit& u = fleet.units[i];
    return report.system_pages[u.system] + "#node-" +
           std::to_string(i - fleet.systems[u.system].first + 1);
  });
  out += "</main>\n";
  WriteUnitData(out, report, 0, fleet.units.size());
  html::WriteScripts(out, assets::kFleetJs);
  out += "</body>\n</html>\n";
  return platform::ReplaceFile(path, out, err);
}

// Lines follow the fleet order, not the urgency order of the pages. Units without a truth get no
// line.
bool WriteMetricsCsv(const FleetReport& report, const std::string& path, std::string* err) {
  const ScoreOptions& o = report.options;
  // The scoring options are the same on every line, so they are formatted once, with a leading
  // comma. Alpha 0.2 and lambda 0.5 without a cap give ",0.2,0.5,", where the cap field is empty.
  std::string tail = ",";
  tail += CsvNumber(o.alpha);
  tail += ",";
  tail += CsvNumber(o.lambda);
  tail += ",";
  if (o.cap > 0) tail += CsvNumber(o.cap);
  std::string out =
      "node,ndef,failure_time,scored_rows,rmse,mae,phm08,within_alpha,alpha_lambda,t_lambda,"
      "relative_accuracy,prognostic_horizon,alpha,lambda,cap,system,last_row_error\n";
  std::vector<Metrics> scored;
  std::vector<double> errors;
  for (size_t i = 0; i < report.units.size(); ++i) {
    const UnitSummary& s = report.units[i];
    if (!s.has_truth) continue;
    const snapshot::Unit& u = report.fleet.units[i];
    const Metrics& m = s.metrics;
    scored.push_back(m);
    errors.push_back(s.last_error);
    // Fields must match the seventeen header columns in order; tail supplies three of them. The
    // alpha-lambda field is empty when nothing was scored, so that such a unit is not taken for a
    // failure.
    out += CsvField(u.node) + "," + CsvField(u.name) + "," + CsvNumber(m.failure_time) + "," +
           std::to_string(m.scored) + "," + CsvNumber(m.rmse) + "," + CsvNumber(m.mae) + "," +
           CsvNumber(m.phm08) + "," + CsvNumber(m.within_alpha) + "," +
           (m.scored == 0    ? ""
            : m.alpha_lambda ? "1"
                             : "0") +
           "," + CsvNumber(m.t_lambda) + "," + CsvNumber(m.relative_accuracy) + "," +
           CsvNumber(m.horizon) + tail + "," + CsvField(report.fleet.systems[u.system].name) + "," +
           CsvNumber(s.last_error) + "\n";
  }
  // The fleet's alpha-lambda figure is the share of scored nodes that pass.
  const FleetMetrics f = ScoreFleet(scored);
  size_t scored_nodes = 0;
  for (const Metrics& m : scored) scored_nodes += m.scored > 0;
  // Divides by the nodes with scored rows, not by all nodes with a truth: 3 passes among 4 scored
  // nodes give 0.75 even if a fifth had none. Without scored nodes the field is left empty.
  double passed = scored_nodes > 0 ? static_cast<double>(f.passed) / scored_nodes : NAN;
  LastRowMetrics last = ScoreLastRows(errors);
  // The consecutive commas hold the places of ndef, failure_time, t_lambda and system, which have
  // no fleet value. The last field holds the RMSE of the units' last-row errors, whereas a unit's
  // line has its signed error there.
  out += "fleet,,," + std::to_string(f.scored) + "," + CsvNumber(f.rmse) + "," + CsvNumber(f.mae) +
         "," + CsvNumber(f.phm08) + "," + CsvNumber(f.within_alpha) + "," + CsvNumber(passed) +
         ",," + CsvNumber(f.relative_accuracy) + "," + CsvNumber(f.horizon) + tail + ",," +
         CsvNumber(last.rmse) + "\n";
  return platform::ReplaceFile(path, out, err);
}

}  // namespace olbek::report
