// Writing the report page: the fleet table, the accuracy table, one group of
// three plots per node, the rows to draw as inline JSON, and uPlot and the
// page's script inlined, so that the page opens with no network; and the CSV
// of the same scores.
#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <memory>
#include <numeric>

#include "platform/platform.h"
#include "report/assets.h"
#include "report/report.h"

namespace olbek::report {

namespace {

// Rows drawn per node at most; longer series are thinned (see Decimate).
constexpr size_t kMaxDrawnPoints = 8000;

// The health flags, mildest first, with the SOH range each one stands for.
struct FlagInfo {
  int flag;
  const char* colour;
  const char* meaning;
};
constexpr FlagInfo kFlags[] = {
    {0, "#2e7d32", "SOH 100 %: no degradation under prognosis"},
    {999, "#7cb342", "SOH 75 to 100 %: degradation has begun"},
    {975, "#c0ca33", "SOH 50 to 75 %"},
    {950, "#fbc02d", "SOH 25 to 50 %"},
    {925, "#fb8c00", "SOH 10 to 25 %"},
    {910, "#e64a19", "SOH 0 to 10 %: failure is near"},
    {900, "#b71c1c", "SOH 0: functional failure"},
};
constexpr const char* kUnknownFlagColour = "#757575";

const char* FlagColour(int flag) {
  for (const FlagInfo& f : kFlags) {
    if (f.flag == flag) return f.colour;
  }
  return kUnknownFlagColour;
}

// The series the page draws, in the order of the node's JSON arrays.
struct Column {
  const char* key;
  double Row::*field;
};
constexpr Column kDrawn[] = {
    {"da", &Row::da},     {"fd", &Row::fd},   {"fdnom", &Row::fdnom}, {"ffs", &Row::ffs},
    {"ffin", &Row::ffin}, {"rul", &Row::rul}, {"ph", &Row::ph},       {"soh", &Row::soh},
};

void AppendEscaped(std::string& out, std::string_view text) {
  for (char c : text) {
    switch (c) {
      case '&':
        out += "&amp;";
        break;
      case '<':
        out += "&lt;";
        break;
      case '>':
        out += "&gt;";
        break;
      case '"':
        out += "&quot;";
        break;
      case '\'':
        out += "&#39;";
        break;
      default:
        out += c;
    }
  }
}

// A JSON string that cannot end the script element it sits in.
void AppendJsonString(std::string& out, std::string_view text) {
  out += '"';
  for (unsigned char c : text) {
    if (c == '"' || c == '\\') {
      out += '\\';
      out += static_cast<char>(c);
    } else if (c < 0x20 || c == '<' || c == '>' || c == '&') {
      char buf[8];
      std::snprintf(buf, sizeof buf, "\\u%04x", c);
      out += buf;
    } else {
      out += static_cast<char>(c);
    }
  }
  out += '"';
}

// Shortest text that reads back as the same double; null for NaN and infinities.
void AppendJsonNumber(std::string& out, double v) {
  if (!std::isfinite(v)) {
    out += "null";
    return;
  }
  char buf[32];
  auto [end, ec] = std::to_chars(buf, buf + sizeof buf, v);
  out.append(buf, ec == std::errc() ? end : buf);
}

// A table figure: fixed decimals, "–" when there is none.
std::string Fixed(double v, int decimals) {
  if (!std::isfinite(v)) return "\u2013";
  char buf[64];
  std::snprintf(buf, sizeof buf, "%.*f", decimals, v);
  return buf;
}

std::string Percent(double share) { return Fixed(100 * share, 1); }

void Cell(std::string& out, std::string_view text, const char* cls = nullptr) {
  out += cls ? "<td class=\"" + std::string(cls) + "\">" : "<td>";
  AppendEscaped(out, text);
  out += "</td>";
}

void FlagCell(std::string& out, int flag) {
  out += "<td class=\"flag\" style=\"background:";
  out += FlagColour(flag);
  out += "\">" + std::to_string(flag) + "</td>";
}

struct Codes {
  int rc0 = 0, rs0 = 0, rc1 = 0, rs1 = 0;
};

Codes HighestCodes(const std::vector<Row>& rows) {
  Codes c;
  for (const Row& r : rows) {
    c.rc0 = std::max(c.rc0, r.rc0);
    c.rs0 = std::max(c.rs0, r.rs0);
    c.rc1 = std::max(c.rc1, r.rc1);
    c.rs1 = std::max(c.rs1, r.rs1);
  }
  return c;
}

void WriteHead(std::string& out, const Report& report) {
  out += "<!DOCTYPE html>\n<html lang=\"en\">\n<head>\n<meta charset=\"utf-8\">\n";
  out += "<meta name=\"viewport\" content=\"width=device-width, initial-scale=1\">\n";
  out += "<title>UD_OLBEK report: ";
  AppendEscaped(out, report.sdef);
  out += "</title>\n<style>\n";
  out += assets::kUplotCss;
  out += "\n</style>\n<style>\n";
  out += assets::kPageCss;
  out += "\n</style>\n</head>\n<body>\n<header>\n<h1>UD_OLBEK report: ";
  AppendEscaped(out, report.sdef);
  out += "</h1>\n<p>Root <code>";
  AppendEscaped(out, report.root);
  size_t rows = 0;
  for (const NodeReport& n : report.nodes) rows += n.rows.size();
  out += "</code>, " + std::to_string(report.nodes.size()) + " nodes, " + std::to_string(rows) +
         " rows. Times and RUL are in the units of the input data sets.</p>\n</header>\n";
}

void WriteLegend(std::string& out) {
  out += "<ul class=\"legend\" id=\"flag-legend\">\n";
  for (const FlagInfo& f : kFlags) {
    out += "<li><span class=\"flag\" style=\"background:";
    out += f.colour;
    out += "\">" + std::to_string(f.flag) + "</span> ";
    out += f.meaning;
    out += "</li>\n";
  }
  out += "</ul>\n";
}

void WriteFleetTable(std::string& out, const Report& report, const std::vector<size_t>& order) {
  out += "<section id=\"fleet-section\">\n<h2>Fleet</h2>\n";
  out +=
      "<p>One row per node, most urgent (lowest RUL) first. Values are those of the node's "
      "last row.</p>\n";
  out +=
      "<table id=\"fleet\">\n<thead><tr><th>Node</th><th>NDEF</th><th>Last time</th>"
      "<th>RUL</th><th>PH</th><th>SOH %</th><th>Flag</th><th>BD</th><th>EOL</th>"
      "<th title=\"highest RC0 / RS0 / RC1 / RS1 seen\">Codes</th><th>Rows</th></tr></thead>\n"
      "<tbody>\n";
  for (size_t i : order) {
    const NodeReport& n = report.nodes[i];
    const Row& last = n.rows.back();
    Codes c = HighestCodes(n.rows);
    out += "<tr data-node=\"";
    AppendEscaped(out, n.ref.id);
    out += "\" data-rul=\"";
    AppendJsonNumber(out, last.rul);
    out += "\"><td><a href=\"#node-" + std::to_string(i + 1) + "\">";
    AppendEscaped(out, n.ref.id);
    out += "</a></td>";
    Cell(out, n.ref.ndef);
    Cell(out, Fixed(last.dt, 2), "num");
    Cell(out, Fixed(last.rul, 2), "num rul");
    Cell(out, Fixed(last.ph, 2), "num");
    Cell(out, Fixed(last.soh, 1), "num");
    FlagCell(out, last.flag);
    Cell(out, Fixed(last.bd, 2), "num");
    Cell(out, Fixed(last.eol, 2), "num");
    Cell(out,
         std::to_string(c.rc0) + " / " + std::to_string(c.rs0) + " / " + std::to_string(c.rc1) +
             " / " + std::to_string(c.rs1),
         "num");
    Cell(out, std::to_string(n.rows.size()), "num");
    out += "</tr>\n";
  }
  out += "</tbody>\n</table>\n";
  WriteLegend(out);
  out += "</section>\n";
}

void MetricCells(std::string& out, const Metrics& m) {
  Cell(out, Fixed(m.failure_time, 2), "num");
  Cell(out, std::to_string(m.scored), "num");
  Cell(out, Fixed(m.rmse, 2), "num");
  Cell(out, Fixed(m.mae, 2), "num");
  Cell(out, Fixed(m.phm08, 3), "num");
  Cell(out, Percent(m.within_alpha), "num");
  Cell(out, m.scored == 0 ? "\u2013" : m.alpha_lambda ? "pass" : "fail");
  Cell(out, Fixed(m.relative_accuracy, 3), "num");
  Cell(out, Fixed(m.horizon, 2), "num");
}

void WriteAccuracy(std::string& out, const Report& report, const std::vector<size_t>& order) {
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
      "<th>&alpha;-&lambda;</th><th>RA</th><th>Horizon</th></tr></thead>\n<tbody>\n";
  for (size_t i : order) {
    const NodeReport& n = report.nodes[i];
    if (!n.has_truth) continue;
    out += "<tr data-node=\"";
    AppendEscaped(out, n.ref.id);
    out += "\">";
    Cell(out, n.ref.id);
    MetricCells(out, n.metrics);
    out += "</tr>\n";
  }
  const FleetMetrics& f = report.fleet;
  out += "</tbody>\n<tfoot><tr><th>Fleet (" + std::to_string(f.nodes) + ")</th>";
  Cell(out, "");
  Cell(out, std::to_string(f.scored), "num");
  Cell(out, Fixed(f.rmse, 2), "num");
  Cell(out, Fixed(f.mae, 2), "num");
  Cell(out, Fixed(f.phm08, 3), "num");
  Cell(out, Percent(f.within_alpha), "num");
  Cell(out, std::to_string(f.passed) + " pass");
  Cell(out, Fixed(f.relative_accuracy, 3), "num");
  Cell(out, Fixed(f.horizon, 2), "num");
  out += "</tr></tfoot>\n</table>\n";
  size_t unscored = 0;
  for (const NodeReport& n : report.nodes) unscored += n.has_truth ? 0 : 1;
  if (unscored > 0) {
    out += "<p>" + std::to_string(unscored) +
           " node(s) have no failure time and are not scored.</p>\n";
  }
  out += "</section>\n";
}

void WriteNodeSection(std::string& out, const NodeReport& n, size_t k) {
  const Row& last = n.rows.back();
  out += "<section class=\"node\" id=\"node-" + std::to_string(k) + "\" data-node=\"";
  AppendEscaped(out, n.ref.id);
  out += "\">\n<h2>Node ";
  AppendEscaped(out, n.ref.id);
  out += " &middot; ";
  AppendEscaped(out, n.ref.ndef);
  out += " <span class=\"flag\" style=\"background:";
  out += FlagColour(last.flag);
  out += "\">" + std::to_string(last.flag) + "</span></h2>\n<p class=\"summary\">Last time " +
         Fixed(last.dt, 2) + ": RUL " + Fixed(last.rul, 2) + ", SOH " + Fixed(last.soh, 1) +
         " %, " + std::to_string(n.rows.size()) + " rows";
  if (n.has_truth) {
    out +=
        "; failure time " + Fixed(n.metrics.failure_time, 2) + ", RMSE " + Fixed(n.metrics.rmse, 2);
  }
  out += ". <a href=\"#fleet-section\">Fleet</a></p>\n<div class=\"plots\">\n";
  for (const char* kind : {"feature", "signature", "prognosis"}) {
    out += "<div class=\"plot\" data-kind=\"";
    out += kind;
    out += "\"></div>\n";
  }
  out += "</div>\n</section>\n";
}

void WriteNodeData(std::string& out, const NodeReport& n, size_t k) {
  std::vector<double Row::*> fields;
  for (const Column& c : kDrawn) fields.push_back(c.field);
  std::vector<uint32_t> keep = Decimate(n.rows, fields, kMaxDrawnPoints);
  out += "{\"k\":" + std::to_string(k) + ",\"id\":";
  AppendJsonString(out, n.ref.id);
  out += ",\"name\":";
  AppendJsonString(out, n.ref.ndef);
  out += ",\"rows\":" + std::to_string(n.rows.size()) + ",\"T\":";
  if (n.has_truth) {
    AppendJsonNumber(out, n.metrics.failure_time);
  } else {
    out += "null";
  }
  auto array = [&](const char* key, auto value) {
    out += ",\"";
    out += key;
    out += "\":[";
    for (size_t j = 0; j < keep.size(); ++j) {
      if (j > 0) out += ',';
      value(n.rows[keep[j]]);
    }
    out += ']';
  };
  array("t", [&](const Row& r) { AppendJsonNumber(out, r.dt); });
  for (const Column& c : kDrawn) {
    array(c.key, [&](const Row& r) { AppendJsonNumber(out, r.*c.field); });
  }
  array("flag", [&](const Row& r) { out += std::to_string(r.flag); });
  out += '}';
}

void WriteData(std::string& out, const Report& report, const std::vector<size_t>& order) {
  out += "<script type=\"application/json\" id=\"olbek-data\">{\"sdef\":";
  AppendJsonString(out, report.sdef);
  out += ",\"alpha\":";
  AppendJsonNumber(out, report.options.alpha);
  out += ",\"flags\":{";
  for (const FlagInfo& f : kFlags) {
    if (&f != kFlags) out += ',';
    out += '"';
    out += std::to_string(f.flag);
    out += "\":";
    AppendJsonString(out, f.colour);
  }
  out += "},\"unknownFlag\":";
  AppendJsonString(out, kUnknownFlagColour);
  out += ",\"nodes\":[\n";
  for (size_t j = 0; j < order.size(); ++j) {
    if (j > 0) out += ",\n";
    WriteNodeData(out, report.nodes[order[j]], order[j] + 1);
  }
  out += "]}</script>\n";
}

std::string CsvNumber(double v) {
  if (!std::isfinite(v)) return "";
  char buf[32];
  std::snprintf(buf, sizeof buf, "%.6g", v);
  return buf;
}

// A CSV field: quoted when it holds a comma, a quote or a line end.
std::string CsvText(std::string_view text) {
  if (text.find_first_of(",\"\n") == std::string_view::npos) return std::string(text);
  std::string quoted = "\"";
  for (char c : text) {
    if (c == '"') quoted += '"';
    quoted += c;
  }
  return quoted + "\"";
}

}  // namespace

std::vector<size_t> FleetOrder(const Report& report) {
  std::vector<size_t> order(report.nodes.size());
  std::iota(order.begin(), order.end(), 0);
  // NaN sorts last: a node whose RUL cannot be read needs a look, but after the known urgent ones.
  auto key = [&](size_t i, double Row::*field) {
    double v = report.nodes[i].rows.back().*field;
    return std::isnan(v) ? INFINITY : v;
  };
  std::stable_sort(order.begin(), order.end(), [&](size_t a, size_t b) {
    double ra = key(a, &Row::rul), rb = key(b, &Row::rul);
    if (ra != rb) return ra < rb;
    return key(a, &Row::soh) < key(b, &Row::soh);
  });
  return order;
}

bool WritePage(const Report& report, const std::string& path, std::string* err) {
  std::vector<size_t> order = FleetOrder(report);
  std::string out;
  out.reserve(assets::kUplotJs.size() + 4 * 1024 * 1024);
  WriteHead(out, report);
  out += "<main>\n";
  WriteFleetTable(out, report, order);
  if (report.truth) WriteAccuracy(out, report, order);
  for (size_t i : order) WriteNodeSection(out, report.nodes[i], i + 1);
  out += "</main>\n<script>\n";
  out += assets::kUplotJs;
  out += "\n</script>\n";
  WriteData(out, report, order);
  out += "<script>\n";
  out += assets::kPageJs;
  out += "\n</script>\n</body>\n</html>\n";
  return platform::ReplaceFile(path, out, err);
}

bool WriteMetricsCsv(const Report& report, const std::string& path, std::string* err) {
  const ScoreOptions& o = report.options;
  std::string tail = "," + CsvNumber(o.alpha) + "," + CsvNumber(o.lambda) + "," +
                     (o.cap > 0 ? CsvNumber(o.cap) : std::string()) + "\n";
  std::string out =
      "node,ndef,failure_time,scored_rows,rmse,mae,phm08,within_alpha,alpha_lambda,t_lambda,"
      "relative_accuracy,prognostic_horizon,alpha,lambda,cap\n";
  for (const NodeReport& n : report.nodes) {
    if (!n.has_truth) continue;
    const Metrics& m = n.metrics;
    out += CsvText(n.ref.id) + "," + CsvText(n.ref.ndef) + "," + CsvNumber(m.failure_time) + "," +
           std::to_string(m.scored) + "," + CsvNumber(m.rmse) + "," + CsvNumber(m.mae) + "," +
           CsvNumber(m.phm08) + "," + CsvNumber(m.within_alpha) + "," +
           (m.scored == 0    ? ""
            : m.alpha_lambda ? "1"
                             : "0") +
           "," + CsvNumber(m.t_lambda) + "," + CsvNumber(m.relative_accuracy) + "," +
           CsvNumber(m.horizon) + tail;
  }
  // The fleet's alpha-lambda figure is the share of scored nodes that pass.
  const FleetMetrics& f = report.fleet;
  size_t scored_nodes = 0;
  for (const NodeReport& n : report.nodes) scored_nodes += n.has_truth && n.metrics.scored > 0;
  double passed = scored_nodes > 0 ? static_cast<double>(f.passed) / scored_nodes : NAN;
  out += "fleet,,," + std::to_string(f.scored) + "," + CsvNumber(f.rmse) + "," + CsvNumber(f.mae) +
         "," + CsvNumber(f.phm08) + "," + CsvNumber(f.within_alpha) + "," + CsvNumber(passed) +
         ",," + CsvNumber(f.relative_accuracy) + "," + CsvNumber(f.horizon) + tail;
  return platform::ReplaceFile(path, out, err);
}

}  // namespace olbek::report
