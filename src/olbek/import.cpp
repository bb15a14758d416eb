// olbek import ROOT TABLE: a CSV or TSV export into the root's input data
// sets, one per unit (or one for the table), written new or extended by the
// rows after the last time they hold; says what it did to each.
#include "import/import.h"

#include <cstdio>
#include <map>

#include "olbek/commands.h"
#include "platform/platform.h"
#include "rootwrite/rootwrite.h"

namespace olbek::tools {

namespace {

// "1 row", "2 rows".
std::string Count(size_t n, const char* what) {
  // Adds a plain "s" for any count but 1, so 0 gives "0 rows"; it suits only nouns with that
  // plural.
  return std::to_string(n) + " " + what + (n == 1 ? "" : "s");
}

// Returns the exit status, so a caller can print and leave in one statement.
int Fail(const std::string& err) {
  std::fprintf(stderr, "olbek import: %s\n", err.c_str());
  return 1;
}

int RunImport(const import::Options& options) {
  // Refused before anything is read: with a unit column each input is named after its unit, so a
  // single name would have no place.
  if (!options.unit_column.empty() && !options.name.empty()) {
    return Fail(
        "--name names the one input of a table without --unit; with --unit each "
        "unit's input is UNIT<unit>");
  }
  std::string err;
  import::Export data;
  std::vector<import::Step> steps;
  // The chain stops at the first step that fails, and err holds its reason. Reading and planning
  // come before MakeLayout, so a bad table or option creates no directories, and the directories
  // must exist before WriteImport.
  if (!import::ReadExport(options, &data, &err) ||
      !import::PlanImport(options, data, &steps, &err) ||
      !rootwrite::MakeLayout(options.root, &err) || !import::WriteImport(steps, &err)) {
    return Fail(err);
  }
  NoteDropped(options.table, data.dropped);
  size_t rows = 0;
  for (const import::Step& s : steps) {
    // first is the index of the first new row: with 10 rows and first 7, 3 were added. The
    // subtraction is unsigned, so first must not exceed the row count.
    size_t added = s.series->rows.size() - s.first;
    rows += added;
    if (!s.exists) {
      std::printf("%s: %s written\n", s.path.c_str(), Count(added, "row").c_str());
    } else if (added == 0) {
      std::printf("%s: nothing after DT %s\n", s.path.c_str(),
                  platform::ShortestString(s.last_dt).c_str());
    } else {
      std::printf("%s: %s appended after DT %s\n", s.path.c_str(), Count(added, "row").c_str(),
                  platform::ShortestString(s.last_dt).c_str());
    }
  }
  // The unit count is the number of steps, including those that had nothing to add.
  std::printf("%s of %s imported\n", Count(rows, "row").c_str(),
              Count(steps.size(), "unit").c_str());
  return 0;
}

}  // namespace

void AddImportCommand(CLI::App& app, Outcome& outcome) {
  auto o = std::make_shared<import::Options>();
  CLI::App* cmd = app.add_subcommand(
      "import", "Write or extend input data sets from a CSV or TSV export with a header");
  cmd->add_option("ROOT", o->root, "root directory (OLBEK/DATA/DINP is written)")->required();
  cmd->add_option("TABLE", o->table, "CSV (',' or ';') or TSV export, header first")->required();
  cmd->add_option("--time", o->time_column, "time column: header name or 1-based number")
      ->required();
  cmd->add_option("--value", o->value_column, "value column: header name or 1-based number")
      ->required();
  cmd->add_option("--unit", o->unit_column,
                  "unit column: one input UNIT<value> per unit (as fleet split names them)");
  cmd->add_option("--name", o->name, "input name without --unit (default: the table's name)");
  // Maps each unit name to its length in seconds. The transformer swaps the typed name for that
  // number before it is stored in time_unit.
  std::map<std::string, double> units;
  for (const import::TimeUnit& u : import::kTimeUnits) units.emplace(u.name, u.seconds);
  // The empty description and the option text keep the map out of the help, and default_str shows
  // the default as "s" rather than as a number.
  cmd->add_option("--time-unit", o->time_unit, "unit of the written times DT")
      ->transform(CLI::CheckedTransformer(units).description(""))
      ->option_text("s|min|h|d")
      ->default_str("s");
  cmd->add_option("--origin", o->origin,
                  "DT 0: first (the table's first row) or a time (number or ISO-8601)")
      ->capture_default_str();
  cmd->add_flag("--decimal-comma", o->decimal_comma, "numbers written with a decimal comma");
  AddMissingOption(cmd, &o->missing);
  // Runs within the parse once the options are filled in; main() returns the status set here.
  cmd->callback([o, &outcome] { outcome.status = RunImport(*o); });
}

}  // namespace olbek::tools
