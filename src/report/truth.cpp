// The truth the rows are scored against: a CSV of known failure times, or
// the true RUL at each unit's last row, and its match to the fleet's units.
#include <cmath>

#include "report/report.h"

namespace olbek::report {

// The map is cleared only once the file has been read, so an unreadable file leaves the caller's
// old entries in place. After a bad line the map keeps the rows before it, and err names the first
// bad line because later ones are passed over.
bool ReadTruth(const std::string& path, std::map<std::string, double>* truth, std::string* err) {
  std::string text;
  if (!snapshot::ReadWholeFile(path, -1, &text, err)) return false;
  truth->clear();
  bool ok = true;
  snapshot::ForEachLine(text, [&](std::string_view line, size_t number) {
    if (!ok || snapshot::Trim(line).empty()) return;
    size_t comma = line.find(',');
    // Without a comma the whole line becomes the id; the test below then rejects it before the
    // time is parsed.
    std::string id(snapshot::Trim(line.substr(0, comma)));
    double time = 0;
    // ParseNumber accepts "nan" and "inf", so isfinite has to refuse them.
    bool good = comma != std::string_view::npos && !id.empty() &&
                snapshot::ParseNumber(line.substr(comma + 1), &time) && std::isfinite(time);
    // Blank lines count towards the number, so a header is passed over only when it is the very
    // first line.
    if (!good && number == 1) return;  // a header line such as "node,failure_time"
    std::string where = path + ":" + std::to_string(number) + ": ";
    if (!good) {
      *err = where + "expected node,failure_time";
      ok = false;
    } else if (!truth->emplace(id, time).second) {
      *err = where + "node " + id + " given twice";
      ok = false;
    }
  });
  return ok;
}

bool ReadTruthRul(const std::string& path, Truth* truth, std::string* err) {
  std::string text;
  if (!snapshot::ReadWholeFile(path, -1, &text, err)) return false;
  *truth = Truth{Truth::Kind::kLastRul, path, {}, {}};
  bool ok = true;
  snapshot::ForEachLine(text, [&](std::string_view line, size_t number) {
    line = snapshot::Trim(line);
    if (!ok || line.empty()) return;
    size_t comma = line.find(',');
    std::string key(comma == std::string_view::npos ? "" : snapshot::Trim(line.substr(0, comma)));
    double rul = 0;
    // A line without a comma is all value and leaves the key empty, which marks it as unnamed
    // below.
    std::string_view value = comma == std::string_view::npos ? line : line.substr(comma + 1);
    bool good = snapshot::ParseNumber(value, &rul) && std::isfinite(rul) &&
                (comma == std::string_view::npos || !key.empty());
    if (!good && number == 1) return;  // a header line such as "unit,rul"
    // One form per file: a named line among unnamed ones is a mistake.
    bool named = !key.empty();
    bool mixed = (named && !truth->ordered.empty()) || (!named && !truth->keyed.empty());
    std::string where = path + ":" + std::to_string(number) + ": ";
    if (!good || mixed) {
      *err = where + "expected one RUL per line or unit,rul";
      ok = false;
    } else if (!named) {
      truth->ordered.push_back(rul);
    } else if (!truth->keyed.emplace(key, rul).second) {
      *err = where + "unit " + key + " given twice";
      ok = false;
    }
  });
  return ok;
}

bool MatchTruth(const snapshot::Fleet& fleet, const Truth& truth, bool one_system,
                std::vector<UnitTruth>* units, std::vector<std::string>* unmatched,
                std::string* err) {
  // The result runs parallel to fleet.units, and a unit without a match keeps its default entry.
  units->assign(fleet.units.size(), {});
  unmatched->clear();
  const bool last_rul = truth.kind == Truth::Kind::kLastRul;
  if (truth.kind == Truth::Kind::kNone) return true;
  if (last_rul && truth.keyed.empty()) {
    // Unnamed values are matched by position alone, so a differing count would shift values onto
    // the wrong units.
    if (truth.ordered.size() != fleet.units.size()) {
      *err = truth.path + ": " + std::to_string(truth.ordered.size()) + " lines for " +
             std::to_string(fleet.units.size()) + " units";
      return false;
    }
    for (size_t i = 0; i < units->size(); ++i) (*units)[i] = {true, true, truth.ordered[i]};
    return true;
  }
  for (const auto& [key, value] : truth.keyed) {
    bool found = false;
    for (size_t i = 0; i < fleet.units.size(); ++i) {
      const snapshot::Unit& u = fleet.units[i];
      // The loop goes on after a hit, so one key may fill several units that share a name. A node
      // id counts only under one_system.
      if (u.name != key && !(one_system && u.node == key)) continue;
      (*units)[i] = {true, last_rul, value};
      found = true;
    }
    // Keys without a unit do not fail the match: they are handed back, or passed over under
    // one_system.
    if (!found && !one_system) unmatched->push_back(key);
  }
  return true;
}

double FailureTime(const UnitTruth& truth, const snapshot::Unit& unit) {
  // A RUL counts from the unit's last row: with last.dt 120 and value 30 the failure time is 150.
  // Otherwise the value is already a time.
  return truth.last_rul ? unit.last.dt + truth.value : truth.value;
}

}  // namespace olbek::report
