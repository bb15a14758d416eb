// olbek init: creates the directory layout a run of UD_OLBEK needs under a
// root, and says which parts were there already. UD_OLBEK itself creates no
// directory: without DATA/CPT a run cannot start, without DATA/DOUT its
// nodes fail, and without DATA/LOG the run log is lost.
#include <cstdio>
#include <filesystem>
#include <memory>
#include <string>
#include <system_error>

#include "core/core.h"
#include "olbek/commands.h"
#include "platform/platform.h"

namespace olbek::tools {

namespace {

namespace fs = std::filesystem;

// UD_OLBEK refuses a root that holds a comma or a control byte (its
// checkpoint lines are comma-separated); so does its own check of arguments.
bool IsUsableRoot(const std::string& root) {
  return !root.empty() && platform::IsCleanText(root, ",\x7f");
}

// Creates one directory of the layout; prints what was done. False when it
// cannot be made (or a file of that name is in the way).
bool MakeOne(const fs::path& dir, std::string* err) {
  std::error_code ec;
  if (fs::is_directory(dir, ec)) {
    std::printf("exists   %s\n", dir.c_str());
    return true;
  }
  if (!fs::create_directories(dir, ec) || ec) {
    *err = dir.string() + ": " + (ec ? ec.message() : "not a directory");
    return false;
  }
  std::printf("created  %s\n", dir.c_str());
  return true;
}

int RunInit(const std::string& root) {
  if (!IsUsableRoot(root)) {
    std::fprintf(stderr,
                 "olbek init: UD_OLBEK cannot use a root that is empty or holds a "
                 "comma or a control character: %s\n",
                 root.c_str());
    return 1;
  }
  // UD_OLBEK appends "/OLBEK/..." to the root as written, so a trailing
  // separator is harmless but not needed.
  // The layout's directories, in the order a newcomer meets them.
  for (std::string_view part : kLayoutDirs) {
    std::string err;
    // Each is "/OLBEK/.../": below the root without its outer separators.
    if (!MakeOne(fs::path(root) / part.substr(1, part.size() - 2), &err)) {
      std::fprintf(stderr, "olbek init: cannot create %s\n", err.c_str());
      return 1;
    }
  }
  std::printf(
      "Next: the SDEF and NDEFs under %s/OLBEK/DEFS, the input data sets in\n"
      "%s/OLBEK/DATA/DINP; the manual UD_OLBEK(1) describes them.\n",
      root.c_str(), root.c_str());
  return 0;
}

}  // namespace

void AddInitCommand(CLI::App& app, Outcome& outcome) {
  CLI::App* cmd = app.add_subcommand("init", "Create the directories a run needs under ROOT");
  auto root = std::make_shared<std::string>();
  cmd->add_option("ROOT", *root, "the run's root directory (ROOT/OLBEK/...)")->required();
  cmd->callback([&outcome, root] { outcome.status = RunInit(*root); });
}

}  // namespace olbek::tools
