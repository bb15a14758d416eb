// The fleet's score against known truth: each unit's last prediction (the
// C-MAPSS test protocol: RMSE, MAE and PHM08 of the last row), the row-wise
// scores of the report, and, where band files lie beside the outputs, the
// share of units whose true RUL lies inside the 10-90 % band at the last row
// and the band's mean width. One line per unit and one for the fleet, as a
// table or as CSV.
#include <charconv>
#include <cmath>
#include <limits>

#include "platform/platform.h"
#include "publish/publish.h"

namespace olbek::publish {

namespace {

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
// Truth lines naming no unit are listed by name up to this many.
constexpr size_t kUnknownNamed = 5;
// A band file beside an output data set: `<output path>.band.csv`.
constexpr std::string_view kBandSuffix = ".band.csv";
constexpr int kBandFields = 5;  // DT,RUL,RUL_P10,RUL_P50,RUL_P90

void Note(std::FILE* log, const std::string& text) {
  std::fprintf(log, "olbek score: %s\n", text.c_str());
}

std::string_view Trim(std::string_view s) {
  while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
  while (!s.empty() && (s.back() == ' ' || s.back() == '\t' || s.back() == '\r')) {
    s.remove_suffix(1);
  }
  return s;
}

bool ParseNumber(std::string_view text, double* v) {
  text = Trim(text);
  auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), *v);
  return !text.empty() && ec == std::errc() && end == text.data() + text.size() &&
         std::isfinite(*v);
}

// Calls f(line, number) for every non-blank line of text.
template <typename F>
bool ForEachLine(std::string_view text, F&& f) {
  size_t number = 0;
  while (!text.empty()) {
    size_t nl = text.find('\n');
    std::string_view line = Trim(text.substr(0, nl));
    text.remove_prefix(nl == std::string_view::npos ? text.size() : nl + 1);
    ++number;
    if (!line.empty() && !f(line, number)) return false;
  }
  return true;
}

// The true RUL at each unit's last row: `unit,rul` lines, or one RUL a line
// for the units in order (an optional header line first in either form).
bool ReadTruthRul(const std::string& path, const std::vector<Unit>& units,
                  std::map<std::string, double>* named, std::vector<double>* in_order,
                  std::string* err) {
  std::string text;
  if (!ReadText(path, &text, err)) return false;
  named->clear();
  in_order->clear();
  int form = 0;  // 1: unit,rul; 2: one RUL a line
  bool ok = ForEachLine(text, [&](std::string_view line, size_t number) {
    size_t comma = line.find(',');
    double rul = 0;
    bool good = comma == std::string_view::npos ? ParseNumber(line, &rul)
                                                : !Trim(line.substr(0, comma)).empty() &&
                                                      ParseNumber(line.substr(comma + 1), &rul);
    if (!good && number == 1) return true;  // a header line such as "unit,rul"
    int this_form = comma == std::string_view::npos ? 2 : 1;
    std::string where = path + ":" + std::to_string(number) + ": ";
    if (!good || (form != 0 && form != this_form)) {
      *err = where + (form == 2 ? "expected one RUL" : "expected unit,rul");
      return false;
    }
    form = this_form;
    if (form == 2) {
      in_order->push_back(rul);
      if (in_order->size() > units.size()) {
        *err = where + "more RULs than the " + std::to_string(units.size()) + " units";
        return false;
      }
    } else if (!named->emplace(std::string(Trim(line.substr(0, comma))), rul).second) {
      *err = where + "unit " + std::string(Trim(line.substr(0, comma))) + " given twice";
      return false;
    }
    return true;
  });
  if (ok && form == 2 && in_order->size() != units.size()) {
    *err = path + ": " + std::to_string(in_order->size()) + " RULs for " +
           std::to_string(units.size()) + " units";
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

// The band at output row `index` of the unit's band file, when there is one
// whose row there has the same time.
bool ReadBand(const std::string& outds, size_t index, double dt, double* p10, double* p90,
              std::FILE* log) {
  std::string path = outds + std::string(kBandSuffix), text, err;
  if (!platform::CanOpenForReading(path) || !ReadText(path, &text, &err)) return false;
  size_t row = 0;
  bool found = false;
  ForEachLine(text, [&](std::string_view line, size_t number) {
    if (number == 1 && line.starts_with("DT,")) return true;
    if (row++ < index) return true;
    double f[kBandFields];
    size_t start = 0;
    for (int i = 0; i < kBandFields; ++i) {
      size_t comma = line.find(',', start);
      if ((comma == std::string_view::npos) != (i == kBandFields - 1) ||
          !ParseNumber(line.substr(start, comma - start), &f[i])) {
        Note(log, path + ":" + std::to_string(number) + ": malformed band row; band left out");
        return false;
      }
      start = comma + 1;
    }
    if (f[0] != dt) {
      Note(log, path + ":" + std::to_string(number) +
                    ": its time is not the output row's; band left out");
      return false;
    }
    *p10 = f[2];
    *p90 = f[4];
    found = true;
    return false;
  });
  return found;
}

// Scores one unit's rows against its failure time.
UnitScore ScoreUnit(size_t index, const Unit& u, const std::vector<report::Row>& rows,
                    double failure_time, const report::ScoreOptions& opt, std::FILE* log) {
  auto capped = [&](double v) { return opt.cap > 0 ? std::min(v, opt.cap) : v; };
  UnitScore s;
  s.unit = index;
  s.rows = report::ScoreNode(rows, failure_time, opt);
  // The last prediction is the last row up to the failure time.
  size_t end = 0;
  while (end < rows.size() && rows[end].dt <= failure_time) ++end;
  if (end == 0) return s;
  const report::Row& last = rows[end - 1];
  s.last_time = last.dt;
  s.true_rul = capped(failure_time - last.dt);
  s.rul = capped(last.rul);
  s.error = s.rul - s.true_rul;
  s.phm08 = report::Phm08(s.error);
  double p10 = 0, p90 = 0;
  if (ReadBand(u.outds, end - 1, last.dt, &p10, &p90, log)) {
    s.has_band = true;
    s.p10 = capped(p10);
    s.p90 = capped(p90);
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

Line UnitLine(const Unit& u, const UnitScore& s) {
  Line l{u.system, u.node, u.unit};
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

// A CSV number: the shortest text that reads back the same; empty for none.
std::string CsvNumber(double v) {
  if (!std::isfinite(v)) return "";
  char buf[32];
  auto [end, ec] = std::to_chars(buf, buf + sizeof buf, v);
  return std::string(buf, end);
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

// Each unit's failure time from the truth given; NaN for a unit without one.
bool FailureTimes(const ScoreOptions& options, bool one_system, const std::vector<Unit>& units,
                  const std::vector<std::vector<report::Row>>& rows, std::vector<double>* times,
                  std::FILE* log, std::string* err) {
  std::map<std::string, double> named;
  std::vector<double> in_order;
  if (!options.truth.empty()) {
    if (!report::ReadTruth(options.truth, &named, err)) return false;
  } else if (!ReadTruthRul(options.truth_rul, units, &named, &in_order, err)) {
    return false;
  }
  times->assign(units.size(), kNaN);
  for (size_t i = 0; i < units.size(); ++i) {
    double value = kNaN;
    if (!in_order.empty()) {
      value = in_order[i];
    } else {
      // Units are named as in the fleet table; within one system a node id also names one.
      auto it = named.find(units[i].unit);
      if (it == named.end() && one_system) it = named.find(units[i].node);
      if (it == named.end()) continue;
      value = it->second;
      named.erase(it);
    }
    bool rul_form = options.truth.empty();
    if (rul_form && rows[i].empty()) continue;
    (*times)[i] = rul_form ? rows[i].back().dt + value : value;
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
  std::vector<Unit> units;
  std::vector<std::string> notes;
  std::string err;
  if (!ReadFleet(root, sdef, &units, &notes, &err)) {
    Note(log, err);
    return 1;
  }
  for (const std::string& n : notes) Note(log, n);
  std::vector<std::vector<report::Row>> rows(units.size());
  for (size_t i = 0; i < units.size(); ++i) {
    report::RowsRead read;
    if (!report::ReadRows(units[i].outds, &read, &err)) {
      Note(log, "node " + units[i].node + " of " + units[i].system + ": " + err);
      return 1;
    }
    if (!read.skipped.empty()) {
      Note(log, read.skipped.front() + (read.skipped.size() > 1
                                            ? " (and " + std::to_string(read.skipped.size() - 1) +
                                                  " more in this file)"
                                            : ""));
    }
    rows[i] = std::move(read.rows);
  }
  std::vector<double> times;
  if (!FailureTimes(options, !sdef.empty(), units, rows, &times, log, &err)) {
    Note(log, err);
    return 1;
  }
  std::vector<UnitScore> scores;
  std::vector<Line> lines;
  for (size_t i = 0; i < units.size(); ++i) {
    if (std::isnan(times[i])) continue;
    scores.push_back(ScoreUnit(i, units[i], rows[i], times[i], options.score, log));
    lines.push_back(UnitLine(units[i], scores.back()));
  }
  if (scores.empty()) {
    Note(log, "no unit has a true RUL or failure time; nothing scored");
    return 1;
  }
  lines.push_back(FleetLine(scores));
  std::string text = options.csv ? FormatCsv(lines) : FormatTable(lines);
  std::fputs(text.c_str(), out);
  return std::fflush(out) == 0 ? 0 : 1;
}

}  // namespace olbek::publish
