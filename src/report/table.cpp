// The parts the fleet page and the system pages share: each unit's summary
// (its series thinned for its sparkline and RUL plot, its scores), the unit
// table in urgency order with its search box and flag filter, the fleet's RUL
// and SOH distributions, the scores of the units with a truth, and the
// inline data the pages draw a unit's RUL plot from when it is opened.
#include <algorithm>
#include <cmath>
#include <ctime>
#include <numeric>

#include "report/html.h"
#include "report/pages.h"

namespace olbek::report {

namespace {

// Points of a unit's RUL plot in the unit table, and of its sparkline.
constexpr size_t kSummaryPoints = 160;
constexpr size_t kSparkPoints = 40;
constexpr double kSparkWidth = 80, kSparkHeight = 20;
// Bins of the distribution plots.
constexpr int kRulBins = 20, kSohBins = 10;
// Passed to AppendJsonNumber in WriteUnitData where there is no figure to give: an alert that is
// off, or a unit without a truth.
constexpr double kNaN = NAN;

// A figure rounded to two decimals in its shortest form: the unit plots
// need no more, and 2,400 units' series stay small.
void AppendCompact(std::string& out, double v) {
  // 12.3456 goes through 1234.56 and 1235 to 12.35. A NaN or infinity is handed on as it is, so
  // how it looks in the JSON is up to AppendJsonNumber.
  html::AppendJsonNumber(out, std::isfinite(v) ? std::round(v * 100) / 100 : v);
}

// Appends one more member to a JSON object that is already open and has a member before it, hence
// the leading comma. The key is written unescaped, so pass plain literals.
void AppendSeries(std::string& out, const char* key, const std::vector<double>& values) {
  out += ",\"";
  out += key;
  out += "\":[";
  for (size_t i = 0; i < values.size(); ++i) {
    if (i > 0) out += ',';
    AppendCompact(out, values[i]);
  }
  out += ']';
}

// The order has to stay that of the title on the Codes heading in WriteUnitTable.
std::string Codes(const snapshot::Codes& c) {
  return std::to_string(c.rc0) + " / " + std::to_string(c.rs0) + " / " + std::to_string(c.rc1) +
         " / " + std::to_string(c.rs1);
}

// The unit's RUL over time as a small line, scaled to its own highest RUL.
void AppendSparkline(std::string& out, const UnitSummary& s) {
  // The viewBox repeats kSparkWidth and kSparkHeight as text; change them together or the line no
  // longer fills its box.
  out += "<svg class=\"spark\" viewBox=\"0 0 80 20\" preserveAspectRatio=\"none\">";
  size_t n = s.t.size();
  // With fewer than two points there is no line to draw and the cell gets an empty picture.
  if (n > 1) {
    double t0 = s.t.front(), t1 = s.t.back();
    double top = 0;
    for (double r : s.rul) top = std::isfinite(r) ? std::max(top, r) : top;
    // A unit whose RUL is zero, negative or not finite throughout would leave a height of 0 to
    // divide by; 1 puts its line flat along the bottom.
    if (top <= 0) top = 1;
    out += "<polyline points=\"";
    // The step is n / kSparkPoints rounded up: 160 points give (160 + 39) / 40 = 4, so points 0,
    // 4, ... 156 are drawn.
    size_t step = std::max<size_t>(1, (n + kSparkPoints - 1) / kSparkPoints);
    char buf[48];
    auto point = [&](size_t i) {
      // A value that is not finite is drawn as 0, so that no NaN gets into the points attribute.
      // SVG's y grows downwards: the highest RUL lands at y 0, a RUL of 0 at y 20.
      double r = std::isfinite(s.rul[i]) ? std::clamp(s.rul[i], 0.0, top) : 0;
      // When the first and last times are equal every point goes to x 0 instead of dividing by
      // zero.
      double x = t1 > t0 ? (s.t[i] - t0) / (t1 - t0) * kSparkWidth : 0;
      std::snprintf(buf, sizeof buf, "%.1f,%.1f ", x, kSparkHeight - r / top * kSparkHeight);
      out += buf;
    };
    for (size_t i = 0; i < n; i += step) point(i);
    // The line must end at the unit's newest point even when the step jumps over it: with 160
    // points and step 4 the loop stops at 156, and 159 is added here.
    if ((n - 1) % step != 0) point(n - 1);
    out += "\"/>";
  }
  out += "</svg>";
}

// A histogram of `values` over [lo, hi) in `bins` bars, as an inline SVG.
void AppendHistogram(std::string& out, const char* title, const std::vector<double>& values,
                     double lo, double hi, int bins) {
  std::vector<size_t> count(bins, 0);
  for (double v : values) {
    if (!std::isfinite(v)) continue;
    // With lo 0, hi 200 and 20 bins, 55 gives 5.5 and so bar 5. A value equal to hi gives 20, one
    // past the end, and the clamp on the next line puts it in bar 19; values below lo go to bar 0
    // in the same way.
    int b = hi > lo ? static_cast<int>((v - lo) / (hi - lo) * bins) : 0;
    ++count[std::clamp(b, 0, bins - 1)];
  }
  // At least 1, so that a histogram without a finite value draws bars of height 0 rather than
  // dividing by zero.
  size_t top = std::max<size_t>(1, *std::max_element(count.begin(), count.end()));
  constexpr double kW = 360, kH = 140, kPad = 24;
  char buf[256];
  out += "<figure class=\"dist\"><figcaption>";
  out += title;
  out += "</figcaption><svg viewBox=\"0 0 360 164\" role=\"img\">";
  // 20 bins share 360 - 48 = 312 units of width, 15.6 each; the rectangles are drawn 1 narrower to
  // leave a gap between bars.
  double bar = (kW - 2 * kPad) / bins;
  for (int b = 0; b < bins; ++b) {
    // The fullest bar is 116 high and stands on y 140, which leaves the top 24 units for the count
    // label. The viewBox is 164 high to give the labels below the bars their room.
    double h = static_cast<double>(count[b]) / top * (kH - kPad);
    std::snprintf(buf, sizeof buf,
                  "<rect x=\"%.1f\" y=\"%.1f\" width=\"%.1f\" height=\"%.1f\"><title>%s to %s: "
                  "%zu</title></rect>",
                  kPad + b * bar, kH - h, bar - 1, h,
                  html::Fixed(lo + b * (hi - lo) / bins, 1).c_str(),
                  html::Fixed(lo + (b + 1) * (hi - lo) / bins, 1).c_str(), count[b]);
    out += buf;
  }
  std::snprintf(buf, sizeof buf,
                "<text x=\"%.0f\" y=\"158\">%s</text><text x=\"%.0f\" y=\"158\" "
                "text-anchor=\"end\">%s</text><text x=\"2\" y=\"12\">%zu</text>",
                kPad, html::Fixed(lo, 0).c_str(), kW - kPad, html::Fixed(hi, 0).c_str(), top);
  out += buf;
  out += "</svg></figure>\n";
}

std::string UtcMinutes(std::time_t t) {
  // A time of 0 stands for no run and shows as a dash, not as a date in 1970.
  if (t == 0) return "\u2013";
  std::tm tm{};
  gmtime_r(&t, &tm);
  char buf[32];
  std::strftime(buf, sizeof buf, "%Y-%m-%d %H:%M", &tm);
  return buf;
}

bool AnyBand(const FleetReport& report, size_t first, size_t count) {
  for (size_t i = first; i < first + count; ++i) {
    if (report.fleet.units[i].band) return true;
  }
  return false;
}

}  // namespace

// Rows and band are matched by index, and a failure_time that is not finite means the unit has no
// truth. Without a truth the metrics and last_error are left unset, so readers must check
// has_truth first.
UnitSummary SummariseUnit(std::span<const Row> rows, std::span<const snapshot::BandRow> band,
                          double failure_time, const ScoreOptions& opt) {
  UnitSummary s;
  // Both plotted values are given to the thinning, and the one list of row indices it returns
  // serves every series, so that t, rul, soh and the band stay aligned point for point.
  double Row::*const fields[] = {&Row::rul, &Row::soh};
  std::vector<uint32_t> keep = Decimate(rows, fields, kSummaryPoints);
  // A band that does not have one row per output row cannot be placed.
  bool banded = !band.empty() && band.size() == rows.size();
  for (uint32_t k : keep) {
    s.t.push_back(rows[k].dt);
    s.rul.push_back(rows[k].rul);
    s.soh.push_back(rows[k].soh);
    if (!banded) continue;
    s.p10.push_back(band[k].p10);
    s.p90.push_back(band[k].p90);
  }
  // The check for empty rows also guards rows.back() below.
  s.has_truth = std::isfinite(failure_time) && !rows.empty();
  if (s.has_truth) {
    // The scores are taken from all the rows, not from the thinned series, so kSummaryPoints has
    // no effect on them.
    s.metrics = ScoreNode(rows, failure_time, opt);
    s.last_error = LastRowError(rows.back(), failure_time, opt.cap);
  }
  return s;
}

// Returns indices into report.fleet.units, not positions within the range: first 5 and count 3
// give some order of 5, 6 and 7. Units that tie in urgency keep their fleet order.
std::vector<size_t> UrgencyOrder(const FleetReport& report, size_t first, size_t count) {
  std::vector<size_t> order(count);
  std::iota(order.begin(), order.end(), first);
  const std::vector<snapshot::Unit>& units = report.fleet.units;
  std::stable_sort(order.begin(), order.end(), [&](size_t a, size_t b) {
    return snapshot::MoreUrgent(units[a].last, units[b].last);
  });
  return order;
}

void WriteMade(std::string& out, const FleetReport& report) {
  out += "<p class=\"made\">Made " + report.made + " from root <code>";
  html::AppendEscaped(out, report.fleet.root);
  out += "</code>";
  if (report.alert > 0)
    out += "; units with RUL below " + html::Fixed(report.alert, 2) + " are marked";
  out += ". Times and RUL are in the units of the input data sets.</p>\n";
}

void WriteUnitTable(std::string& out, const FleetReport& report, std::span<const size_t> order,
                    const std::function<std::string(size_t)>& link) {
  const snapshot::Fleet& fleet = report.fleet;
  // The order must be a permutation of one unbroken range of units, since its start and length are
  // recovered from the smallest index and the size. For {7, 5, 6} that is first 5 and count 3.
  size_t first = order.empty() ? 0 : *std::min_element(order.begin(), order.end());
  size_t count = order.size();
  // The heading and every row must go by this same flag, or the cells after RUL would shift by a
  // column.
  bool band = AnyBand(report, first, count);
  out +=
      "<section id=\"fleet-section\">\n<h2>Units</h2>\n<p>One row per unit, most urgent "
      "first: the gravest flag, then the lowest RUL. Values are those of the unit's last row; "
      "click a row for its RUL plot, a unit's name for all its plots. Click a heading to "
      "sort.</p>\n<div class=\"controls\"><input type=\"search\" id=\"unit-search\" "
      "placeholder=\"Search system, node, unit, state\" aria-label=\"Search\"> "
      "<select id=\"flag-filter\" aria-label=\"Flag\"><option value=\"\">Every flag</option>";
  for (const html::FlagInfo& f : html::kFlags) {
    out += "<option value=\"" + std::to_string(f.flag) + "\">Flag " + std::to_string(f.flag) +
           "</option>";
  }
  if (report.alert > 0) out += "<option value=\"alert\">RUL below the alert</option>";
  out += "</select> <span id=\"unit-count\"></span></div>\n";
  out +=
      "<table id=\"fleet\">\n<thead><tr><th data-sort=\"text\">System</th><th "
      "data-sort=\"text\">Node</th><th data-sort=\"text\">Unit</th><th>Trend</th><th "
      "data-sort=\"num\">Last time</th><th data-sort=\"num\">RUL</th>";
  if (band) out += "<th data-sort=\"num\" title=\"10 % quantile of the ensemble's RUL\">P10</th>";
  out +=
      "<th data-sort=\"num\" title=\"last time + RUL\">Failure at</th><th "
      "data-sort=\"num\">SOH %</th><th data-sort=\"num\">Flag</th><th "
      "data-sort=\"num\">Rows</th><th data-sort=\"text\">State</th><th data-sort=\"text\" "
      "title=\"highest RC0 / RS0 / RC1 / RS1 seen\">Codes</th><th data-sort=\"text\">Last "
      "run (UTC)</th></tr></thead>\n<tbody></tbody>\n</table>\n";
  // The rows wait in a template, out of the page's layout: the script shows
  // the first few hundred that match, so that 2,400 units open at once.
  out += "<template id=\"unit-rows\">\n";
  for (size_t i : order) {
    const snapshot::Unit& u = fleet.units[i];
    const snapshot::System& s = fleet.systems[u.system];
    const Row& last = u.last;
    // The limit itself is not marked, nor is a RUL that is NaN, as the comparison is then false.
    bool alert = report.alert > 0 && last.rul < report.alert;
    // data-j is the unit's place in the list WriteUnitData writes, not its place in the table:
    // with first 5, unit 7 has data-j 2 wherever it is sorted. Both functions must therefore be
    // given the same range.
    out += "<tr data-j=\"" + std::to_string(i - first) + "\" data-flag=\"" +
           std::to_string(last.flag) + "\"";
    if (alert) out += " class=\"alert\"";
    out += ">";
    html::Cell(out, s.name);
    html::Cell(out, u.node);
    out += "<td><a href=\"";
    html::AppendEscaped(out, link(i));
    out += "\">";
    html::AppendEscaped(out, u.name);
    out += "</a></td><td class=\"trend\">";
    AppendSparkline(out, report.units[i]);
    out += "</td>";
    html::Cell(out, html::Fixed(last.dt, 2), "num");
    html::Cell(out, html::Fixed(last.rul, 2), alert ? "num rul below" : "num rul");
    // A unit without a band still needs its cell when another unit in the table has one.
    if (band) html::Cell(out, u.band ? html::Fixed(u.last_band.p10, 2) : "\u2013", "num");
    html::Cell(out, html::Fixed(last.dt + last.rul, 2), "num");
    html::Cell(out, html::Fixed(last.soh, 1), "num");
    // The cell shows the flag's number but carries its severity in data-v, a value to sort by that
    // is separate from the text.
    out += "<td class=\"flag\" data-v=\"" + std::to_string(snapshot::FlagSeverity(last.flag)) +
           "\" style=\"background:" + html::FlagColour(last.flag) + "\">" +
           std::to_string(last.flag) + "</td>";
    html::Cell(out, std::to_string(u.rows), "num");
    html::Cell(out, snapshot::StateName(u.state), "state");
    html::Cell(out, Codes(u.codes), "num");
    html::Cell(out, UtcMinutes(s.last_run));
    out += "</tr>\n";
  }
  out += "</template>\n<p><button id=\"show-all\" hidden>Show every matching unit</button></p>\n";
  html::WriteLegend(out);
  out += "</section>\n";
}

void WriteDistributions(std::string& out, const FleetReport& report, size_t first, size_t count) {
  std::vector<double> rul, soh;
  double top = 0;
  for (size_t i = first; i < first + count; ++i) {
    const Row& last = report.fleet.units[i].last;
    rul.push_back(last.rul);
    soh.push_back(last.soh);
    if (std::isfinite(last.rul)) top = std::max(top, last.rul);
  }
  out +=
      "<section id=\"distributions\">\n<h2>Distribution of the last rows</h2>\n<div "
      "class=\"dists\">\n";
  AppendHistogram(out, "RUL", rul, 0, top > 0 ? top : 1, kRulBins);
  // The upper end lies just above 100 so that a SOH of exactly 100 is inside the half-open range:
  // 100 / 100.0001 * 10 is just under 10, which is bar 9. Rounded for the labels it still reads
  // 100.
  AppendHistogram(out, "SOH %", soh, 0, 100.0001, kSohBins);
  out += "</div>\n</section>\n";
}

void WriteLastRowScores(std::string& out, const FleetReport& report, size_t first, size_t count) {
  std::vector<double> errors;
  std::vector<Metrics> rows;
  for (size_t i = first; i < first + count; ++i) {
    const UnitSummary& s = report.units[i];
    // The scores of a unit without a truth were not filled in by SummariseUnit and must not enter
    // the averages.
    if (!s.has_truth) continue;
    errors.push_back(s.last_error);
    rows.push_back(s.metrics);
  }
  LastRowMetrics last = ScoreLastRows(errors);
  FleetMetrics f = ScoreFleet(rows);
  const double cap = report.options.cap;
  out +=
      "<section id=\"scores\">\n<h2>Accuracy</h2>\n<table id=\"scores-table\">\n<thead><tr>"
      "<th>Protocol</th><th>Units</th><th>RMSE</th><th>MAE</th><th>PHM08</th></tr></thead>\n"
      "<tbody><tr><td>Last row</td>";
  html::Cell(out, std::to_string(last.units), "num");
  html::Cell(out, html::Fixed(last.rmse, 2), "num");
  html::Cell(out, html::Fixed(last.mae, 2), "num");
  html::Cell(out, html::Fixed(last.phm08, 3), "num");
  out += "</tr>\n<tr><td>Every row after degradation began</td>";
  html::Cell(out, std::to_string(f.nodes), "num");
  html::Cell(out, html::Fixed(f.rmse, 2), "num");
  html::Cell(out, html::Fixed(f.mae, 2), "num");
  html::Cell(out, html::Fixed(f.phm08, 3), "num");
  out +=
      "</tr></tbody>\n</table>\n<p>Last row: the error of each unit's last prediction "
      "against its true RUL there; PHM08 summed over the units. ";
  out += cap > 0 ? "Both sides capped at " + html::Fixed(cap, 2) + "." : "Uncapped.";
  out += " Units without a truth: " + std::to_string(count - last.units) + ".</p>\n</section>\n";
}

// Writes the units in fleet order, whatever order the table has, because a table row finds its
// entry by data-j, counted from the same first.
void WriteUnitData(std::string& out, const FleetReport& report, size_t first, size_t count) {
  out += "<script type=\"application/json\" id=\"olbek-units\">{\"alert\":";
  html::AppendJsonNumber(out, report.alert > 0 ? report.alert : kNaN);
  out += ",\"units\":[\n";
  for (size_t i = first; i < first + count; ++i) {
    const UnitSummary& s = report.units[i];
    const snapshot::Unit& u = report.fleet.units[i];
    if (i > first) out += ",\n";
    out += "{\"name\":";
    html::AppendJsonString(out, report.fleet.systems[u.system].name + " / " + u.name);
    out += ",\"T\":";
    html::AppendJsonNumber(out, s.has_truth ? s.metrics.failure_time : kNaN);
    AppendSeries(out, "t", s.t);
    AppendSeries(out, "rul", s.rul);
    AppendSeries(out, "soh", s.soh);
    // SummariseUnit fills p10 and p90 together, so one test covers both; a unit whose band could
    // not be placed has neither key.
    if (!s.p10.empty()) {
      AppendSeries(out, "p10", s.p10);
      AppendSeries(out, "p90", s.p90);
    }
    out += '}';
  }
  out += "]}</script>\n";
}

}  // namespace olbek::report
