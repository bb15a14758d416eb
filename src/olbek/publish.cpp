// olbek score, olbek metrics and olbek export: the fleet under a root scored
// against known truth, its state for Prometheus, and its rows as one tidy
// CSV. Each reads the checkpoints and outputs and changes none of them.
#include "publish/publish.h"

#include <cstdio>

#include "olbek/commands.h"

namespace olbek::tools {

namespace {

// One set of arguments for the three commands, each filling only the fields it registers. An empty
// sdef means every system, an empty output standard output.
struct PublishArgs {
  std::string root, sdef, output;
  publish::ScoreOptions score;
};

// For score and export; metrics registers ROOT itself because it takes no SDEF.
void AddRootAndSdef(CLI::App* cmd, PublishArgs* args) {
  cmd->add_option("ROOT", args->root, "Root directory of the fleet (the one holding OLBEK/)")
      ->required();
  cmd->add_option("SDEF", args->sdef, "Only this system (default: every system of the root)");
}

}  // namespace

void AddScoreCommand(CLI::App& app, Outcome& outcome) {
  CLI::App* cmd = app.add_subcommand(
      "score", "Score each unit's RUL against known truth: last row, every row and the band");
  auto args = std::make_shared<PublishArgs>();
  AddRootAndSdef(cmd, args.get());
  // Both option pointers are kept so that the callback can ask whether either was given.
  CLI::Option* truth =
      cmd->add_option("--truth", args->score.truth, "CSV of unit,failure_time lines")
          ->check(CLI::ExistingFile);
  CLI::Option* truth_rul =
      cmd->add_option("--truth-rul", args->score.truth_rul,
                      "True RUL at each unit's last row: unit,rul lines, or one RUL a line "
                      "in unit order (C-MAPSS RUL_FD00N.txt)")
          ->check(CLI::ExistingFile);
  // Rejects a line that gives both; the case of neither is left to the callback.
  truth->excludes(truth_rul);
  // With a cap of 125, a RUL of 150 against a true 200 is scored as 125 against 125, so early rows
  // far from failure bring no error.
  cmd->add_option("--cap", args->score.score.cap,
                  "Score min(RUL, R) against min(true RUL, R) (C-MAPSS practice: 125)")
      ->check(CLI::PositiveNumber);
  // With alpha 0.2 and a true RUL of 50, the cone runs from 40 to 60.
  cmd->add_option("--alpha", args->score.score.alpha,
                  "Relative half-width of the accuracy cone around the true RUL")
      ->check(CLI::Range(0.0, 1.0))
      ->capture_default_str();
  // With lambda 0.5, a first scored prediction at time 100 and failure at 200, the test point is
  // 150.
  cmd->add_option("--lambda", args->score.score.lambda,
                  "Point of the alpha-lambda test, as a share of the way from the first "
                  "scored prediction to failure")
      ->check(CLI::Range(0.0, 1.0))
      ->capture_default_str();
  cmd->add_flag("--csv", args->score.csv, "Print CSV for scripts instead of the table");
  cmd->callback([&outcome, args, truth, truth_rul] {
    // count() is how often an option was given, so a sum of 0 means there is no truth to score
    // against. Status 2 matches what main() returns for wrong usage, and nothing under the root is
    // read.
    if (truth->count() + truth_rul->count() == 0) {
      std::fprintf(stderr, "olbek score: --truth FILE or --truth-rul FILE is required\n");
      outcome.status = 2;
      return;
    }
    // RunScore gets both streams and its result becomes the exit status, so no message is added
    // here.
    outcome.status = publish::RunScore(args->root, args->sdef, args->score, stdout, stderr);
  });
}

void AddMetricsCommand(CLI::App& app, Outcome& outcome) {
  CLI::App* cmd = app.add_subcommand(
      "metrics", "Write the fleet's state for Prometheus (node_exporter's textfile collector)");
  auto args = std::make_shared<PublishArgs>();
  cmd->add_option("ROOT", args->root, "Root directory of the fleet (the one holding OLBEK/)")
      ->required();
  cmd->add_option("-o,--output", args->output,
                  "File to replace, e.g. /var/lib/prometheus/node-exporter/olbek.prom "
                  "(default: standard output)");
  cmd->callback([&outcome, args] {
    std::string err;
    // WriteMetrics reports success as a bool and its reason in err, so the status and the message
    // are made here, unlike in score and export, whose functions are handed stderr.
    outcome.status = publish::WriteMetrics(args->root, args->output, stdout, &err) ? 0 : 1;
    if (outcome.status != 0) std::fprintf(stderr, "olbek metrics: %s\n", err.c_str());
  });
}

void AddExportCommand(CLI::App& app, Outcome& outcome) {
  CLI::App* cmd = app.add_subcommand(
      "export", "Write every output row of the fleet as one tidy CSV (system, node, unit, ...)");
  auto args = std::make_shared<PublishArgs>();
  AddRootAndSdef(cmd, args.get());
  cmd->add_option("-o,--output", args->output, "File to replace (default: standard output)");
  cmd->callback([&outcome, args] {
    // As in score, the result is passed on as the exit status. args is captured by value, which
    // keeps the strings alive until the parse calls this.
    outcome.status = publish::RunExport(args->root, args->sdef, args->output, stdout, stderr);
  });
}

}  // namespace olbek::tools
