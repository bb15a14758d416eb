// The truth the rows are scored against: a CSV of known failure times.
#include <cmath>

#include "report/report.h"

namespace olbek::report {

bool ReadTruth(const std::string& path, std::map<std::string, double>* truth, std::string* err) {
  std::string text;
  if (!snapshot::ReadWholeFile(path, -1, &text, err)) return false;
  truth->clear();
  bool ok = true;
  snapshot::ForEachLine(text, [&](std::string_view line, size_t number) {
    if (!ok || snapshot::Trim(line).empty()) return;
    size_t comma = line.find(',');
    std::string id(snapshot::Trim(line.substr(0, comma)));
    double time = 0;
    bool good = comma != std::string_view::npos && !id.empty() &&
                snapshot::ParseNumber(line.substr(comma + 1), &time) && std::isfinite(time);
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

}  // namespace olbek::report
