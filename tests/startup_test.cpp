// Tests of start-up and the argument check: switch conversion and clamping
// with their character windows, build and run mode, the directory names
// under the root, the slots' defaults, and the arguments that are refused.
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "driver/driver.h"
#include "test_util.h"

namespace olbek::driver {
namespace {

std::unique_ptr<Context> Start(std::string_view sdef, std::string_view log, std::string_view mode,
                               std::string_view build, std::string_view root = "/r/runs") {
  auto ctx = std::make_unique<Context>();
  StartUp(*ctx, Args{sdef, log, mode, build, root});
  return ctx;
}

TEST(StartUpTest, LogSwitchFromFirstFiveCharacters) {
  const struct {
    const char* arg;
    int log;
    int logsw;
  } cases[] = {{"2", 2, 2},
               {"0", 0, 0},
               {"1", 1, 1},
               {"7", 7, 1},
               {"-1", -1, 1},
               {"x", 0, 0},
               {"000001", 0, 0},
               {"00002", 2, 2},
               {" 2", 2, 2},
               {"2x", 2, 2},
               {"99999999999", 99999, 1}};
  for (const auto& c : cases) {
    auto ctx = Start("PLANT7", c.arg, "0", "1");
    EXPECT_EQ(ctx->LOG, c.log) << c.arg;
    EXPECT_EQ(ctx->LOGSW, c.logsw) << c.arg;
    EXPECT_EQ(ctx->CLOG, std::string(c.arg).substr(0, 5));
  }
}

TEST(StartUpTest, ModeClampedAndCopiedToFclose) {
  const struct {
    const char* arg;
    int mode;
  } cases[] = {
      {"10001", 10001},           {"10002", 0}, {"-5", 0}, {"abc", 0}, {"5", 5}, {"0", 0}, {"1", 1},
      {"4294967301", 0},             // would wrap to 5 without saturation
      {"0000000000000000005", 5},    // 19 characters: all read
      {"00000000000000000005", 0}};  // the 20th is beyond the window
  for (const auto& c : cases) {
    auto ctx = Start("PLANT7", "1", c.arg, "1");
    EXPECT_EQ(ctx->MODE, c.mode) << c.arg;
    EXPECT_EQ(ctx->FCLOSE, c.mode) << c.arg;
  }
}

// A LOG, MODE or BUILD outside its values is named at level 4, in the order
// of the arguments and as given, and still acts as before.
TEST(StartUpTest, SwitchesOutsideTheirValuesAreNamed) {
  const struct {
    const char *log, *mode, *build;
    std::vector<std::string> named;
    int mode_taken;
  } cases[] = {
      {"0", "0", "0", {}, 0},
      {"2", "10001", "1", {}, 10001},
      {"1", "0000000000000000005", "0", {}, 5},
      {"x", "5", "1", {"x"}, 5},
      {"0", "abc", "1", {"abc"}, 0},
      {"0", "20000", "1", {"20000"}, 0},
      {"0", "10002", "1", {"10002"}, 0},
      {"0", "-5", "1", {"-5"}, 0},
      {"0", "+5", "1", {"+5"}, 5},
      {"0", " 5", "1", {" 5"}, 5},
      {"0", "00000000000000000005", "1", {"00000000000000000005"}, 0},
      {"0", "5", "2", {"2"}, 5},
      {"0", "5", "01", {"01"}, 5},
      {"0", "5", "", {""}, 5},
      {"7", "abc", "x", {"7", "abc", "x"}, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string("log [") + c.log + "] mode [" + c.mode + "] build [" + c.build + "]");
    auto ctx = std::make_unique<Context>();
    ctx->console = std::tmpfile();
    StartUp(*ctx, Args{"PLANT7", c.log, c.mode, c.build, "/r/runs"});
    std::string console = olbek::testing::ReadAll(ctx->console);
    std::fclose(ctx->console);
    std::string expected;
    for (const std::string& arg : c.named) expected += " W04ARG: Invalid argument: " + arg + "\n";
    EXPECT_EQ(console, expected);
    EXPECT_EQ(ctx->PRC, c.named.empty() ? 0 : 4);
    EXPECT_EQ(ctx->MODE, c.mode_taken);
  }
}

TEST(StartUpTest, BuildSwitchSelectsModeAndHeaders) {
  const struct {
    const char* arg;
    int build;
    bool build_mode;
  } cases[] = {{"1", 1, true},  {"01", 1, true}, {" +1", 1, true},     {"2", 2, false},
               {"0", 0, false}, {"x", 0, false}, {"000001", 0, false}, {"-1", -1, false}};
  for (const auto& c : cases) {
    auto ctx = Start("PLANT7", "1", "0", c.arg);
    EXPECT_EQ(ctx->BUILD, c.build) << c.arg;
    EXPECT_EQ(ctx->BUILDSW, c.build_mode ? 1 : 0) << c.arg;
    // All 25 entries, the unused last one included.
    for (int i = 0; i < MAXNDS; ++i) {
      EXPECT_EQ(ctx->nodes[i].headerDue, c.build_mode) << c.arg << " slot " << i;
    }
  }
}

TEST(StartUpTest, DirectoryNamesAndWorkingDefaults) {
  auto ctx = Start("PLANT7", "1", "5", "1", "/r/runs");
  const Context& c = *ctx;
  EXPECT_EQ(c.root, "/r/runs");
  EXPECT_EQ(c.SDEFLIB, "/r/runs/OLBEK/DEFS/SDEF/");
  EXPECT_EQ(c.INNDLIB, "/r/runs/OLBEK/DEFS/NDEF/");
  EXPECT_EQ(c.DINPLIB, "/r/runs/OLBEK/DATA/DINP/");
  EXPECT_EQ(c.DOUTLIB, "/r/runs/OLBEK/DATA/DOUT/");
  EXPECT_EQ(c.CPTLIB, "/r/runs/OLBEK/DATA/CPT/");
  EXPECT_EQ(c.MLOGDS, "/r/runs/OLBEK/DATA/LOG/UD_OLBEK_LOG_");
  EXPECT_EQ(c.NDPWDS, "/r/runs/OLBEK/DATA/CPT/ND_");

  EXPECT_EQ(c.pw.SDEFNAM, "PLANT7");
  EXPECT_EQ(c.pw.SDEFLIB, c.SDEFLIB);
  EXPECT_EQ(c.pw.CPTLIB, c.CPTLIB);
  EXPECT_EQ(c.pw.SDEFDS, c.SDEFLIB);
  EXPECT_EQ(c.pw.SDEFCPT, c.CPTLIB);
  EXPECT_EQ(c.pw.MLOGDS, c.MLOGDS);
  EXPECT_EQ(c.pw.INNDDS, c.INNDLIB);
  EXPECT_EQ(c.pw.NDPWDS, c.NDPWDS);
  EXPECT_EQ(c.pw.NDNUMID, "0");
  EXPECT_EQ(c.pw.NDPW, "ND_");
  EXPECT_EQ(c.pw.PSTATE, NEW);
  EXPECT_EQ(c.pw.ENDDEF, -9);
  EXPECT_EQ(c.dw.SDEFNAM, "DEMO1");
  EXPECT_EQ(c.dw.INDS, c.DINPLIB);
  EXPECT_EQ(c.dw.OUTDS, c.DOUTLIB);
  EXPECT_EQ(c.dw.NDDWDS, c.NDPWDS);
  EXPECT_EQ(c.dw.NDAWDS, c.NDPWDS);
  EXPECT_EQ(c.dw.INFILE, "UNIT01_1");
  EXPECT_EQ(c.dw.INTYPE, ".txt");
  EXPECT_EQ(c.dw.OUTTYPE, ".csv");
  EXPECT_EQ(c.dw.ENDDW, -9);

  EXPECT_EQ(c.CSDEFNAM, "PLANT7");
  EXPECT_EQ(c.RC, 0);
  EXPECT_EQ(c.SNN, 0);
  EXPECT_EQ(c.CNN, 1);
  EXPECT_EQ(c.PRC, 0);
  EXPECT_EQ(c.CMLOGDS, "");  // start-up names no run log yet
}

// The slots are filled before argument 1 is taken over, so they keep DEMO1;
// only the working PW carries the command-line name on.
TEST(StartUpTest, SlotsKeepDemo1) {
  auto ctx = Start("PLANT7", "1", "0", "1", "/r");
  for (int i = 0; i < kUsableSlots; ++i) {
    SCOPED_TRACE("slot " + std::to_string(i));
    const PW& pw = ctx->nodes[i].pw;
    const DW& dw = ctx->nodes[i].dw;
    EXPECT_EQ(pw.SDEFNAM, "DEMO1");
    EXPECT_EQ(pw.SDEFDS, "/r/OLBEK/DEFS/SDEF/");
    EXPECT_EQ(pw.NDPWDS, "/r/OLBEK/DATA/CPT/ND_");
    EXPECT_EQ(dw.SDEFNAM, "DEMO1");
    EXPECT_EQ(dw.INDS, "/r/OLBEK/DATA/DINP/");
    EXPECT_EQ(ctx->nodes[i].aw.PLSTAT, 0);
    EXPECT_EQ(ctx->nodes[i].aw.FDNM, 0);  // API, not the build defaults
  }
  // The 25th entry is never given defaults.
  EXPECT_EQ(ctx->nodes[kUsableSlots].pw.SDEFDS, "");
  EXPECT_EQ(ctx->pw.SDEFNAM, "PLANT7");
}

// A refused argument logs ARG at level 12 and the end message; the run log
// is not named yet, so both reach the console whatever the log switch says,
// and nothing is created under the root.
TEST(CheckArgumentsTest, RefusesNamesThatCannotBeFileNames) {
  const olbek::testing::TempRoot tmp;
  const std::string root = tmp.str();
  const std::string long_name(128, 'N');
  const struct {
    std::string sdef;
    std::string root;
    bool ok;
    std::string shown;  // the argument the message names
  } cases[] = {
      {"PLANT7", root, true, ""},
      {"/home/j.doe/PLANT7.txt", root, true, ""},
      {"", root, true, ""},
      {std::string(127, 'N'), root, true, ""},
      {long_name, root, false, long_name},
      {"PL,ANT7", root, false, "PL,ANT7"},
      {"dir,x/PLANT7", root, true, ""},      // the comma goes with the directory part
      {"PLANT\x01", root, false, "PLANT?"},  // shown without the control byte
      {"PLANT7", root + ",x", false, root + ",x"},
      {"PLANT7", root + "\tx", false, root + "\tx"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE("sdef [" + c.sdef + "] root [" + c.root + "]");
    auto ctx = Start(c.sdef, "1", "0", "1", c.root);
    ctx->console = std::tmpfile();
    EXPECT_EQ(CheckArguments(*ctx), c.ok);
    std::string console = olbek::testing::ReadAll(ctx->console);
    std::fclose(ctx->console);
    if (c.ok) {
      EXPECT_EQ(console, "");
      EXPECT_EQ(ctx->PRC, 0);
    } else {
      EXPECT_EQ(console,
                " S12ARG: Invalid argument: " + c.shown + "\n I00ARG: UD_OLBEK program is ended\n");
      EXPECT_EQ(ctx->PRC, 12);
    }
  }
  EXPECT_TRUE(std::filesystem::is_empty(root));
}

// The loop's worker threads follow the work a run can have: one per 4,096
// pairs it can hand at most (a node's pair limit, or one pair per two bytes
// of input left), never more than THREADS or the nodes that will step.
TEST(WorkerThreadsTest, FollowTheRunsWorkUpToThreadsAndNodes) {
  olbek::testing::TempRoot tmp;
  const std::string input = tmp.str() + "/in.txt";
  olbek::testing::WriteFile(input, std::string(100000, '1'));  // 50,001 pairs at most
  const struct {
    const char* what;
    int nodes, stepping;  // nodes in the table, of them PAUSED with an open input
    int mode, fclose;     // the run's mode, each node's pair limit
    int64_t position;     // each stepping node's INPSN
    int threads;          // THREADS
    int expected;
  } cases[] = {
      {"24 nodes of 1,000 pairs", 24, 24, 1000, 1000, 0, 15, 6},
      {"4,094 pairs fit one thread", 2, 2, 2047, 2047, 0, 15, 1},
      {"4,096 pairs take two", 2, 2, 2048, 2048, 0, 15, 2},
      {"no pair limit: by the input left", 24, 24, 0, 1000, 0, 15, 15},
      {"no pair limit, one node", 1, 1, 0, 0, 0, 15, 1},
      {"input read to its end", 24, 24, 0, 0, 100000, 15, 1},
      {"no more than THREADS", 24, 24, 0, 0, 0, 4, 4},
      {"a limit of 10,001 pairs, 3 nodes stepping", 24, 3, 10001, 10001, 0, 15, 3},
      {"nothing steps", 24, 0, 1000, 1000, 0, 15, 1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    auto ctx = Start("PLANT7", "1", std::to_string(c.mode), "0");
    ctx->SNN = c.nodes;
    ctx->THREADS = c.threads;
    for (int i = 0; i < c.nodes; ++i) {
      Node& node = ctx->nodes[i];
      node.dw.STATUS = i < c.stepping ? PAUSED : EOD;
      node.dw.FCLOSE = c.fclose;
      node.dw.INDS = input;
      node.dw.INPSN = c.position;
      ASSERT_TRUE(node.FIID.Open(input));
    }
    EXPECT_EQ(WorkerThreads(*ctx), c.expected);
  }
}

}  // namespace
}  // namespace olbek::driver
