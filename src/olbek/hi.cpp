// olbek hi fit / olbek hi apply: builds a health indicator from a
// multi-sensor table of run-to-failure units, and writes a root whose nodes
// are a table's units fed that indicator.
#include "hi/hi.h"

#include <cstdio>

#include "olbek/commands.h"
#include "platform/platform.h"
#include "rootwrite/rootwrite.h"

namespace olbek::tools {

namespace {

// Shared by fit and apply. The initial values here are the defaults the help prints, since
// capture_default_str reads them when the options are registered.
struct TableOptions {
  int unit_column = 1;
  int time_column = 2;
  // The C-MAPSS layout has the unit, the cycle, three operating settings and then 21 sensors, so
  // its sensors are columns 6 to 26.
  std::string sensors = "6-26";
  table::Missing missing = table::Missing::kError;
};

// CLI11 keeps references to these fields and fills them during the parse, so *t must outlive it.
// Only fit calls this; apply registers its own shorter set without --sensors, because its model
// already names the columns.
void AddTableOptions(CLI::App* cmd, TableOptions* t) {
  cmd->add_option("--unit-col", t->unit_column, "1-based column of the unit id")
      ->capture_default_str();
  cmd->add_option("--time-col", t->time_column, "1-based column of the time (cycle)")
      ->capture_default_str();
  cmd->add_option("--sensors", t->sensors, "sensor columns, e.g. 6-26 or 7,8,12")
      ->capture_default_str();
  AddMissingOption(cmd, &t->missing);
}

// Reads the table, saying how many rows a missing value dropped.
bool ReadUnits(const std::string& path, const hi::Layout& layout, hi::Table* table,
               std::string* err) {
  // On failure err is left for the caller to print, and no count of dropped rows is given.
  if (!hi::ReadTable(path, layout, table, err)) return false;
  NoteDropped(path, table->dropped);
  return true;
}

// Reports the error and sets exit status 1, but doesn't end the command: the caller must still
// return, as its callback has no result of its own to pass on.
bool Fail(const std::string& err, Outcome& outcome) {
  std::fprintf(stderr, "olbek hi: %s\n", err.c_str());
  outcome.status = 1;
  return false;
}

// fusion is kept apart from fit.fusions because "auto" isn't a method: it leaves the candidate
// list in fit as it stands.
struct FitArgs {
  std::string table, model;
  TableOptions layout;
  hi::FitOptions fit;
  std::string fusion = "auto";
};

// Runs in the order parse columns, read, fit, report, write. The model is written last, so an
// earlier failure leaves no MODEL from this run; if the write itself fails, the scores are already
// printed but the "wrote" line is missing and the status is 1.
void RunFit(const FitArgs& a, Outcome& outcome) {
  std::string err;
  // The empty braces are the sensor columns, which ParseColumns fills on the next line.
  hi::Layout layout{a.layout.unit_column, a.layout.time_column, {}, a.layout.missing};
  if (!hi::ParseColumns(a.layout.sensors, &layout.sensor_columns, &err)) {
    Fail(err, outcome);
    return;
  }
  hi::Table table;
  if (!ReadUnits(a.table, layout, &table, &err)) {
    Fail(err, outcome);
    return;
  }
  // A copy, because the arguments are const and a named method narrows the candidates to that one.
  // The smoothing windows are not narrowed, so --fusion mean can still list several variants.
  hi::FitOptions fit = a.fit;
  if (a.fusion != "auto") fit.fusions = {a.fusion};
  hi::Model model;
  std::vector<hi::SensorScore> scores;
  std::vector<hi::Variant> variants;
  if (!hi::FitModel(table, fit, &model, &scores, &variants, &err)) {
    Fail(err, outcome);
    return;
  }
  std::printf("%zu units; sensors (monotonicity, trendability, score):\n", table.units.size());
  for (const hi::SensorScore& s : scores) {
    // The "chosen" mark is worked out here from the score and the threshold, not read from the
    // model, so a change to how FitModel selects sensors needs the same change here. A score equal
    // to min_score counts as chosen, a constant sensor never does.
    std::printf("  column %2d  %s  mono %.3f  trend %+.3f  score %.3f%s\n", s.column,
                s.constant ? "constant" : "        ", s.monotonicity, s.trendability, s.score,
                !s.constant && s.score >= fit.min_score ? "  chosen" : "");
  }
  std::printf(
      "fusion variants, %d-fold cross-validated RMSE of the indicator against the "
      "health target:\n",
      fit.folds);
  for (const hi::Variant& v : variants) {
    // A variant is the pair of method and window, so both must match the model's; comparing the
    // method alone would mark each window tried with it.
    std::printf("  %-4s smooth %2d  %.4f%s\n", v.fusion.c_str(), v.smooth, v.cv_rmse,
                v.fusion == model.fusion && v.smooth == model.smooth ? "  chosen" : "");
  }
  if (!hi::WriteModel(a.model, model, &err)) {
    Fail(err, outcome);
    return;
  }
  std::printf("wrote %s\n", a.model.c_str());
}

struct ApplyArgs {
  std::string model, table, root, params, prefix = "P";
  TableOptions layout;
  bool force = false;
};

// One unit's node and the text of its input data set.
struct PlannedUnit {
  rootwrite::Node node;
  std::string input;
};

// Builds the nodes and their input text in memory and writes nothing, so a bad id in the last unit
// is found before a file is touched. On failure plan may already hold the units before the bad
// one; RunApply then drops it.
bool PlanUnits(const hi::Model& model, const hi::Table& table,
               const std::vector<rootwrite::Setting>& settings, std::vector<PlannedUnit>* plan,
               std::string* err) {
  for (const hi::Unit& unit : table.units) {
    // The id goes into the node unchanged, so one that breaks the node id rules stops the whole
    // table rather than skipping that unit.
    if (!rootwrite::IsNodeId(unit.id)) {
      *err = "unit id '" + unit.id +
             "' cannot be a node id (1 to 7 characters, no blank, ';', '/', '\\' or ',')";
      return false;
    }
    std::string name = rootwrite::UnitName(unit.id);
    // The node gets the same derived name twice and its own copy of the settings, so all units
    // share the same parameters. The input text starts empty and is filled below.
    PlannedUnit p{rootwrite::Node{unit.id, name, name, settings}, {}};
    std::vector<double> indicator = hi::Indicator(model, unit);
    // Indicator values and times are paired by index, so unit.time must hold at least as many
    // entries as the indicator.
    for (size_t i = 0; i < indicator.size(); ++i) {
      // The shortest exact form: ten digits would merge epoch-second times.
      p.input += platform::ShortestString(unit.time[i]);
      // One row per line: the time, a blank, the indicator.
      p.input += ' ';
      p.input += hi::FormatValue(indicator[i]);
      p.input += '\n';
    }
    plan->push_back(std::move(p));
  }
  return true;
}

// Everything that can be checked without writing comes first: model, settings, table, unit ids and
// existing files. Writing starts at MakeLayout; a failure after that point isn't rolled back, so
// directories and some inputs may remain.
void RunApply(const ApplyArgs& a, Outcome& outcome) {
  std::string err;
  hi::Model model;
  if (!hi::ReadModel(a.model, &model, &err)) {
    Fail(err, outcome);
    return;
  }
  std::vector<rootwrite::Setting> settings;
  // Without --params the test stops at the empty path, and the nodes get an empty settings list.
  if (!a.params.empty() && !rootwrite::ReadSettings(a.params, &settings, &err)) {
    Fail(err, outcome);
    return;
  }
  hi::Layout layout{a.layout.unit_column, a.layout.time_column, {}, a.layout.missing};
  // The columns come from the model, in its order, so the table is read for the sensors the
  // indicator was fitted on.
  for (const hi::ModelSensor& s : model.sensors) layout.sensor_columns.push_back(s.column);
  hi::Table table;
  std::vector<PlannedUnit> plan;
  if (!ReadUnits(a.table, layout, &table, &err) ||
      !PlanUnits(model, table, settings, &plan, &err)) {
    Fail(err, outcome);
    return;
  }
  // FindReplaced and WriteSystems take bare nodes; plan is kept because its input text is still to
  // be written.
  std::vector<rootwrite::Node> nodes;
  for (const PlannedUnit& p : plan) nodes.push_back(p.node);
  // Nothing is replaced unless asked: a continued run would splice old and new rows.
  rootwrite::Replaced replaced = rootwrite::FindReplaced(a.root, a.prefix, nodes);
  // With --force the run goes on, and replaced is kept for the closing message. It has to be
  // gathered before the writes, since afterwards the new files would count as existing too.
  if (!replaced.paths.empty() && !a.force) {
    Fail(std::to_string(replaced.paths.size()) + " files exist: " +
             rootwrite::ListPaths(replaced.paths) + " (--force replaces them); nothing written",
         outcome);
    return;
  }
  if (!rootwrite::MakeLayout(a.root, &err)) {
    Fail(err, outcome);
    return;
  }
  // Inputs go before the definitions, so WriteSystems is reached only once each node's input has
  // been written.
  for (const PlannedUnit& p : plan) {
    if (!rootwrite::WriteInput(a.root, p.node.infile, p.input, &err)) {
      Fail(err, outcome);
      return;
    }
  }
  std::vector<std::string> sdefs;
  if (!rootwrite::WriteSystems(a.root, a.prefix, nodes, &sdefs, &err)) {
    Fail(err, outcome);
    return;
  }
  std::printf("wrote %zu nodes under %s:", nodes.size(), a.root.c_str());
  for (const std::string& s : sdefs) std::printf(" %s", s.c_str());
  std::printf("\n");
  if (replaced.systems.empty()) return;
  std::printf("replaced %zu files; build these systems again (BUILD 1):", replaced.paths.size());
  for (const std::string& s : replaced.systems) std::printf(" %s", s.c_str());
  std::printf("\n");
}

}  // namespace

// The argument structs are held by shared_ptr because the callbacks run during the parse, after
// this function has returned. outcome is captured by reference and must live until then.
void AddHiCommand(CLI::App& app, Outcome& outcome) {
  CLI::App* hi = app.add_subcommand("hi", "Health indicators from multi-sensor tables");
  // Exactly one of fit and apply must be given.
  hi->require_subcommand(1);

  auto fit = std::make_shared<FitArgs>();
  CLI::App* f = hi->add_subcommand("fit", "Select trending sensors and fuse them into a MODEL");
  f->add_option("TABLE", fit->table, "run-to-failure table (C-MAPSS layout by default)")
      ->required();
  f->add_option("-o,--output", fit->model, "MODEL file to write")->required();
  AddTableOptions(f, &fit->layout);
  f->add_option("--baseline", fit->fit.baseline, "first cycles that give a unit's baseline")
      ->capture_default_str();
  f->add_option("--cap", fit->fit.cap, "cycles of life left above which the health target is 0")
      ->capture_default_str();
  f->add_option("--steadiness", fit->fit.steadiness,
                "weight of the indicator's one-cycle changes in the lsq fit")
      ->check(CLI::Range(0.0, 1e6))
      ->capture_default_str();
  f->add_option("--flat", fit->fit.flat,
                "first cycles of a unit read as the mean of the cycles so far")
      ->check(CLI::Range(0, 100000))
      ->capture_default_str();
  f->add_option("--min-score", fit->fit.min_score, "least sensor score to be chosen")
      ->capture_default_str();
  // Other words are refused during the parse, so RunFit sees only these three.
  f->add_option("--fusion", fit->fusion, "mean, lsq or auto (cross-validated)")
      ->check(CLI::IsMember({"auto", "mean", "lsq"}))
      ->capture_default_str();
  // The delimiter lets one argument carry several windows: 1,5,9 gives three. Values given replace
  // the default list.
  f->add_option("--smooth", fit->fit.smooths, "smoothing windows tried (cycles)")->delimiter(',');
  f->add_flag("--monotone", fit->fit.monotone,
              "hold the indicator at its running maximum (never falls)");
  f->add_option("--folds", fit->fit.folds, "cross-validation folds")->capture_default_str();
  f->callback([fit, &outcome] { RunFit(*fit, outcome); });

  auto apply = std::make_shared<ApplyArgs>();
  CLI::App* a = hi->add_subcommand("apply", "Write a root: one node per unit, fed the indicator");
  a->add_option("MODEL", apply->model, "MODEL file from olbek hi fit")->required();
  a->add_option("TABLE", apply->table, "table of units")->required();
  a->add_option("ROOT", apply->root, "root directory to write")->required();
  a->add_option("--params", apply->params, "NDEF parameters (KEY = value lines)");
  a->add_option("--prefix", apply->prefix, "SDEF name prefix: P01, P02, ...")
      ->capture_default_str();
  // The two column options are repeated here instead of calling AddTableOptions, which would also
  // offer --sensors and so a choice that could contradict the model.
  a->add_option("--unit-col", apply->layout.unit_column, "1-based column of the unit id")
      ->capture_default_str();
  a->add_option("--time-col", apply->layout.time_column, "1-based column of the time")
      ->capture_default_str();
  AddMissingOption(a, &apply->layout.missing);
  a->add_flag("--force", apply->force, "replace existing inputs, NDEFs and SDEFs");
  a->callback([apply, &outcome] { RunApply(*apply, outcome); });
}

}  // namespace olbek::tools
