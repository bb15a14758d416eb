// The fleet's score against known truth: each unit's last prediction (the
// C-MAPSS test protocol: RMSE, MAE and PHM08 of the last row), the row-wise
// scores of the report, and, where band files lie beside the outputs, the
// share of units whose true RUL lies inside the 10-90 % band at the last row
// and the band's mean width. One line per unit and one for the fleet, as a
// table or as CSV.
#include <cmath>
#include <cstring>
#include <limits>
#include <span>

#include "platform/platform.h"
#include "publish/publish.h"

namespace olbek::publish {

namespace {

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
// Truth lines naming no unit are listed by name up to this many.
constexpr size_t kUnknownNamed = 5;

// A CSV number: the shortest text that reads back the same; empty for none.
std::string CsvNumber(double v) {
  if (!std::isfinite(v)) return "";
  return platform::ShortestString(v);
}

void Note(std::FILE* log, const std::string& text) {
  std::fprintf(log, "olbek score: %s\n", text.c_str());
}

// One unit's figures, all as scored (capped when a cap is given).
struct UnitScore {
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

// Scores one unit's rows against its failure time; the last row is its last prediction.
UnitScore ScoreUnit(const snapshot::Unit& u, const snapshot::UnitRows& rows, double failure_time,
                    const report::ScoreOptions& opt, std::FILE* log) {
  auto capped = [&](double v) { return opt.cap > 0 ? std::min(v, opt.cap) : v; };
  UnitScore s;
  s.rows = report::ScoreNode(rows.rows, failure_time, opt);
  const snapshot::Row& last = rows.rows.back();
  s.last_time = last.dt;
  s.true_rul = capped(failure_time - last.dt);
  s.rul = capped(last.rul);
  s.error = report::LastRowError(last, failure_time, opt.cap);
  s.phm08 = report::Phm08(s.error);
  if (const snapshot::BandRow* b = BandAt(rows.band, rows.rows.size() - 1, last.dt, u.outds, log)) {
    s.has_band = true;
    s.p10 = capped(b->p10);
    s.p90 = capped(b->p90);
  }
  return s;
}

// True when the unit's true RUL at its last row lies within its band.
bool Covered(const UnitScore& s) { return s.p10 <= s.true_rul && s.true_rul <= s.p90; }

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
    l.band_coverage = Covered(s) ? 1 : 0;
    l.band_width = s.p90 - s.p10;
  }
  return l;
}

Line FleetLine(const std::vector<UnitScore>& scores) {
  Line l{"fleet", std::to_string(scores.size()), ""};
  double sum = 0, covered = 0, width = 0;
  size_t banded = 0, rows_scored = 0;
  std::vector<report::Metrics> rows;
  std::vector<double> errors;
  for (const UnitScore& s : scores) {
    rows.push_back(s.rows);
    rows_scored += s.rows.scored > 0;
    errors.push_back(s.error);
    sum += s.error;
    if (s.has_band) {
      ++banded;
      covered += Covered(s);
      width += s.p90 - s.p10;
    }
  }
  report::LastRowMetrics last = report::ScoreLastRows(errors);
  l.error = sum / static_cast<double>(scores.size());
  l.last_rmse = last.rmse;
  l.last_mae = last.mae;
  l.last_phm08 = last.phm08;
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
  // Columns after the three names: numbers 10 wide, the row count 7, or as wide as their name.
  constexpr size_t kNames = 3, kRowsColumn = 10;
  auto width = [](size_t column) {
    return std::max(column == kRowsColumn ? 7 : 10, static_cast<int>(strlen(kColumns[column])));
  };
  int name_w[kNames] = {6, 4, 4};
  for (const Line& l : lines) {
    name_w[0] = std::max(name_w[0], static_cast<int>(l.system.size()));
    name_w[1] = std::max(name_w[1], static_cast<int>(l.node.size()));
    name_w[2] = std::max(name_w[2], static_cast<int>(l.unit.size()));
  }
  std::string out;
  char buf[256];
  auto names = [&](const std::string& a, const std::string& b, const std::string& c) {
    std::snprintf(buf, sizeof buf, "%-*s %-*s %-*s", name_w[0], a.c_str(), name_w[1], b.c_str(),
                  name_w[2], c.c_str());
    out += buf;
  };
  names("SYSTEM", "NODE", "UNIT");
  for (size_t c = kNames; c < std::size(kColumns); ++c) {
    std::snprintf(buf, sizeof buf, " %*s", width(c), kColumns[c]);
    out += buf;
  }
  out += '\n';
  for (const Line& l : lines) {
    names(l.system, l.node, l.unit);
    std::vector<double> v = Numbers(l);
    for (size_t i = 0; i < v.size(); ++i) {
      const size_t column = kNames + i;
      if (column == kRowsColumn) {
        std::snprintf(buf, sizeof buf, " %*zu", width(column), l.rows);
      } else if (!std::isfinite(v[i])) {
        std::snprintf(buf, sizeof buf, " %*s", width(column), "-");
      } else {
        std::snprintf(buf, sizeof buf, " %*.2f", width(column), v[i]);
      }
      out += buf;
    }
    out += '\n';
  }
  return out;
}

// The truth given, matched to the fleet's units as the report matches it.
bool ReadTruthFor(const ScoreOptions& options, bool one_system, const snapshot::Fleet& fleet,
                  std::vector<report::UnitTruth>* units, std::FILE* log, std::string* err) {
  report::Truth truth;
  if (!options.truth_rul.empty()) {
    if (!report::ReadTruthRul(options.truth_rul, &truth, err)) return false;
  } else {
    truth = report::Truth{report::Truth::Kind::kFailureTime, options.truth, {}, {}};
    if (!report::ReadTruth(options.truth, &truth.keyed, err)) return false;
  }
  std::vector<std::string> unmatched;
  if (!report::MatchTruth(fleet, truth, one_system, units, &unmatched, err)) return false;
  if (!unmatched.empty()) {
    // One note for them all: a truth file of a larger fleet names many.
    std::string list;
    for (size_t k = 0; k < unmatched.size() && k < kUnknownNamed; ++k) {
      list += (k > 0 ? ", " : "") + unmatched[k];
    }
    if (unmatched.size() > kUnknownNamed) list += ", ...";
    Note(log, truth.path + ": " + std::to_string(unmatched.size()) +
                  " lines name no unit under the root (" + list + "); ignored");
  }
  return true;
}

}  // namespace

int RunScore(const std::string& root, const std::string& sdef, const ScoreOptions& options,
             std::FILE* out, std::FILE* log) {
  const snapshot::Query query{root, sdef, "olbek score"};
  snapshot::Fleet fleet;
  if (!snapshot::OpenFleet(query, log, &fleet)) return 1;
  std::vector<report::UnitTruth> truth;
  std::string err;
  if (!ReadTruthFor(options, !sdef.empty(), fleet, &truth, log, &err)) {
    Note(log, err);
    return 1;
  }
  std::vector<UnitScore> scores;
  std::vector<Line> lines;
  // Each system's rows are scored as they are read and then let go.
  bool read = snapshot::ReadFleetRows(
      query, log, &fleet,
      [&](const snapshot::Fleet& f, const snapshot::System& s, std::span<snapshot::UnitRows> rows) {
        for (size_t k = 0; k < s.count; ++k) {
          const snapshot::Unit& u = f.units[s.first + k];
          const report::UnitTruth& t = truth[s.first + k];
          if (!t.known) continue;
          scores.push_back(ScoreUnit(u, rows[k], report::FailureTime(t, u), options.score, log));
          lines.push_back(UnitLine(s.name, u, scores.back()));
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
