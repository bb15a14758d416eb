// olbek init: creates the directory layout a run of UD_OLBEK needs under a
// root, and says which parts were there already. UD_OLBEK itself creates no
// directory: without DATA/CPT a run cannot start, without DATA/DOUT its
// nodes fail, and without DATA/LOG the run log is lost.
#include <cstdio>
#include <filesystem>
#include <memory>
#include <string>
#include <system_error>

#include "olbek/commands.h"

namespace olbek::tools {

namespace {

namespace fs = std::filesystem;

// Below ROOT, in the order a newcomer meets them: definitions, then data.
constexpr const char* kLayout[] = {
    "OLBEK/DEFS/SDEF", "OLBEK/DEFS/NDEF", "OLBEK/DATA/DINP",
    "OLBEK/DATA/DOUT", "OLBEK/DATA/CPT",  "OLBEK/DATA/LOG",
};

// UD_OLBEK refuses a root that holds a comma or a control byte (its
// checkpoint lines are comma-separated).
bool IsUsableRoot(const std::string& root) {
  if (root.empty()) return false;
  for (unsigned char c : root) {
    if (c == ',' || c < 0x20 || c == 0x7f) return false;
  }
  return true;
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
  fs::path base(root);
  for (const char* part : kLayout) {
    std::string err;
    if (!MakeOne(base / part, &err)) {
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
