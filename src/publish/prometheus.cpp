// The fleet's state in Prometheus' text exposition format, for
// node_exporter's textfile collector: one gauge family per figure, each
// with its HELP and TYPE lines, then one sample per unit or system.
//
//   # HELP olbek_rul RUL at the unit's last output row, in the input's time units.
//   # TYPE olbek_rul gauge
//   olbek_rul{system="P001",node="1",unit="UNIT1"} 42.5
#include <cmath>

#include "fleet/fleet.h"
#include "platform/platform.h"
#include "publish/publish.h"

namespace olbek::publish {

namespace {

// A label value with backslash, double quote and line end escaped.
std::string LabelValue(std::string_view v) {
  // Escaping works byte by byte: a backslash or quote keeps itself behind an added backslash,
  // while a line end is replaced by the two characters \n, since a raw one would cut the sample
  // line in two. The value a"b becomes a\"b.
  std::string out;
  for (char c : v) {
    if (c == '\\' || c == '"') out += '\\';
    out += c == '\n' ? std::string("\\n") : std::string(1, c);
  }
  return out;
}

// A sample value: the shortest text that reads back as the same double.
std::string Value(double v) {
  // NaN and the infinities are spelled out here as the exposition format writes them, so
  // ShortestString gets finite values only.
  if (std::isnan(v)) return "NaN";
  if (std::isinf(v)) return v > 0 ? "+Inf" : "-Inf";
  return platform::ShortestString(v);
}

// Call this once per family, before its samples. The help text goes out unescaped, so it must hold
// no line end or backslash.
void Family(std::string* out, std::string_view name, std::string_view help) {
  *out += "# HELP ";
  *out += name;
  *out += ' ';
  *out += help;
  *out += "\n# TYPE ";
  *out += name;
  *out += " gauge\n";
}

// The labels arrive as finished name="value" pairs without braces; values must already have gone
// through LabelValue, because nothing is escaped here.
void Sample(std::string* out, std::string_view name, std::string_view labels, double v) {
  *out += name;
  *out += '{';
  *out += labels;
  *out += "} ";
  *out += Value(v);
  *out += '\n';
}

std::string UnitLabels(const snapshot::Fleet& fleet, const snapshot::Unit& u) {
  return "system=\"" + LabelValue(fleet.systems[u.system].name) + "\",node=\"" +
         LabelValue(u.node) + "\",unit=\"" + LabelValue(u.name) + "\"";
}

}  // namespace

std::string FormatMetrics(const snapshot::Fleet& fleet, const std::vector<UnitLast>& lasts,
                          const std::map<std::string, LastRun>& runs) {
  const std::vector<snapshot::Unit>& units = fleet.units;
  struct RowFigure {
    std::string_view name, help;
    // The pointer to member lets one loop below serve every figure that is a plain double of the
    // row.
    double snapshot::Row::*field;
  };
  static constexpr RowFigure kRowFigures[] = {
      {"olbek_rul", "RUL at the unit's last output row, in the input's time units.",
       &snapshot::Row::rul},
      {"olbek_soh", "State of health at the unit's last output row, in percent.",
       &snapshot::Row::soh},
      {"olbek_last_time", "Time (DT) of the unit's last output row, in the input's time units.",
       &snapshot::Row::dt},
  };
  std::vector<std::string> labels;
  // Built once per unit and indexed like units, since each unit family below reuses the same label
  // text.
  for (const snapshot::Unit& u : units) labels.push_back(UnitLabels(fleet, u));
  std::string out;
  // Families form the outer loop and units the inner one because the format wants all samples of a
  // family together under its header.
  for (const RowFigure& f : kRowFigures) {
    Family(&out, f.name, f.help);
    for (size_t i = 0; i < units.size(); ++i) {
      // A unit without a last row gets no sample, so a default value can't pass for a real
      // reading.
      if (lasts[i].has_last) Sample(&out, f.name, labels[i], lasts[i].last.*f.field);
    }
  }
  Family(&out, "olbek_flag",
         "Health flag of the unit's last output row: 0 at SOH 100, 999 down to 75, then 975, 950, "
         "925, 910 and 900 at SOH 0 and below.");
  for (size_t i = 0; i < units.size(); ++i) {
    if (lasts[i].has_last) Sample(&out, "olbek_flag", labels[i], lasts[i].last.flag);
  }
  Family(&out, "olbek_rows", "Rows in the unit's output data set.");
  for (size_t i = 0; i < units.size(); ++i) {
    // Unlike the row figures, this is written for every unit: one with no rows shows 0.
    Sample(&out, "olbek_rows", labels[i], static_cast<double>(lasts[i].rows));
  }
  Family(&out, "olbek_state",
         "State of the unit in its checkpoints: 0 NEW, 1 ACTIVE, 2 EOD, 3 PAUSED, 4 ERROR.");
  for (size_t i = 0; i < units.size(); ++i) {
    // The number is the enumerator's own value, so the HELP text above must stay in step with the
    // enum.
    Sample(&out, "olbek_state", labels[i], static_cast<int>(units[i].state));
  }

  Family(&out, "olbek_last_run_timestamp_seconds",
         "End of the system's last run, in seconds since the epoch (from the last fleet run's "
         "joblog, or from the system's run log when that holds a later run).");
  for (const auto& [sdef, run] : runs) {
    Sample(&out, "olbek_last_run_timestamp_seconds", "system=\"" + LabelValue(sdef) + "\"",
           static_cast<double>(run.ended));
  }
  Family(&out, "olbek_last_run_exit_status",
         "Exit status of the system's last run; source says where it was read: joblog (the last "
         "fleet run's) or runlog (the highest severity of the run's messages, 12 for S12).");
  for (const auto& [sdef, run] : runs) {
    // The source goes in unescaped: the readers of the run log and joblog set it to the fixed
    // words runlog and joblog.
    Sample(&out, "olbek_last_run_exit_status",
           "system=\"" + LabelValue(sdef) + "\",source=\"" + run.source + "\"", run.status);
  }
  return out;
}

bool WriteMetrics(const std::string& root, const std::string& path, std::FILE* out,
                  std::string* err) {
  snapshot::Fleet fleet;
  // A system whose node cannot be read is noted and shown with what could be read.
  if (!snapshot::OpenFleet({root, "", "olbek metrics"}, stderr, &fleet) && fleet.systems.empty()) {
    *err = "no system to show under " + root;
    return false;
  }
  std::vector<UnitLast> lasts(fleet.units.size());
  for (size_t i = 0; i < fleet.units.size(); ++i) {
    UnitLast& l = lasts[i];
    // The reset drops anything a failed count may have left behind, so such a unit shows 0 rows
    // and no row figures.
    if (!fleet::CountRows(fleet.units[i].outds, &l.rows, &l.last, &l.has_last)) l = UnitLast{};
  }
  std::map<std::string, LastRun> joblog = ReadFleetJoblog(fleet::JoblogPath(root));
  std::map<std::string, LastRun> runs;
  for (const snapshot::System& s : fleet.systems) {
    LastRun run = FindLastRun(root, s.name, joblog);
    // A system with no known run is left out; its default end time of 0 would otherwise be
    // published as a run in 1970.
    if (run.known) runs[s.name] = run;
  }
  std::string text = FormatMetrics(fleet, lasts, runs);
  if (path.empty()) {
    std::fputs(text.c_str(), out);
    if (std::fflush(out) == 0) return true;
    *err = "cannot write the standard output";
    return false;
  }
  // A reader of the path sees the old metrics or the new, never a part. False can also mean that
  // the new file is in place but its directory could not be synced.
  return platform::ReplaceFile(path, text, err);
}

}  // namespace olbek::publish
