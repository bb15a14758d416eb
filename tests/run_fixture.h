// The shared fixture of the unit tests: a run context as start-up leaves it,
// with its console captured in a temporary file so that a test reads back
// exactly what was logged.
#pragma once

#include <cstdio>
#include <memory>
#include <string>

#include "driver/context.h"
#include "driver/driver.h"
#include "test_util.h"

namespace olbek::testing {

class CapturedRun {
 public:
  /// Start-up for `args` (SDEF LOG MODE BUILD ROOT), messages to the console only.
  explicit CapturedRun(const driver::Args& args = {"DEMO1", "0", "0", "1", "/r"})
      : ctx_(std::make_unique<Context>()) {
    driver::StartUp(*ctx_, args);
    ctx_->console = console_ = std::tmpfile();
  }
  ~CapturedRun() { std::fclose(console_); }
  CapturedRun(const CapturedRun&) = delete;
  CapturedRun& operator=(const CapturedRun&) = delete;

  Context& operator*() { return *ctx_; }
  Context* operator->() { return ctx_.get(); }
  Context& ctx() { return *ctx_; }

  /// Everything logged to the console so far.
  std::string Logged() { return ReadAll(console_); }
  /// What was logged since the last call; the console starts afresh.
  std::string Console() {
    std::string text = ReadAll(console_);
    std::fclose(console_);
    ctx_->console = console_ = std::tmpfile();
    return text;
  }

 private:
  std::unique_ptr<Context> ctx_;
  std::FILE* console_ = nullptr;
};

}  // namespace olbek::testing
