// olbek fleet split / olbek fleet run: a fleet table of many units turned
// into systems of at most 24 nodes under one root, and those systems run in
// parallel by GNU parallel with one summary line each.
#include "fleet/fleet.h"

#include <unistd.h>

#include <algorithm>
#include <cstdio>

#include "olbek/commands.h"
#include "publish/publish.h"

namespace olbek::tools {

namespace {

// Most problems of a table listed at once; the rest are counted.
constexpr size_t kMaxListed = 20;

// Filled by the command-line parser and read by RunSplit once the split subcommand has been
// chosen.
struct SplitArgs {
  std::string root, table;
  fleet::SplitOptions options;
};

// Reads the whole table before anything is split, so a table with a problem never reaches
// fleet::Split. Both calls report into the same error list, and either one failing leaves status
// 1.
void RunSplit(const SplitArgs& a, Outcome& outcome) {
  std::vector<fleet::Unit> units;
  std::vector<std::string> errors;
  bool ok = fleet::ReadTable(a.table, &units, &errors);
  fleet::SplitResult result;
  ok = ok && fleet::Split(a.root, units, a.options, &result, &errors);
  if (!ok) {
    // With 23 errors this prints the first 20 and then "... and 3 more"; with exactly 20 the
    // second line is left out.
    for (size_t i = 0; i < errors.size() && i < kMaxListed; ++i) {
      std::fprintf(stderr, "olbek fleet split: %s\n", errors[i].c_str());
    }
    if (errors.size() > kMaxListed) {
      std::fprintf(stderr, "olbek fleet split: ... and %zu more\n", errors.size() - kMaxListed);
    }
    std::fprintf(stderr, "olbek fleet split: nothing written\n");
    outcome.status = 1;
    return;
  }
  // front() and back() need a non-empty list, so this relies on a successful split naming at least
  // one SDEF.
  std::printf("%zu units in %zu systems under %s: %s", units.size(), result.sdefs.size(),
              a.root.c_str(), result.sdefs.front().c_str());
  // A single system is shown by its name alone, several as a range such as PREFIX001 to PREFIX003.
  // The range takes the list to be in name order.
  if (result.sdefs.size() > 1) std::printf(" to %s", result.sdefs.back().c_str());
  if (result.roots.size() > 1) {
    std::printf(" in %zu roots %s to %s", result.roots.size(), result.roots.front().c_str(),
                result.roots.back().c_str());
  }
  std::printf("; inputs: %zu linked, %zu copied, %zu already in place\n", result.linked,
              result.copied, result.in_place);
  // The count of replaced files is printed only along with the systems to build again.
  if (!result.rebuild.empty()) {
    std::printf("replaced %zu files; build these systems again (BUILD 1):", result.replaced);
    for (const std::string& s : result.rebuild) std::printf(" %s", s.c_str());
    std::printf("\n");
  }
  // With several roots the hint ends in ROOT/G*, which the shell expands to G01, G02 and so on;
  // the run subcommand accepts them all as its ROOT arguments.
  std::printf("first run: olbek fleet run %s --build\n",
              result.roots.size() > 1 ? (a.root + "/G*").c_str() : a.root.c_str());
}

// The metrics path stays outside RunOptions because RunRun handles it itself, after
// fleet::RunFleet has returned.
struct RunArgs {
  fleet::RunOptions options;
  std::string metrics;  // Prometheus textfile replaced after the run
};

// Takes its arguments by value, since it changes the bar setting for this run only.
void RunRun(RunArgs args, Outcome& outcome) {
  fleet::RunOptions& options = args.options;
  // Checked before the run starts, so a wrong combination costs no computing time; WriteMetrics
  // below is given the first root only.
  if (!args.metrics.empty() && options.roots.size() > 1) {
    std::fprintf(stderr, "olbek fleet run: --metrics reads one root (olbek metrics per root)\n");
    outcome.status = 2;
    return;
  }
  // The bar is kept only when stderr is a terminal, so a log file or a cron mail does not fill up
  // with it.
  options.bar = options.bar && ::isatty(STDERR_FILENO);
  // Text still buffered here would otherwise come out after the lines that child processes write
  // to the same stdout.
  std::fflush(stdout);
  std::string err;
  outcome.status = fleet::RunFleet(options, stdout, &err);
  if (!err.empty()) std::fprintf(stderr, "olbek fleet run: %s\n", err.c_str());
  // Emptied so that a metrics failure is not reported with the run's own message.
  err.clear();
  // Written after every run, also one that failed: it is how monitoring sees the failure.
  if (!args.metrics.empty() &&
      !publish::WriteMetrics(options.roots.front(), args.metrics, stdout, &err)) {
    std::fprintf(stderr, "olbek fleet run: --metrics: %s\n", err.c_str());
    // The higher status wins: a run that ended with 0 becomes 1, while one that ended with 8 keeps
    // 8.
    outcome.status = std::max(outcome.status, 1);
  }
}

}  // namespace

// Only registers the options; the callbacks run later, while the command line is parsed. Each
// callback therefore shares ownership of its arguments, whereas `outcome` is held by reference and
// must outlive the parse.
void AddFleetCommand(CLI::App& app, Outcome& outcome) {
  CLI::App* fleet =
      app.add_subcommand("fleet", "split a fleet into systems and run them in parallel");
  // Exactly one of split and run must be given; a bare `olbek fleet` is a usage error.
  fleet->require_subcommand(1);

  auto split_args = std::make_shared<SplitArgs>();
  CLI::App* split = fleet->add_subcommand(
      "split", "write a root's inputs, NDEFs and SDEFs of at most 24 nodes from a fleet table");
  split->add_option("ROOT", split_args->root, "the root directory (made when missing)")->required();
  split
      ->add_option("TABLE", split_args->table,
                   "fleet table: unit_id,input_file[,ndef_template] per line; paths relative "
                   "to the table's directory")
      ->required();
  split->add_option("--ndef", split_args->options.ndef_template,
                    "NDEF settings (KEY = value lines) for every unit without its own template");
  split->add_option("--prefix", split_args->options.prefix, "SDEF names: PREFIX001, PREFIX002, ...")
      ->capture_default_str();
  split->add_flag("--copy", split_args->options.copy,
                  "copy the inputs instead of linking them (appended lines are then not seen)");
  split
      ->add_option("--roots", split_args->options.roots,
                   "share the systems out among N roots ROOT/G01, ROOT/G02, ... (one per "
                   "group of systems; fleet run runs them as one fleet)")
      ->capture_default_str()
      ->check(CLI::PositiveNumber);
  split->add_flag("--force", split_args->options.force,
                  "replace existing SDEFs, NDEFs and inputs (never the files they point to)");
  split->callback([split_args, &outcome] { RunSplit(*split_args, outcome); });

  auto run_all = std::make_shared<RunArgs>();
  // A plain pointer into run_all, valid during the parse because the callback below holds run_all.
  fleet::RunOptions* run_args = &run_all->options;
  // Set here because no option controls it; RunRun turns it off when stderr is no terminal.
  run_args->bar = true;
  CLI::App* run = fleet->add_subcommand(
      "run", "run UD_OLBEK once per SDEF of one or more roots at once and summarise");
  run->add_option("ROOT", run_args->roots,
                  "the root directory; several roots (as fleet split --roots writes) are run "
                  "as one fleet")
      ->required();
  run->add_option("-j,--jobs", run_args->jobs,
                  "systems at once (GNU parallel's -j: N, N%, +N); default one per core");
  CLI::Option* ssh = run->add_option("--sshlogin", run_args->sshlogin,
                                     "GNU parallel's --sshlogin: hosts that see the root at the "
                                     "same path (':' is this machine)");
  CLI::Option* slurm =
      run->add_flag("--slurm", run_args->slurm,
                    "submit one Slurm array job (a task per SDEF) and wait for it (sbatch --wait)");
  // The two ways of spreading the work cannot be combined; the parser rejects a command line that
  // has both.
  slurm->excludes(ssh);
  // Needs --slurm, as does --max-parallel: without it the parser reports an error instead of
  // ignoring the value.
  run->add_option("--partition", run_args->partition, "the Slurm partition of the array job")
      ->needs(slurm);
  run->add_option("--max-parallel", run_args->max_parallel, "array tasks at once (sbatch %M)")
      ->needs(slurm)
      ->check(CLI::PositiveNumber);
  // Both ends of the range are allowed, so 0 and 10001 pass and 10002 is refused before anything
  // runs.
  run->add_option("--mode", run_args->mode,
                  "pairs per node and run (1-10001; 0 no limit and restart nodes at their end)")
      ->capture_default_str()
      ->check(CLI::Range(0, 10001));
  run->add_flag("--build", run_args->build, "rebuild every node from its definitions");
  run->add_option("--program", run_args->program,
                  "the UD_OLBEK to run (default: the one beside olbek, else from PATH)");
  run->add_option("--metrics", run_all->metrics,
                  "after the run, replace FILE with the fleet's state for Prometheus "
                  "(as olbek metrics -o FILE)");
  run->footer(
      "Exit status: the highest of the systems' UD_OLBEK runs (0, 4, 8, 12; 4 when nothing "
      "was new), 12 when the fleet cannot be run, at least 1 when --metrics FILE cannot be "
      "written, 2 wrong usage.");
  run->callback([run_all, &outcome] { RunRun(*run_all, outcome); });
}

}  // namespace olbek::tools
