// A page `olbek report` writes over an existing one: a write the system
// refuses (a file size limit) and a kill at any moment while the new page is
// being written leave the old page whole or the new one complete, never a
// cut or empty page.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>

#include <chrono>
#include <filesystem>
#include <thread>

#include "e2e/e2e_util.h"

namespace olbek::e2e {
namespace {

// The names in `dir` and the size and change time of `page`: anything the
// writer does in the page's directory changes it.
std::string DirectoryState(const fs::path& dir, const fs::path& page) {
  std::string state;
  for (const auto& e : fs::directory_iterator(dir)) state += e.path().filename().string() + "\n";
  struct stat st {};
  if (::stat(page.c_str(), &st) == 0) {
    state += std::to_string(st.st_size) + " " + std::to_string(st.st_ctim.tv_nsec);
  }
  return state;
}

class ReplacedPage : public ::testing::Test {
 protected:
  void SetUp() override {
    // Every page of the test made at one time, so that two writes of it are equal.
    setenv("SOURCE_DATE_EPOCH", "1700000000", 1);
    CopyTree(fs::path(OLBEK_SOURCE_DIR) / "examples/demo/root", root_);
    RunResult built = RunProgram({"DEMO", "0", "0", "1", root_.string()}, root_.string());
    ASSERT_EQ(built.status, 0) << built.out << built.err;
    fs::create_directories(pages_);
    // The page a clean run writes, kept outside the pages' directory.
    RunResult r = RunShell(Quote(OLBEK_TOOL) + " report " + Quote(root_.string()) + " DEMO -o " +
                               Quote((scratch_ / "new.html").string()),
                           (scratch_ / "ref").string());
    ASSERT_EQ(r.status, 0) << r.err;
    new_page_ = ReadFile(scratch_ / "new.html");
    ASSERT_NE(new_page_.find("</html>"), std::string::npos);
    // A large old page, so that its replacement takes a while to write.
    for (int i = 0; i < 200000; ++i) old_page_ += "<!-- the old page, line -->\n";
  }

  TempRoot scratch_;
  fs::path root_ = scratch_ / "root";
  fs::path pages_ = scratch_ / "pages";
  fs::path page_ = pages_ / "page.html";
  std::string new_page_, old_page_;
};

TEST_F(ReplacedPage, RefusedWriteLeavesTheOldPageAndSaysWhy) {
  WriteFile(page_, old_page_);
  // 1 KiB at most per file, and the size signal ignored, so that write() fails with EFBIG.
  RunResult r =
      RunShell("cd " + Quote(pages_.string()) + " && trap '' XFSZ && ulimit -f 1 && " +
                   Quote(OLBEK_TOOL) + " report " + Quote(root_.string()) + " DEMO -o page.html",
               (scratch_ / "cmd").string());
  EXPECT_EQ(r.status, 1) << r.err;
  EXPECT_NE(r.err.find("File too large"), std::string::npos) << r.err;
  EXPECT_NE(r.err.find("page.html"), std::string::npos) << r.err;
  EXPECT_TRUE(ReadFile(page_) == old_page_) << "the old page was changed";
  size_t entries = 0;
  for ([[maybe_unused]] const auto& e : fs::directory_iterator(pages_)) ++entries;
  EXPECT_EQ(entries, 1u) << "a temporary file was left beside the page";
}

// Each round kills the writer at the first change it makes in the page's
// directory, then later and later; the page must always be old or new whole.
TEST_F(ReplacedPage, KillWhileWritingLeavesTheOldPageOrTheNewOne) {
  int killed = 0;
  for (int round = 0; round < 12; ++round) {
    WriteFile(page_, old_page_);
    const std::string before = DirectoryState(pages_, page_);
    pid_t pid = SpawnCommand(OLBEK_TOOL, {"report", root_.string(), "DEMO", "-o", page_.string()},
                             "/dev/null", "/dev/null");
    ASSERT_GT(pid, 0);
    int raw = 0;
    bool ended = false;
    while (!ended && DirectoryState(pages_, page_) == before) {
      ended = waitpid(pid, &raw, WNOHANG) == pid;
    }
    if (!ended) {
      std::this_thread::sleep_for(std::chrono::microseconds(150 * round));
      ::kill(pid, SIGKILL);
      raw = WaitProgram(pid);
    }
    killed += WIFSIGNALED(raw);
    std::string page = ReadFile(page_);
    if (page != old_page_ && page != new_page_) {
      ADD_FAILURE() << "round " << round << ": the page is neither the old one nor the new one ("
                    << page.size() << " bytes of " << new_page_.size() << ", "
                    << (WIFSIGNALED(raw) ? "killed" : "ended") << ")";
    }
    for (const auto& e : fs::directory_iterator(pages_)) {
      if (e.path() != page_) fs::remove(e.path());  // a killed writer's temporary file
    }
  }
  EXPECT_GE(killed, 3) << "too few kills landed while the page was written";
}

}  // namespace
}  // namespace olbek::e2e
