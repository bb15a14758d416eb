// The fleet's score against known truth: each unit's last prediction (the
// C-MAPSS test protocol: RMSE, MAE and PHM08 of the last row), the row-wise
// scores of the report, and, where band files lie beside the outputs, the
// share of units whose true RUL lies inside the 10-90 % band at the last row
// and the band's mean width. One line per unit and one for the fleet, as a
// table or as CSV.
#include <charconv>
#include <cmath>
#include <limits>
#include <span>

#include "publish/publish.h"

namespace olbek::publish {

namespace {

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
// Truth lines naming no unit are listed by name up to this many.
constexpr size_t kUnknownNamed = 5;

// A CSV number: the shortest text that reads back the same; empty for none.
std::string CsvNumber(double v) {
  if (!std::isfinite(v)) return "";
  char buf[32];
  auto [end, ec] = std::to_chars(buf, buf + sizeof buf, v);
  return std::string(buf, end);
}

void Note(std::FILE* log, const std::string& text) {
  std::fprintf(log, "olbek score: %s\n", text.c_str());
}

// The true RUL at each unit's last row: `unit,rul` lines, or one RUL a line
// for the units in order (an optional header line first in either form).
bool ReadTruthRul(const std::string& path, size_t units, std::map<std::string, double>* named,
                  std::vector<double>* in_order, std::string* err) {
  std::string text;
  if (!snapshot::ReadWholeFile(path, -1, &text, err)) return false;
  named->clear();
  in_order->clear();
  int form = 0;  // 1: unit,rul; 2: one RUL a line
  bool ok = true;
  snapshot::ForEachLine(text, [&](std::string_view line, size_t number) {
    line = snapshot::Trim(line);
    if (!ok || line.empty()) return;
    size_t comma = line.find(',');
    std::string name(snapshot::Trim(line.substr(0, comma == std::string_view::npos ? 0 : comma)));
    double rul = 0;
    bool good = comma == std::string_view::npos
                    ? snapshot::ParseNumber(line, &rul)
                    : !name.empty() && snapshot::ParseNumber(line.substr(comma + 1), &rul);
    good = good && std::isfinite(rul);
    if (!good && number == 1) return;  // a header line such as "unit,rul"
    int this_form = comma == std::string_view::npos ? 2 : 1;
    std::string where = path + ":" + std::to_string(number) + ": ";
    ok = good && (form == 0 || form == this_form);
    if (!ok) {
      *err = where + (form == 2 ? "expected one RUL" : "expected unit,rul");
      return;
    }
    form = this_form;
    if (form == 2) {
      in_order->push_back(rul);
    } else if (!named->emplace(name, rul).second) {
      *err = where + "unit " + name + " given twice";
      ok = false;
    }
  });
  if (ok && form == 2 && in_order->size() != units) {
    *err = path + ": " + std::to_string(in_order->size()) + " RULs for " + std::to_string(units) +
           " units";
    return false;
  }
  return ok;
}

// One unit's figures, all as scored (capped when a cap is given).
struct UnitScore {
  size_t unit = 0;  // index into the fleet's units
  double last_time = kNaN, true_rul = kNaN, rul = kNaN, error = kNaN, phm08 = kNaN;
  report::Metrics rows;
  bool has_band = false;
  double p10 = kNaN, p90 = kNaN;
};

// The band row of output row `index` when the band has one there with the
// same time; a band that does not line up with the rows is noted and left out.
const snapshot::BandRow* BandAt(std::span<const snapshot::BandRow> band, size_t index, double dt,
                                const std::string& outds, std::FILE* log) {
  if (band.empty()) return nullptr;
  if (index < band.size() && band[index].dt == dt) return &band[index];
  Note(log, snapshot::BandPath(outds) + ": no band row at the time " + CsvNumber(dt) +
                " of the output's row " + std::to_string(index + 1) + "; band left out");
  return nullptr;
}

// Scores one unit's rows against its failure time.
UnitScore ScoreUnit(size_t index, const snapshot::Unit& u, const snapshot::UnitRows& rows,
                    double failure_time, const report::ScoreOptions& opt, std::FILE* log) {
  auto capped = [&](double v) { return opt.cap > 0 ? std::min(v, opt.cap) : v; };
  UnitScore s;
  s.unit = index;
  s.rows = report::ScoreNode(rows.rows, failure_time, opt);
  // The last prediction is the last row up to the failure time.
  size_t end = 0;
  while (end < rows.rows.size() && rows.rows[end].dt <= failure_time) ++end;
  if (end == 0) return s;
  const snapshot::Row& last = rows.rows[end - 1];
  s.last_time = last.dt;
  s.true_rul = capped(failure_time - last.dt);
  s.rul = capped(last.rul);
  s.error = s.rul - s.true_rul;
  s.phm08 = report::Phm08(s.error);
  if (const snapshot::BandRow* b = BandAt(rows.band, end - 1, last.dt, u.outds, log)) {
    s.has_band = true;
    s.p10 = capped(b->p10);
    s.p90 = capped(b->p90);
  }
  return s;
}

// The figures of one line of the table: a unit's, or the fleet's.
struct Line {
  std::string system, node, unit;
  double last_time = kNaN, true_rul = kNaN, rul = kNaN, error = kNaN;
  double last_rmse = kNaN, last_mae = kNaN, last_phm08 = kNaN;
  size_t rows = 0;
  double rmse = kNaN, mae = kNaN, within_alpha = kNaN, alpha_lambda = kNaN;
  double relative_accuracy = kNaN, horizon = kNaN;
  double band_coverage = kNaN, band_width = kNaN;
};

Line UnitLine(const std::string& system, const snapshot::Unit& u, const UnitScore& s) {
  Line l{system, u.node, u.name};
  l.last_time = s.last_time;
  l.true_rul = s.true_rul;
  l.rul = s.rul;
  l.error = s.error;
  l.last_rmse = l.last_mae = std::abs(s.error);
  l.last_phm08 = s.phm08;
  const report::Metrics& m = s.rows;
  l.rows = m.scored;
  l.rmse = m.rmse;
  l.mae = m.mae;
  l.within_alpha = m.within_alpha;
  if (m.scored > 0) l.alpha_lambda = m.alpha_lambda ? 1 : 0;
  l.relative_accuracy = m.relative_accuracy;
  l.horizon = m.horizon;
  if (s.has_band) {
    l.band_coverage = s.p10 <= s.true_rul && s.true_rul <= s.p90 ? 1 : 0;
    l.band_width = s.p90 - s.p10;
  }
  return l;
}

Line FleetLine(const std::vector<UnitScore>& scores) {
  Line l{"fleet", std::to_string(scores.size()), ""};
  double sq = 0, abs_sum = 0, sum = 0, phm = 0, covered = 0, width = 0;
  size_t n = 0, banded = 0, rows_scored = 0;
  std::vector<report::Metrics> rows;
  for (const UnitScore& s : scores) {
    rows.push_back(s.rows);
    rows_scored += s.rows.scored > 0;
    if (s.has_band && std::isfinite(s.true_rul)) {
      ++banded;
      covered += s.p10 <= s.true_rul && s.true_rul <= s.p90;
      width += s.p90 - s.p10;
    }
    if (!std::isfinite(s.error)) continue;
    ++n;
    sq += s.error * s.error;
    abs_sum += std::abs(s.error);
    sum += s.error;
    phm += s.phm08;
  }
  if (n > 0) {
    l.error = sum / n;
    l.last_rmse = std::sqrt(sq / n);
    l.last_mae = abs_sum / n;
    l.last_phm08 = phm;
  }
  report::FleetMetrics f = report::ScoreFleet(rows);
  l.rows = f.scored;
  l.rmse = f.rmse;
  l.mae = f.mae;
  l.within_alpha = f.within_alpha;
  // The fleet's alpha-lambda figure is the share of units with scored rows that pass.
  if (rows_scored > 0) l.alpha_lambda = static_cast<double>(f.passed) / rows_scored;
  l.relative_accuracy = f.relative_accuracy;
  l.horizon = f.horizon;
  if (banded > 0) {
    l.band_coverage = covered / banded;
    l.band_width = width / banded;
  }
  return l;
}

constexpr const char* kColumns[] = {
    "system",    "node",         "unit",         "last_time",         "true_rul", "rul",
    "error",     "last_rmse",    "last_mae",     "last_phm08",        "rows",     "rmse",
    "mae",       "within_alpha", "alpha_lambda", "relative_accuracy", "horizon",  "band_coverage",
    "band_width"};

// A line's numbers in column order after the three names.
std::vector<double> Numbers(const Line& l) {
  return {l.last_time,
          l.true_rul,
          l.rul,
          l.error,
          l.last_rmse,
          l.last_mae,
          l.last_phm08,
          static_cast<double>(l.rows),
          l.rmse,
          l.mae,
          l.within_alpha,
          l.alpha_lambda,
          l.relative_accuracy,
          l.horizon,
          l.band_coverage,
          l.band_width};
}

std::string FormatCsv(const std::vector<Line>& lines) {
  std::string out;
  for (const char* c : kColumns) {
    if (!out.empty()) out += ',';
    out += c;
  }
  out += '\n';
  for (const Line& l : lines) {
    out += l.system + "," + l.node + "," + l.unit;
    for (double v : Numbers(l)) {
      out += ',';
      out += CsvNumber(v);
    }
    out += '\n';
  }
  return out;
}

std::string FormatTable(const std::vector<Line>& lines) {
  size_t name_w[3] = {6, 4, 4};
  for (const Line& l : lines) {
    name_w[0] = std::max(name_w[0], l.system.size());
    name_w[1] = std::max(name_w[1], l.node.size());
    name_w[2] = std::max(name_w[2], l.unit.size());
  }
  std::string out;
  char buf[64];
  auto names = [&](const char* a, const char* b, const char* c) {
    std::snprintf(buf, sizeof buf, "%-*s %-*s %-*s", static_cast<int>(name_w[0]), a,
                  static_cast<int>(name_w[1]), b, static_cast<int>(name_w[2]), c);
    out += buf;
  };
  names("SYSTEM", "NODE", "UNIT");
  for (size_t c = 3; c < std::size(kColumns); ++c) {
    std::snprintf(buf, sizeof buf, " %*s", c == 10 ? 7 : 10, kColumns[c]);
    out += buf;
  }
  out += '\n';
  for (const Line& l : lines) {
    names(l.system.c_str(), l.node.c_str(), l.unit.c_str());
    std::vector<double> v = Numbers(l);
    for (size_t i = 0; i < v.size(); ++i) {
      int width = i == 7 ? 7 : 10;
      if (i == 7) {
        std::snprintf(buf, sizeof buf, " %*zu", width, l.rows);
      } else if (!std::isfinite(v[i])) {
        std::snprintf(buf, sizeof buf, " %*s", width, "-");
      } else {
        std::snprintf(buf, sizeof buf, " %*.2f", width, v[i]);
      }
      out += buf;
    }
    out += '\n';
  }
  return out;
}

// Each unit's true RUL (rul_form) or failure time, NaN for a unit without one.
bool ReadTruthFor(const ScoreOptions& options, bool one_system, const snapshot::Fleet& fleet,
                  std::vector<double>* values, std::FILE* log, std::string* err) {
  std::map<std::string, double> named;
  std::vector<double> in_order;
  if (!options.truth.empty()) {
    if (!report::ReadTruth(options.truth, &named, err)) return false;
  } else if (!ReadTruthRul(options.truth_rul, fleet.units.size(), &named, &in_order, err)) {
    return false;
  }
  if (!in_order.empty()) {
    *values = std::move(in_order);
    return true;
  }
  values->assign(fleet.units.size(), kNaN);
  for (size_t i = 0; i < fleet.units.size(); ++i) {
    // Units are named as in the fleet table; within one system a node id also names one.
    auto it = named.find(fleet.units[i].name);
    if (it == named.end() && one_system) it = named.find(fleet.units[i].node);
    if (it == named.end()) continue;
    (*values)[i] = it->second;
    named.erase(it);
  }
  if (!named.empty()) {
    std::string list;
    size_t k = 0;
    for (auto it = named.begin(); it != named.end() && k < kUnknownNamed; ++it, ++k) {
      list += (k > 0 ? ", " : "") + it->first;
    }
    if (named.size() > kUnknownNamed) list += ", ...";
    Note(log, std::to_string(named.size()) + " truth lines name no unit scored here (" + list +
                  "); ignored");
  }
  return true;
}

}  // namespace

int RunScore(const std::string& root, const std::string& sdef, const ScoreOptions& options,
             std::FILE* out, std::FILE* log) {
  const snapshot::Query query{root, sdef, "olbek score"};
  snapshot::Fleet fleet;
  if (!snapshot::OpenFleet(query, log, &fleet)) return 1;
  std::vector<double> truth;
  std::string err;
  if (!ReadTruthFor(options, !sdef.empty(), fleet, &truth, log, &err)) {
    Note(log, err);
    return 1;
  }
  const bool rul_form = options.truth.empty();
  std::vector<UnitScore> scores;
  std::vector<Line> lines;
  // Each system's rows are scored as they are read and then let go.
  bool read = snapshot::ReadFleetRows(
      query, log, &fleet,
      [&](const snapshot::Fleet& f, const snapshot::System& s, std::span<snapshot::UnitRows> rows) {
        for (size_t k = 0; k < s.count; ++k) {
          const size_t i = s.first + k;
          if (std::isnan(truth[i])) continue;
          // The true RUL at the last row gives the failure time after it.
          double failure = rul_form ? rows[k].rows.back().dt + truth[i] : truth[i];
          scores.push_back(ScoreUnit(i, f.units[i], rows[k], failure, options.score, log));
          lines.push_back(UnitLine(s.name, f.units[i], scores.back()));
        }
      });
  if (scores.empty()) {
    Note(log, "no unit has a true RUL or failure time; nothing scored");
    return 1;
  }
  lines.push_back(FleetLine(scores));
  std::string text = options.csv ? FormatCsv(lines) : FormatTable(lines);
  std::fputs(text.c_str(), out);
  if (std::fflush(out) != 0) return 1;
  return read ? 0 : 1;
}

}  // namespace olbek::publish
