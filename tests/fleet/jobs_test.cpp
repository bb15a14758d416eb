// How olbek fleet run shares the machine out: the loop threads each system
// gets for the jobs run at once (GNU parallel's -j forms), and the batch
// script of a Slurm array, whose tasks must each take their own SDEF.
#include <gtest/gtest.h>

#include "fleet/fleet.h"
#include "fleet/fleet_util.h"

namespace olbek::fleet::testing {
namespace {

TEST(FleetJobs, TheCoresAreSharedOutAmongTheSystemsRunAtOnce) {
  struct Case {
    const char* jobs;
    int cores, threads;
  };
  for (const Case& c : std::vector<Case>{{"", 15, 1},      // one job per core
                                         {"0", 15, 1},     // as many as possible
                                         {"1", 15, 15},    // one at a time: every core
                                         {"4", 15, 3},     // rounded down
                                         {"16", 15, 1},    // never below 1
                                         {"50%", 16, 2},   // half the cores run
                                         {"+10", 15, 1},   // more jobs than cores
                                         {"-12", 15, 5},   // 3 jobs
                                         {"-20", 15, 15},  // at least one job
                                         {"1", 1, 1}}) {
    EXPECT_EQ(ThreadsPerSystem(c.jobs, c.cores), c.threads)
        << "-j '" << c.jobs << "' on " << c.cores << " cores";
  }
}

TEST(FleetJobs, GnuParallelsFormsOfMinusJAndNoOther) {
  struct Case {
    const char* jobs;
    bool ok;
    int at_once;
  };
  for (const Case& c : std::vector<Case>{{"", true, 15},
                                         {"0", true, 0},  // as many as there are systems
                                         {"4", true, 4},
                                         {"40", true, 40},
                                         {"50%", true, 7},
                                         {"1%", true, 1},  // never below 1
                                         {"+2", true, 17},
                                         {"-2", true, 13},
                                         {"-20", true, 1},
                                         {"x4", false, 0},
                                         {"4x", false, 0},
                                         {"+", false, 0},
                                         {"%", false, 0},
                                         {"-5%", false, 0},
                                         {"1.5", false, 0},
                                         {"99999999999", false, 0}}) {
    int at_once = -1;
    EXPECT_EQ(JobsAtOnce(c.jobs, 15, &at_once), c.ok) << "-j '" << c.jobs << "'";
    if (c.ok) {
      EXPECT_EQ(at_once, c.at_once) << "-j '" << c.jobs << "'";
    }
  }
}

// Array task i of the script runs the i-th SDEF, the root and program quoted
// for the shell, and prints the status line that olbek reads back.
TEST(FleetJobs, EachArrayTaskRunsItsOwnSdefAndPrintsItsStatus) {
  olbek::testing::TempRoot dir;
  RunOptions options;
  options.roots = {(dir / "it's a root").string()};
  options.program = (dir / "prog ram").string();
  options.mode = 40;
  olbek::testing::WriteFile(options.program, "#!/bin/sh\necho \"args:$*\"\nexit 3\n");
  fs::permissions(options.program, fs::perms::owner_all);
  const std::string script = (dir / "array.sh").string();
  olbek::testing::WriteFile(script, SlurmScript(options, {"P001", "P002", "P003"}));
  for (int task = 1; task <= 3; ++task) {
    e2e::RunResult r =
        e2e::RunShell("SLURM_ARRAY_TASK_ID=" + std::to_string(task) + " sh " + e2e::Quote(script),
                      (dir / "task").string());
    const std::string sdef = "P00" + std::to_string(task);
    EXPECT_EQ(r.out, "args:" + sdef + " 2 40 0 " + options.roots[0] +
                         "\nolbek fleet task: UD_OLBEK exit status 3\n")
        << "task " << task;
    Job job;
    std::map<std::string, Worst> worst;
    olbek::testing::WriteFile(dir / "out.txt", r.out);
    ASSERT_TRUE(ReadTaskOutput((dir / "out.txt").string(), sdef, &job, &worst));
    EXPECT_EQ(job.exit, 3);
    EXPECT_EQ(job.failed, "");
  }
  // A task ended before its status line (scancel) has no exit status.
  olbek::testing::WriteFile(dir / "out.txt", "P002\t W04MN6: No input data processed\n");
  Job job;
  std::map<std::string, Worst> worst;
  ASSERT_TRUE(ReadTaskOutput((dir / "out.txt").string(), "P002", &job, &worst));
  EXPECT_NE(job.failed, "");
  // A program the shell saw ended by a signal (128 + N) is not an exit status.
  olbek::testing::WriteFile(dir / "out.txt", "olbek fleet task: UD_OLBEK exit status 143\n");
  job = Job{};
  ASSERT_TRUE(ReadTaskOutput((dir / "out.txt").string(), "P002", &job, &worst));
  EXPECT_EQ(job.signal, 15);
  EXPECT_EQ(job.exit, 0);
  EXPECT_EQ(job.failed, "");
  EXPECT_FALSE(ReadTaskOutput((dir / "none.txt").string(), "P002", &job, &worst));
}

}  // namespace
}  // namespace olbek::fleet::testing
