// olbek: the companion command of UD_OLBEK. It reads and prepares the files of
// a run (reports, health indicators, tuning, fleets) and never changes the
// checkpoints or outputs the program keeps.
//
// main() registers the subcommands, gives every level --version and the exit
// status in its --help, and turns a command line that cannot be parsed (an
// unknown or missing subcommand included) into a message and status 2.
#include <CLI/CLI.hpp>
#include <cstdio>
#include <string>
#include <vector>

#include "olbek/commands.h"

namespace {

constexpr int kWrongUsage = 2;
constexpr const char* kExitStatus =
    "Exit status: 0 done, 1 failed (the reason on standard error), 2 wrong usage.";

/// Gives `app` and every subcommand below it --version and, where it has no
/// footer of its own, the exit status in its --help.
void AddCommonFlags(CLI::App& app, const std::string& version) {
  if (app.get_option_no_throw("--version") == nullptr) app.set_version_flag("--version", version);
  if (app.get_footer().empty()) app.footer(kExitStatus);
  for (CLI::App* sub : app.get_subcommands(std::function<bool(CLI::App*)>{})) {
    AddCommonFlags(*sub, version);
  }
}

/// The subcommand names of `app`, as "init, report, ...".
std::string SubcommandNames(const CLI::App& app) {
  std::string names;
  for (const CLI::App* sub : app.get_subcommands(std::function<bool(const CLI::App*)>{})) {
    if (!names.empty()) names += ", ";
    names += sub->get_name();
  }
  return names;
}

/// Where a command line stops naming subcommands: the last one it names (or
/// `app`), its path ("olbek fleet"), and the word after it when that names
/// none of its subcommands nor of its options ("" when the line names a
/// leaf, or ends there).
struct Stop {
  const CLI::App* app;
  std::string path;
  std::string word;
};

Stop FollowSubcommands(const CLI::App& app, const std::vector<std::string>& words) {
  Stop stop{&app, app.get_name(), ""};
  for (const std::string& word : words) {
    auto subs = stop.app->get_subcommands(std::function<bool(const CLI::App*)>{});
    // The options and positional arguments of a leaf are CLI11's to judge.
    if (subs.empty()) break;
    if (word.starts_with('-')) {
      if (stop.app->get_option_no_throw(word) == nullptr) stop.word = word;
      break;
    }
    const CLI::App* next = nullptr;
    for (const CLI::App* sub : subs) {
      if (sub->check_name(word)) next = sub;
    }
    if (next == nullptr) {
      stop.word = word;
      break;
    }
    stop.app = next;
    stop.path += " " + next->get_name();
  }
  return stop;
}

/// Prints why the command line cannot be run, naming the subcommand it
/// reached; returns the wrong-usage status.
int WrongUsage(const CLI::App& app, const std::vector<std::string>& words,
               const CLI::ParseError& e) {
  Stop stop = FollowSubcommands(app, words);
  bool group = !stop.app->get_subcommands(std::function<bool(const CLI::App*)>{}).empty();
  if (!stop.word.empty()) {
    std::fprintf(stderr, "%s: unknown %s: %s\nsubcommands: %s\n", stop.path.c_str(),
                 stop.word.starts_with('-') ? "option" : "subcommand", stop.word.c_str(),
                 SubcommandNames(*stop.app).c_str());
  } else if (group && e.get_name() == "RequiredError") {
    std::fprintf(stderr, "%s: a subcommand is required\nsubcommands: %s\n", stop.path.c_str(),
                 SubcommandNames(*stop.app).c_str());
  } else {
    std::fprintf(stderr, "%s: %s\n", stop.path.c_str(), e.what());
  }
  std::fprintf(stderr, "Run '%s --help' for more information.\n", stop.path.c_str());
  return kWrongUsage;
}

}  // namespace

int main(int argc, char** argv) {
  CLI::App app{"olbek: reports, health indicators, tuning and fleets for UD_OLBEK runs", "olbek"};
  app.require_subcommand(1);
  olbek::tools::Outcome outcome;
  olbek::tools::AddReportCommand(app, outcome);
  olbek::tools::AddInitCommand(app, outcome);
  olbek::tools::AddImportCommand(app, outcome);
  olbek::tools::AddHiCommand(app, outcome);
  olbek::tools::AddTuneCommand(app, outcome);
  olbek::tools::AddBandCommand(app, outcome);
  olbek::tools::AddFleetCommand(app, outcome);
  olbek::tools::AddScoreCommand(app, outcome);
  olbek::tools::AddMetricsCommand(app, outcome);
  olbek::tools::AddExportCommand(app, outcome);
  AddCommonFlags(app, std::string("olbek ") + OLBEK_VERSION);
  std::vector<std::string> words(argv + 1, argv + argc);
  // CLI11 reports a command line it cannot parse by throwing; --help and
  // --version arrive the same way, with status 0.
  try {
    app.parse(argc, argv);
  } catch (const CLI::ParseError& e) {
    if (e.get_exit_code() == 0) return app.exit(e);
    return WrongUsage(app, words, e);
  }
  return outcome.status;
}
