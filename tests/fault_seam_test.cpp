// The file layer under failing system calls: each call the fault seam can
// fail gives its step and the system's reason, and a commit group stopped or
// failed at any call ends, once the next run has read its record, either
// whole or as if it never began, by whether its record was durable.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "platform/platform.h"
#include "test_util.h"

namespace olbek::platform {
namespace {

namespace fs = std::filesystem;
using olbek::testing::ReadFile;
using olbek::testing::WriteFile;

// Arms the seam for the life of the object; `failed` tells how many calls
// it made fail.
struct Armed {
  explicit Armed(const FaultSeam::Fault& f) { FaultSeam::Arm(f); }
  ~Armed() { Disarm(); }
  int Disarm() {
    if (!armed_) return failed_;
    armed_ = false;
    failed_ = FaultSeam::Disarm();
    return failed_;
  }
  bool armed_ = true;
  int failed_ = 0;
};

std::vector<std::string> Entries(const std::string& dir) {
  std::vector<std::string> names;
  for (const auto& e : fs::directory_iterator(dir)) names.push_back(e.path().filename());
  std::sort(names.begin(), names.end());
  return names;
}

// Each call of ReplaceFile made to fail once: the step and the system's
// reason in the message, the old file kept until the rename and the
// temporary file never left behind.
TEST(FaultSeamTest, EachFailedCallOfAReplaceGivesItsStepAndReason) {
  const struct {
    FaultSeam::Call call;
    int nth;
    int error;
    const char* step;  // the message up to the path
    bool replaced;     // the new content in place all the same
  } cases[] = {
      {FaultSeam::kOpen, 1, EACCES, "cannot create", false},
      {FaultSeam::kWrite, 1, ENOSPC, "cannot write", false},
      {FaultSeam::kFsync, 1, EIO, "cannot sync", false},
      {FaultSeam::kRename, 1, ENOSPC, "cannot rename over", false},
      {FaultSeam::kFsync, 2, EIO, "cannot sync directory", true},
      {FaultSeam::kOpen, 2, EMFILE, "cannot sync directory", true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.step) + ", call " + std::to_string(c.nth));
    olbek::testing::TempRoot tmp;
    const std::string path = tmp.str() + "/page.html";
    WriteFile(path, "old\n");
    std::string err;
    Armed seam({c.call, c.nth, c.error, 1, ""});
    EXPECT_FALSE(ReplaceFile(path, "new\n", &err));
    EXPECT_EQ(seam.Disarm(), 1);
    EXPECT_TRUE(err.starts_with(c.step)) << err;
    EXPECT_TRUE(err.ends_with(std::string(": ") + std::strerror(c.error))) << err;
    EXPECT_EQ(ReadFile(path), c.replaced ? "new\n" : "old\n");
    EXPECT_EQ(Entries(tmp.str()), std::vector<std::string>{"page.html"});
  }
}

// A fault limited to a path fails only calls on that file, named by path
// (open, rename) or by its descriptor (write, ftruncate); `times` fails the
// calls after the first as well.
TEST(FaultSeamTest, AFaultLimitedToAPathSparesOtherFiles) {
  olbek::testing::TempRoot tmp;
  const std::string out = tmp.str() + "/DOUT/out.csv", cpt = tmp.str() + "/CPT/a.cpt";
  WriteFile(out, "row 1\nrow 2\n");
  WriteFile(cpt, "");
  {
    Armed seam({FaultSeam::kWrite, 2, ENOSPC, FaultSeam::kForever, "/DOUT/"});
    OutputFile o, c;
    ASSERT_TRUE(o.OpenAppend(out));
    ASSERT_TRUE(c.OpenAppend(cpt));
    for (const char* row : {"row 3\n", "row 4\n", "row 5\n"}) {
      o.Write(row);
      c.Write(row);
      o.Flush();
      EXPECT_TRUE(c.Flush());
    }
    EXPECT_TRUE(o.failed());
    EXPECT_EQ(seam.Disarm(), 2);
  }
  EXPECT_EQ(ReadFile(out), "row 1\nrow 2\nrow 3\n");
  EXPECT_EQ(ReadFile(cpt), "row 3\nrow 4\nrow 5\n");
  {
    Armed seam({FaultSeam::kFtruncate, 1, EIO, 1, "out.csv"});
    OutputFile o;
    ASSERT_TRUE(o.OpenAppendLines(out, 6));
    EXPECT_TRUE(o.failed());
    EXPECT_EQ(seam.Disarm(), 1);
  }
  EXPECT_EQ(ReadFile(out), "row 1\nrow 2\nrow 3\n");
  Armed seam({FaultSeam::kOpen, 1, EACCES, FaultSeam::kForever, "/CPT/"});
  OutputFile o;
  EXPECT_TRUE(o.OpenAppend(out));
  EXPECT_FALSE(o.OpenAppend(cpt));
  EXPECT_EQ(errno, EACCES);
}

// A directory with the old state of a group's files, the group staging the
// new one (made durable as the parameter says), and the check of what a
// later run leaves.
class GroupTest : public ::testing::TestWithParam<CommitGroup::Durability> {
 protected:
  void SetUp() override {
    WriteFile(dir_ + "A.cpt", "old a\n");
    WriteFile(dir_ + "B.cpt", "old b\n");
    WriteFile(dir_ + "out.csv", "row 1\nrow 2\n");
  }
  // Stages new A and B and the cut of the output back to its first row; the
  // output, open as `rows`, is covered.
  void Stage(CommitGroup& group, OutputFile& rows) {
    group.SetPlace(dir_, "S.commit");
    group.SetDurability(GetParam(), dir_);
    ASSERT_TRUE(rows.OpenAppend(dir_ + "out.csv"));
    group.Cover(rows);
    for (const char* name : {"A.cpt", "B.cpt"}) {
      AtomicFile f;
      ASSERT_TRUE(f.Begin(dir_ + name, "tag"));
      f.Write(std::string("new ") + static_cast<char>(name[0] - 'A' + 'a') + "\n");
      ASSERT_TRUE(group.Add(f));
    }
    group.Cut(dir_ + "out.csv", 6);
  }
  // What the next run does before reading any checkpoint: a whole record is
  // completed, then the record and every staged file go. Returns whether a
  // whole record was found.
  bool NextRun() {
    CommitRecord rec;
    bool whole = ReadCommitRecord(dir_ + "S.commit", &rec);
    std::string err;
    if (whole) {
      EXPECT_TRUE(ApplyCommitRecord(dir_, "tag", dir_, rec, &err)) << err;
    }
    fs::remove(dir_ + "S.commit");
    RemoveStagedFiles(dir_, "tag");
    return whole;
  }
  // The group whole (new A and B, the output cut) or not at all.
  void ExpectGroup(bool whole) {
    EXPECT_EQ(ReadFile(dir_ + "A.cpt"), whole ? "new a\n" : "old a\n");
    EXPECT_EQ(ReadFile(dir_ + "B.cpt"), whole ? "new b\n" : "old b\n");
    EXPECT_EQ(ReadFile(dir_ + "out.csv"), whole ? "row 1\n" : "row 1\nrow 2\n");
    EXPECT_EQ(Entries(dir_), (std::vector<std::string>{"A.cpt", "B.cpt", "out.csv"}));
  }

  olbek::testing::TempRoot tmp_;
  const std::string dir_ = tmp_.str() + "/";
};

// Every call of a commit made to fail in turn: a failure before the record
// is durable leaves no record and the old files; one after it (a rename, the
// cut, the directory's sync) keeps the record, which the next run reads as
// whole and completes. How many calls of each kind come before the record
// is durable and how many after tells the order: per file, every staged
// file, the covered output and their directory are synced before the
// record, and the record before anything is renamed.
TEST_P(GroupTest, AFailureAtAnyCallEndsWholeOrNotAtAllByItsRecord) {
  const bool per_file = GetParam() == CommitGroup::Durability::kFiles;
  const struct {
    FaultSeam::Call call;
    int before, after;  // calls before the record is durable, and after
  } cases[] = {
      // The directory and the record; per file the staged files opened again
      // too. After: the output opened to be cut.
      {FaultSeam::kOpen, per_file ? 4 : 2, 1},
      {FaultSeam::kWrite, 1, 0},
      {FaultSeam::kSyncfs, per_file ? 0 : 1, 0},
      // Per file: A, B, the output and the record; after: the cut output.
      {FaultSeam::kFdatasync, per_file ? 4 : 0, per_file ? 1 : 0},
      {FaultSeam::kRename, 0, 2},
      {FaultSeam::kFtruncate, 0, 1},
      // Per file the directory naming the staged files, then naming the
      // record; after: the renames' directory.
      {FaultSeam::kFsync, per_file ? 2 : 0, 1},
  };
  for (const auto& c : cases) {
    int before = 0, after = 0;
    for (int nth = 1;; ++nth) {
      SCOPED_TRACE("call kind " + std::to_string(c.call) + ", call " + std::to_string(nth));
      SetUp();
      CommitGroup group;
      OutputFile rows;
      Stage(group, rows);
      std::string err;
      bool recorded = false;
      Armed seam({c.call, nth, ENOSPC, 1, ""});
      bool ok = group.Commit(4, &err, &recorded);
      if (seam.Disarm() == 0) {
        EXPECT_TRUE(ok) << err;
        NextRun();
        ExpectGroup(true);
        break;
      }
      ++(recorded ? after : before);
      EXPECT_FALSE(ok);
      EXPECT_TRUE(err.ends_with(std::strerror(ENOSPC))) << err;
      EXPECT_EQ(fs::exists(dir_ + "S.commit"), recorded) << "the record after: " << err;
      EXPECT_EQ(NextRun(), recorded) << "the record is read as whole only when it was durable";
      ExpectGroup(recorded);
      if (HasFailure()) return;
    }
    SCOPED_TRACE("call kind " + std::to_string(c.call));
    EXPECT_EQ(before, c.before) << "calls failed before the record was durable";
    EXPECT_EQ(after, c.after) << "calls failed after the record was durable";
  }
}

// Commit ended at each of its points in a child process (as a crash would):
// what the child leaves, handed to the record's reader and the roll forward,
// ends whole exactly when the record had been reached.
TEST_P(GroupTest, AStopAtAnyPointEndsWholeOrNotAtAllByItsRecord) {
  static int countdown;
  static int recorded;
  int stops = 0;
  for (int k = 0;; ++k) {
    SCOPED_TRACE("stopped at point " + std::to_string(k));
    SetUp();
    std::fflush(nullptr);
    pid_t pid = fork();
    if (pid == 0) {
      countdown = k;
      recorded = 0;
      CommitGroup::fault_point = [](CommitGroup::FaultPoint point) {
        if (point == CommitGroup::kRecorded) recorded = 1;
        if (countdown-- == 0) _exit(100 + recorded);
      };
      CommitGroup group;
      OutputFile rows;
      Stage(group, rows);
      std::string err;
      bool was_recorded = false;
      _exit(group.Commit(4, &err, &was_recorded) ? 0 : 1);
    }
    int raw = 0;
    ASSERT_EQ(waitpid(pid, &raw, 0), pid);
    ASSERT_TRUE(WIFEXITED(raw));
    int status = WEXITSTATUS(raw);
    if (status < 100) {
      EXPECT_EQ(status, 0);
      NextRun();
      ExpectGroup(true);
      break;
    }
    ++stops;
    bool reached = status == 101;
    EXPECT_EQ(NextRun(), reached);
    ExpectGroup(reached);
    if (HasFailure()) return;
  }
  // Before the record, at it, after each of two renames, the cut, the sync.
  EXPECT_EQ(stops, 6);
}

INSTANTIATE_TEST_SUITE_P(Durability, GroupTest,
                         ::testing::Values(CommitGroup::Durability::kFileSystem,
                                           CommitGroup::Durability::kFiles),
                         [](const auto& info) {
                           return info.param == CommitGroup::Durability::kFiles ? "PerFile"
                                                                                : "FileSystem";
                         });

}  // namespace
}  // namespace olbek::platform
