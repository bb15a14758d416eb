// olbek report: the operator's page of one system's run. Reads the run's
// checkpoints and output data sets, changes none of them, and writes one
// self-contained HTML page (and, with --truth, a CSV of accuracy scores).
#include "report/report.h"

#include <cstdio>

#include "olbek/commands.h"

namespace olbek::tools {

void AddReportCommand(CLI::App& app, Outcome& outcome) {
  CLI::App* cmd = app.add_subcommand(
      "report",
      "Write one HTML page with a fleet table and the plots of every node of a system's run");
  // Owned by the callback: CLI11 keeps the subcommand until main() returns.
  auto options = std::make_shared<report::Options>();
  cmd->add_option("ROOT", options->root, "Root directory of the run (the one holding OLBEK/)")
      ->required();
  cmd->add_option("SDEF", options->sdef, "SDEF name of the system, as given to UD_OLBEK")
      ->required();
  cmd->add_option("--truth", options->truth,
                  "CSV of node,failure_time lines: score RUL against the true RUL")
      ->check(CLI::ExistingFile);
  cmd->add_option("--alpha", options->score.alpha,
                  "Relative half-width of the accuracy cone around the true RUL")
      ->check(CLI::Range(0.0, 1.0))
      ->capture_default_str();
  cmd->add_option("--lambda", options->score.lambda,
                  "Point of the alpha-lambda test, as a share of the way from the first "
                  "scored prediction to failure")
      ->check(CLI::Range(0.0, 1.0))
      ->capture_default_str();
  cmd->add_option("--cap", options->score.cap,
                  "Score min(RUL, R) against min(true RUL, R) (C-MAPSS practice: 125)")
      ->check(CLI::PositiveNumber);
  cmd->add_option("-o,--output", options->output, "Page to write (default: SDEF.html here)");
  cmd->callback([&outcome, options] { outcome.status = report::RunReport(*options, stderr); });
}

}  // namespace olbek::tools
