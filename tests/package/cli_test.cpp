// End-to-end tests of olbek's command line: a table of command lines with
// the exit status (0 done, 1 failed, 2 wrong usage) and the message each
// must give, and --version and --help on every subcommand that `--help`
// lists, so that subcommands added later are held to the same rules.
#include <gtest/gtest.h>

#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "e2e/e2e_util.h"

namespace {

using olbek::e2e::RunResult;
using olbek::e2e::RunShell;
using olbek::testing::ReadFile;
using olbek::testing::TempRoot;

RunResult Tool(const std::vector<std::string>& args, const TempRoot& scratch) {
  return RunShell(olbek::e2e::CommandLine(OLBEK_TOOL, args), (scratch / "tool").string());
}

std::string Join(const std::vector<std::string>& words, const char* sep) {
  std::string joined;
  for (const std::string& w : words) {
    if (!joined.empty()) joined.append(sep);
    joined.append(w);
  }
  return joined;
}

// The subcommands a --help page lists under "Subcommands:", in its order.
std::vector<std::string> ListedSubcommands(const std::string& help) {
  std::vector<std::string> names;
  std::istringstream in(help);
  bool listing = false;
  for (std::string line; std::getline(in, line);) {
    if (line == "Subcommands:") {
      listing = true;
    } else if (listing && line.starts_with("  ") && line[2] != ' ') {
      names.push_back(line.substr(2, line.find(' ', 2) - 2));
    } else if (listing && !line.starts_with("  ")) {
      listing = false;
    }
  }
  return names;
}

// Every subcommand path below `path` ({} is olbek itself), found through the
// --help pages, the path itself first.
void CollectCommands(const std::vector<std::string>& path, const TempRoot& scratch,
                     std::vector<std::vector<std::string>>* all) {
  all->push_back(path);
  std::vector<std::string> args = path;
  args.push_back("--help");
  RunResult help = Tool(args, scratch);
  for (const std::string& name : ListedSubcommands(help.out)) {
    std::vector<std::string> sub = path;
    sub.push_back(name);
    CollectCommands(sub, scratch, all);
  }
}

struct Case {
  std::vector<std::string> args;
  int status;
  std::string err;  // a line standard error must hold ("" none)
  const char* why;
};

TEST(OlbekCommandLine, ExitStatusAndMessageOfEachKindOfCommandLine) {
  TempRoot scratch, base;
  const std::string root = (base / "plant").string();
  const std::vector<Case> cases = {
      {{}, 2, "olbek: a subcommand is required", "no subcommand"},
      {{"bogus"}, 2, "olbek: unknown subcommand: bogus", "unknown subcommand"},
      {{"--bogus"}, 2, "olbek: unknown option: --bogus", "unknown option before any subcommand"},
      {{"fleet"}, 2, "olbek fleet: a subcommand is required", "group without its subcommand"},
      {{"fleet", "bogus", root},
       2,
       "olbek fleet: unknown subcommand: bogus",
       "unknown subcommand of a group"},
      {{"hi", "nope"}, 2, "olbek hi: unknown subcommand: nope", "unknown subcommand of hi"},
      {{"init"}, 2, "olbek init: ROOT is required", "missing positional, upper case name"},
      {{"fleet", "split", root},
       2,
       "olbek fleet split: TABLE is required",
       "second positional missing"},
      {{"fleet", "run"}, 2, "olbek fleet run: ROOT is required", "fleet run's positional"},
      {{"init", root, "extra"},
       2,
       "olbek init: The following argument was not expected: extra",
       "one positional too many"},
      {{"fleet", "run", "--mode", "20000", root},
       2,
       "olbek fleet run: --mode: Value 20000 not in range 0 to 10001",
       "value out of range"},
      {{"init", "--bogus", root}, 2, "", "unknown option of a leaf"},
      {{"init", base.str() + "/a,b"},
       1,
       "olbek init: UD_OLBEK cannot use a root that is empty or holds a comma or a control "
       "character: " +
           base.str() + "/a,b",
       "parsed, then failed"},
      {{"hi", "fit", (base / "missing.csv").string(), "-o", (base / "m.txt").string()},
       1,
       "",
       "a table that cannot be read"},
      {{"init", root}, 0, "", "done"},
  };
  for (const Case& c : cases) {
    RunResult r = Tool(c.args, scratch);
    std::string line = "olbek " + Join(c.args, " ") + " (" + c.why + ")";
    EXPECT_EQ(r.status, c.status) << line << "\nstderr: " << r.err;
    if (!c.err.empty()) {
      EXPECT_NE(("\n" + r.err).find("\n" + c.err + "\n"), std::string::npos)
          << line << "\nstderr: " << r.err;
    }
    if (c.status == 2) {
      // Wrong usage names the help of the subcommand it reached, and prints
      // nothing on standard output.
      EXPECT_TRUE(r.err.ends_with(" --help' for more information.\n")) << line << "\n" << r.err;
      EXPECT_EQ(r.out, "") << line;
    }
  }
}

TEST(OlbekCommandLine, UsageErrorsOfAGroupListItsSubcommands) {
  TempRoot scratch;
  for (const std::vector<std::string>& group :
       std::vector<std::vector<std::string>>{{}, {"fleet"}, {"hi"}}) {
    std::vector<std::string> help_args = group;
    help_args.push_back("--help");
    std::string listed = Join(ListedSubcommands(Tool(help_args, scratch).out), ", ");
    ASSERT_NE(listed, "") << "olbek " << Join(help_args, " ") << " lists no subcommand";
    for (const char* wrong : {"bogus", ""}) {
      std::vector<std::string> args = group;
      if (*wrong != '\0') args.push_back(wrong);
      RunResult r = Tool(args, scratch);
      EXPECT_EQ(r.status, 2) << "olbek " << Join(args, " ");
      EXPECT_NE(r.err.find("\nsubcommands: " + listed + "\n"), std::string::npos)
          << "olbek " << Join(args, " ") << "\n"
          << r.err;
    }
  }
}

TEST(OlbekCommandLine, EverySubcommandHasVersionAndExitStatusInItsHelp) {
  TempRoot scratch;
  std::vector<std::vector<std::string>> commands;
  CollectCommands({}, scratch, &commands);
  // olbek, its subcommands, and the two of hi and of fleet: ten at the least.
  ASSERT_GE(commands.size(), 10u);
  for (const std::vector<std::string>& path : commands) {
    std::vector<std::string> args = path;
    args.push_back("--version");
    RunResult version = Tool(args, scratch);
    EXPECT_EQ(version.status, 0) << "olbek " << Join(args, " ") << "\n" << version.err;
    EXPECT_EQ(version.out, std::string("olbek ") + OLBEK_VERSION + "\n") << Join(args, " ");
    args.back() = "--help";
    RunResult help = Tool(args, scratch);
    EXPECT_EQ(help.status, 0) << "olbek " << Join(args, " ");
    EXPECT_NE(help.out.find("\nExit status: "), std::string::npos)
        << "olbek " << Join(args, " ") << "\n"
        << help.out;
    EXPECT_NE(help.out.find("2 wrong usage."), std::string::npos)
        << "olbek " << Join(args, " ") << "\n"
        << help.out;
  }
}

// The manual lists every subcommand that runs something (a leaf of the
// tree --help shows) in its synopsis and describes it under SUBCOMMANDS, in
// a line of .B, .BI or .BR that begins with its name.
TEST(OlbekCommandLine, EverySubcommandIsInTheManual) {
  TempRoot scratch;
  std::vector<std::vector<std::string>> commands;
  CollectCommands({}, scratch, &commands);
  const std::string page = ReadFile(std::string(OLBEK_SOURCE_DIR) + "/docs/man/olbek.1");
  auto Section = [&page](const char* name) {
    size_t begin = page.find(std::string("\n.SH ") + name + "\n");
    size_t end = begin == std::string::npos ? begin : page.find("\n.SH ", begin + 1);
    return begin == std::string::npos ? std::string() : page.substr(begin, end - begin);
  };
  const std::string synopsis = Section("SYNOPSIS"), entries = Section("SUBCOMMANDS");
  ASSERT_FALSE(synopsis.empty() || entries.empty()) << "olbek.1 lacks SYNOPSIS or SUBCOMMANDS";
  for (size_t i = 0; i < commands.size(); ++i) {
    bool leaf = i + 1 == commands.size() || commands[i + 1].size() <= commands[i].size();
    if (!leaf || commands[i].empty()) continue;
    std::string path = Join(commands[i], " ");
    EXPECT_TRUE(std::regex_search(synopsis, std::regex("\n\\.B[IR]? \"?olbek " + path + "[ \"\n]")))
        << "olbek.1's SYNOPSIS has no '.B olbek " << path << "' line";
    EXPECT_TRUE(std::regex_search(entries, std::regex("\n\\.B[IR]? \"?" + path + "[ \"\n]")))
        << "olbek.1's SUBCOMMANDS has no '.BI \"" << path << " ...' entry";
  }
}

}  // namespace
