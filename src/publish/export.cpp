// One tidy CSV of a fleet's output rows in long form, for notebooks: the
// unit's system, node and name, then the output's columns with the row-end
// marker named END (the output's header names it FLAG, like the health
// flag), each field exactly the output's digits without their padding.
// Written a unit at a time, so a fleet of any size needs the memory of one.
//
//   system,node,unit,FLAG,DT,DA,RUL,PH,SOH,BD,EOL,FDNOM,FD,FFP,DPS,FFS,FFIN,RC0,RS0,RC1,RS1,END
//   P001,1,UNIT1,0,1.000000,100.386500,200.000000,...,0,0,0,0,555
#include <cstdio>

#include "platform/platform.h"
#include "publish/publish.h"
#include "report/report.h"

namespace olbek::publish {

namespace {

constexpr std::string_view kExportHeader =
    "system,node,unit,FLAG,DT,DA,RUL,PH,SOH,BD,EOL,FDNOM,FD,FFP,DPS,FFS,FFIN,RC0,RS0,RC1,RS1,END\n";
// Malformed rows named one by one per unit before the rest are only counted.
constexpr size_t kSkipsNamed = 10;

void Note(std::FILE* log, const std::string& text) {
  std::fprintf(log, "olbek export: %s\n", text.c_str());
}

// Appends every row of one unit's output data set; false when it cannot be read.
bool AppendUnit(const std::string& system, const snapshot::Unit& u, std::string* out,
                std::FILE* log) {
  std::string text;
  std::string err;
  if (!snapshot::ReadWholeFile(u.outds, -1, &text, &err)) {
    Note(log, "node " + u.node + " of " + system + ": " + err);
    return false;
  }
  const std::string prefix = report::CsvField(system) + "," + report::CsvField(u.node) + "," +
                             report::CsvField(u.name) + ",";
  size_t number = 0, skipped = 0;
  for (std::string_view rest = text; !rest.empty();) {
    size_t nl = rest.find('\n');
    std::string_view line = rest.substr(0, nl);
    rest.remove_prefix(nl == std::string_view::npos ? rest.size() : nl + 1);
    ++number;
    // The header line of a build run, and a row still being written, are no rows.
    if (number == 1 && line.starts_with("FLAG,")) continue;
    if (nl == std::string_view::npos) break;
    if (AppendExportRow(prefix, line, out)) continue;
    if (++skipped <= kSkipsNamed) {
      Note(log, u.outds + ":" + std::to_string(number) + ": malformed row skipped");
    }
  }
  if (skipped > kSkipsNamed) {
    Note(log,
         u.outds + ": " + std::to_string(skipped - kSkipsNamed) + " more malformed rows skipped");
  }
  return true;
}

}  // namespace

std::string_view ExportHeader() { return kExportHeader; }

bool AppendExportRow(std::string_view prefix, std::string_view row, std::string* out) {
  snapshot::Row parsed;
  if (!snapshot::ParseRow(row, &parsed)) return false;
  out->append(prefix);
  for (size_t start = 0;;) {
    size_t comma = row.find(',', start);
    out->append(
        snapshot::Trim(row.substr(start, comma == std::string_view::npos ? comma : comma - start)));
    if (comma == std::string_view::npos) break;
    out->push_back(',');
    start = comma + 1;
  }
  out->push_back('\n');
  return true;
}

int RunExport(const std::string& root, const std::string& sdef, const std::string& path,
              std::FILE* out, std::FILE* log) {
  snapshot::Fleet fleet;
  if (!snapshot::OpenFleet({root, sdef, "olbek export"}, log, &fleet)) return 1;
  // The header, then the rows of one unit a piece, so memory holds one unit;
  // an empty piece ends the content, a unit that cannot be read stops it.
  bool header = true;
  size_t next = 0;
  auto piece = [&](std::string* text) {
    if (header) text->assign(kExportHeader);
    header = false;
    while (text->empty() && next < fleet.units.size()) {
      const snapshot::Unit& u = fleet.units[next++];
      if (!AppendUnit(fleet.systems[u.system].name, u, text, log)) return false;
    }
    return true;
  };
  if (!path.empty()) {
    std::string err;
    if (platform::ReplaceFileFrom(path, piece, &err)) return 0;
    Note(log, err);
    return 1;
  }
  bool made = true;
  for (std::string text; (made = piece(&text)) && !text.empty(); text.clear()) {
    std::fwrite(text.data(), 1, text.size(), out);
  }
  if (!made) {
    Note(log, "the export stops at the unit that cannot be read");
    return 1;
  }
  if (std::fflush(out) != 0) {
    Note(log, "cannot write the standard output");
    return 1;
  }
  return 0;
}

}  // namespace olbek::publish
