// Tests of MESSAGE: severity tags, the exit status PRC, the composed line,
// the routing to run log and console for each log switch, and the run log's
// time stamp.
#include <gtest/gtest.h>

#include <cstdio>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>

#include "driver/context.h"
#include "run_fixture.h"
#include "test_util.h"

namespace olbek {
namespace {

namespace fs = std::filesystem;

// A run context whose console is a temporary file, with a directory for its run log.
class MessageTest : public ::testing::Test {
 protected:
  void SetUp() override { Reset(); }
  // A fresh context; earlier console output and run log are gone.
  void Reset() {
    fs::remove(log());
    run_ = std::make_unique<olbek::testing::CapturedRun>();
    ctx_ = &run_->ctx();
  }
  std::string Console() { return run_->Logged(); }
  std::string log() const { return dir_ + "/UD_OLBEK_LOG_PLANT7.txt"; }

  std::unique_ptr<olbek::testing::CapturedRun> run_;
  Context* ctx_ = nullptr;
  olbek::testing::TempRoot tmp_;
  const std::string dir_ = tmp_.str();
};

TEST(SeverityTagTest, LevelsAndOtherValues) {
  const struct {
    int level;
    const char* tag;
  } cases[] = {{0, " I00"},  {4, " W04"}, {8, " E08"}, {12, " S12"},
               {16, " S12"}, {5, " S12"}, {1, " S12"}, {-1, " S12"}};
  for (const auto& c : cases) EXPECT_EQ(SeverityTag(c.level), c.tag) << c.level;
}

TEST_F(MessageTest, LineAndExitStatus) {
  ctx_->LOGSW = 0;
  MESSAGE(*ctx_, 0, MSGEOF, "/r/OLBEK/DATA/DINP/V1.txt", "MN5: ");
  EXPECT_EQ(ctx_->PRC, 0);
  MESSAGE(*ctx_, 16, MSGNOD, "", "");
  EXPECT_EQ(ctx_->PRC, 16);  // the level itself, not its tag's 12
  MESSAGE(*ctx_, 4, MSGDSDEF, "", "BFN: ");
  EXPECT_EQ(ctx_->PRC, 16);  // a lower level never lowers it
  MESSAGE(*ctx_, 5, MSGEND, "", "MN9: ");
  EXPECT_EQ(Console(),
            " I00MN5: Input end-of-file for: /r/OLBEK/DATA/DINP/V1.txt\n"
            " S12No input data processed\n"
            " W04BFN: DEMO1, the default, is used for SDEF filename\n"
            " S12MN9: UD_OLBEK program is ended\n");
  EXPECT_EQ(ctx_->MSGO, " S12MN9: UD_OLBEK program is ended\n");
}

TEST_F(MessageTest, RoutingByLogSwitch) {
  enum RunLog { kOpens, kNoDirectory, kNotNamed };
  const struct {
    int logsw;
    RunLog log;
    bool console;
    bool logged;
  } cases[] = {
      {0, kOpens, true, false},    {1, kOpens, false, true}, {1, kNoDirectory, true, false},
      {1, kNotNamed, true, false}, {2, kOpens, true, true},  {2, kNoDirectory, true, false},
  };
  const std::string line = " I00MN9: UD_OLBEK program is ended\n";
  // A record: the stamp "Y-M-D h:m:s:", one blank, then the message line.
  auto stamped = [&line](const std::string& record) {
    int y = 0, mo = 0, d = 0, h = 0, mi = 0, sec = 0, n = 0;
    if (std::sscanf(record.c_str(), "%d-%d-%d %d:%d:%d:%n", &y, &mo, &d, &h, &mi, &sec, &n) != 6)
      return false;
    return y >= 2000 && mo >= 1 && mo <= 12 && record.substr(n) == " " + line;
  };
  for (const auto& c : cases) {
    SCOPED_TRACE("LOGSW " + std::to_string(c.logsw) + " log " + std::to_string(c.log));
    Reset();
    ctx_->LOGSW = c.logsw;
    ctx_->CMLOGDS = c.log == kOpens         ? log()
                    : c.log == kNoDirectory ? dir_ + "/LOG/UD_OLBEK_LOG_PLANT7.txt"
                                            : "";
    MESSAGE(*ctx_, 0, MSGEND, "", "MN9: ");
    MESSAGE(*ctx_, 0, MSGEND, "", "MN9: ");
    EXPECT_EQ(Console(), c.console ? line + line : "");
    if (c.logged) {
      // Appended record by record, each with its time stamp.
      std::string log = olbek::testing::ReadFile(this->log());
      size_t half = log.find('\n') + 1;
      EXPECT_TRUE(stamped(log.substr(0, half))) << log;
      EXPECT_TRUE(stamped(log.substr(half))) << log;
    } else {
      EXPECT_FALSE(fs::exists(this->log()));
    }
    EXPECT_FALSE(fs::exists(dir_ + "/LOG"));
  }
}

TEST(TimeStampTest, NoLeadingZeros) {
  std::tm t{};
  t.tm_year = 2024 - 1900;
  t.tm_mon = 2;
  t.tm_mday = 7;
  t.tm_hour = 9;
  t.tm_min = 5;
  t.tm_sec = 1;
  EXPECT_EQ(FormatTimeStamp(t), "2024-3-7 9:5:1: ");
  t = std::tm{};
  t.tm_year = 1999 - 1900;
  t.tm_mon = 11;
  t.tm_mday = 31;
  t.tm_hour = 23;
  t.tm_min = 59;
  t.tm_sec = 59;
  EXPECT_EQ(FormatTimeStamp(t), "1999-12-31 23:59:59: ");
  t.tm_hour = 0;
  t.tm_min = 0;
  t.tm_sec = 0;
  EXPECT_EQ(FormatTimeStamp(t), "1999-12-31 0:0:0: ");
}

}  // namespace
}  // namespace olbek
