// The program's entry: help and version, the argument count, then start-up,
// loading and the processing loop of one run.
#include <sched.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <thread>

#include "driver/driver.h"

namespace olbek::driver {

namespace {

constexpr std::string_view kUsage =
    "Usage: UD_OLBEK SDEF LOG MODE BUILD ROOT\n"
    "Estimates the remaining useful life of up to 24 nodes of a system definition.\n"
    "  SDEF   the run's system definition: its name, without directory or extension\n"
    "         (an empty name selects DEMO1)\n"
    "  LOG    log switch: 0 messages to the console only, 1 to the run log only\n"
    "         (the console when the run log cannot be opened), 2 to both;\n"
    "         any other value acts as 1\n"
    "  MODE   pairs each node may hand to the engine in one run before it is paused\n"
    "         and checkpointed (1 to 10001); 0 sets no limit\n"
    "  BUILD  1 rebuilds every workspace from the definitions and starts every node\n"
    "         afresh; any other value continues from the checkpoints\n"
    "  ROOT   the directory under which all files of the run lie (ROOT/OLBEK/...),\n"
    "         given without a trailing separator\n"
    "Messages go to standard output with LOG 0 or 2, to the run log with 1 or 2.\n"
    "OLBEK_THREADS: threads the nodes run on (default one per core).\n"
    "OLBEK_COMMIT_SYNC: files syncs each file a commit covers, fs the whole file system\n"
    "(default fs).\n"
    "Exit status: the highest message level of the run (0, 4, 8 or 12); a normal run\n"
    "that found nothing new exits 4.\n";

}  // namespace

int LoopThreads(const char* setting) {
  // A setting that is not a positive number leaves the default.
  if (setting != nullptr && platform::ToInt(setting) > 0) return platform::ToInt(setting);
  // The cores this process may run on (taskset, a container's limit), not
  // all the machine has.
  cpu_set_t cpus;
  if (sched_getaffinity(0, sizeof cpus, &cpus) == 0) return std::max(1, CPU_COUNT(&cpus));
  return static_cast<int>(std::max(1u, std::thread::hardware_concurrency()));
}

platform::CommitGroup::Durability CommitDurability(const char* setting) {
  using Durability = platform::CommitGroup::Durability;
  if (setting != nullptr && std::strcmp(setting, "files") == 0) return Durability::kFiles;
  return Durability::kFileSystem;
}

int Main(int argc, const char* const* argv, std::FILE* out, std::FILE* err) {
  if (argc == 2 && (std::strcmp(argv[1], "-h") == 0 || std::strcmp(argv[1], "--help") == 0)) {
    std::fwrite(kUsage.data(), 1, kUsage.size(), out);
    return 0;
  }
  if (argc == 2 && std::strcmp(argv[1], "--version") == 0) {
    std::fprintf(out, "UD_OLBEK %s\n", OLBEK_VERSION);
    return 0;
  }
  if (argc != 6) {
    std::fwrite(kUsage.data(), 1, kUsage.size(), err);
    return kSevere;
  }
  // The node table holds 24 nodes' records and open files: too large for the stack.
  auto ctx = std::make_unique<Context>();
  ctx->console = out;
  StartUp(*ctx, Args{argv[1], argv[2], argv[3], argv[4], argv[5]});
  ctx->THREADS = LoopThreads(std::getenv("OLBEK_THREADS"));
  ctx->system_files.group.SetDurability(CommitDurability(std::getenv("OLBEK_COMMIT_SYNC")),
                                        ctx->DOUTLIB);
  if (!CheckArguments(*ctx)) {
    std::fflush(out);
    return ctx->PRC;
  }
  int startup_result = LoadNodes(*ctx);
  int status = ProcessLoop(*ctx, startup_result);
  std::fflush(out);
  return status;
}

}  // namespace olbek::driver
