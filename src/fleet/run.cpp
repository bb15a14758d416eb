// olbek fleet run: UD_OLBEK once per SDEF of one or more roots, started by
// olbek itself on this machine, or by GNU parallel over ssh (its joblog gives
// each system's exit status and the tagged console lines each system's most
// severe message), or as one Slurm array job, each task's output holding its
// console and exit status.
#include <fcntl.h>
#include <sched.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <condition_variable>
#include <cstring>
#include <ctime>
#include <deque>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <thread>

#include "core/core.h"
#include "fleet/fleet.h"
#include "platform/platform.h"
#include "rootwrite/rootwrite.h"

extern char** environ;

namespace olbek::fleet {

namespace fs = std::filesystem;

namespace {

// UD_OLBEK's log switch for every job: the run log and the console, whose
// lines GNU parallel hands back tagged with the SDEF.
constexpr const char* kLogBoth = "2";
// The line an array task prints after UD_OLBEK, with its exit status.
constexpr std::string_view kTaskStatus = "olbek fleet task: UD_OLBEK exit status ";

bool IsDirectory(const std::string& path) {
  std::error_code ec;
  return fs::is_directory(path, ec);
}

// The root as every job gets it: absolute, so that cron, another working
// directory or another host all name the same checkpoints.
std::string AbsoluteRoot(const std::string& root) {
  std::error_code ec;
  std::string abs = fs::absolute(root, ec).lexically_normal().string();
  if (ec) return root;
  while (abs.size() > 1 && abs.back() == '/') abs.pop_back();
  return abs;
}

// Runs `fn(i)` for i in [0, n) on a few threads; the systems are independent.
template <typename Fn>
void ForEach(size_t n, Fn fn) {
  size_t threads = std::clamp<size_t>(std::thread::hardware_concurrency(), 1, 16);
  threads = std::min(threads, n);
  std::atomic<size_t> next{0};
  std::vector<std::thread> pool;
  for (size_t t = 0; t < threads; ++t) {
    pool.emplace_back([&] {
      for (size_t i; (i = next++) < n;) fn(i);
    });
  }
  for (std::thread& t : pool) t.join();
}

int LevelOf(std::string_view line) {
  if (line.size() < 4 || line[0] != ' ') return -1;
  std::string_view sev = line.substr(1, 3);
  if (sev == "I00") return 0;
  if (sev == "W04") return 4;
  if (sev == "E08") return 8;
  if (sev == "S12") return 12;
  return -1;
}

// Keeps in `w` the first message of the highest level of one system's
// console line (untagged).
void NoteLine(std::string_view line, Worst* w) {
  int level = LevelOf(line);
  if (level > w->level) *w = Worst{level, std::string(line.substr(1))};
}

// Adds one system's most severe message, as its lines noted one by one
// with NoteConsoleLine would have.
void MergeWorst(const std::string& sdef, Worst&& w, std::map<std::string, Worst>* worst) {
  if (w.level < 0) return;
  Worst& into = (*worst)[sdef];
  if (w.level > into.level) into = std::move(w);
}

// Starts `argv` with its standard input from /dev/null and its standard
// output into a pipe whose reading end is returned in `out`.
pid_t Spawn(const std::vector<std::string>& argv_text, const std::vector<std::string>& env_text,
            int* out, std::string* err) {
  int fds[2];
  if (::pipe2(fds, O_CLOEXEC) != 0) {
    *err = std::string("cannot make a pipe: ") + std::strerror(errno);
    return -1;
  }
  std::vector<char*> argv;
  for (const std::string& a : argv_text) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);
  std::vector<char*> env;
  for (const std::string& e : env_text) env.push_back(const_cast<char*>(e.c_str()));
  env.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_adddup2(&actions, fds[1], 1);
  pid_t pid = -1;
  int rc = posix_spawnp(&pid, argv[0], &actions, nullptr, argv.data(), env.data());
  posix_spawn_file_actions_destroy(&actions);
  ::close(fds[1]);
  if (rc != 0) {
    ::close(fds[0]);
    *err = "cannot run " + argv_text[0] + ": " + std::strerror(rc) +
           (rc == ENOENT && argv_text[0] == "parallel"
                ? " (GNU parallel: scripts/setup.sh or apt-get install parallel)"
                : "");
    return -1;
  }
  *out = fds[0];
  return pid;
}

std::string ReadText(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

// The raw status of a process that has ended, as waitpid gives it.
int WaitRaw(pid_t pid) {
  int raw = 0;
  while (::waitpid(pid, &raw, 0) < 0 && errno == EINTR) {
  }
  return raw;
}

int Wait(pid_t pid) {
  int raw = WaitRaw(pid);
  return WIFEXITED(raw) ? WEXITSTATUS(raw) : 128 + (WIFSIGNALED(raw) ? WTERMSIG(raw) : 0);
}

// Reads the systems' states after their jobs on a few threads while the
// other jobs still run, so that counting rows hides behind the run.
class StateReader {
 public:
  explicit StateReader(std::vector<SystemLine>* lines) : lines_(lines) {
    done_.assign(lines->size(), false);
    size_t threads = std::clamp<size_t>(std::thread::hardware_concurrency() / 4, 1, 4);
    for (size_t t = 0; t < threads; ++t) pool_.emplace_back([this] { Work(); });
  }
  // System i's job has ended.
  void Add(size_t i) {
    std::lock_guard<std::mutex> hold(mu_);
    if (done_[i]) return;
    done_[i] = true;
    queue_.push_back(i);
    cv_.notify_one();
  }
  ~StateReader() { Close(); }
  // Waits for the queued systems, then reads those whose end was not seen.
  void Finish() {
    Close();
    std::vector<size_t> rest;
    for (size_t i = 0; i < done_.size(); ++i) {
      if (!done_[i]) rest.push_back(i);
    }
    ForEach(rest.size(), [&](size_t k) { Read(rest[k]); });
  }

 private:
  void Close() {
    {
      std::lock_guard<std::mutex> hold(mu_);
      closed_ = true;
      cv_.notify_all();
    }
    for (std::thread& t : pool_) t.join();
    pool_.clear();
  }
  void Read(size_t i) {
    SystemLine& line = (*lines_)[i];
    line.after = ReadSystemState(line.root, line.sdef);
  }
  void Work() {
    for (;;) {
      size_t i;
      {
        std::unique_lock<std::mutex> hold(mu_);
        cv_.wait(hold, [this] { return closed_ || !queue_.empty(); });
        if (queue_.empty()) return;
        i = queue_.front();
        queue_.pop_front();
      }
      Read(i);
    }
  }

  std::vector<SystemLine>* lines_;
  std::vector<bool> done_;
  std::deque<size_t> queue_;
  bool closed_ = false;
  std::mutex mu_;
  std::condition_variable cv_;
  std::vector<std::thread> pool_;
};

// Reads the tagged console lines of the jobs as GNU parallel passes them on;
// a job's lines come whole once it has ended, the end message last.
void ReadConsole(int fd, const std::map<std::string, size_t>& index,
                 std::map<std::string, Worst>* worst, StateReader* states) {
  constexpr std::string_view kEnd = "UD_OLBEK program is ended";
  auto note = [&](std::string_view line) {
    NoteConsoleLine(line, worst);
    size_t tab = line.find('\t');
    if (tab == std::string_view::npos || !line.ends_with(kEnd)) return;
    auto it = index.find(std::string(line.substr(0, tab)));
    if (it != index.end()) states->Add(it->second);
  };
  std::string pending;
  char buf[65536];
  for (ssize_t n; (n = ::read(fd, buf, sizeof buf)) != 0;) {
    if (n < 0) {
      if (errno == EINTR) continue;
      break;
    }
    pending.append(buf, static_cast<size_t>(n));
    size_t start = 0;
    for (size_t end; (end = pending.find('\n', start)) != std::string::npos; start = end + 1) {
      note(std::string_view(pending).substr(start, end - start));
    }
    pending.erase(0, start);
  }
  if (!pending.empty()) note(pending);
  ::close(fd);
}

// The cores this process may run on.
int Cores() {
  cpu_set_t cpus;
  if (sched_getaffinity(0, sizeof cpus, &cpus) == 0) return std::max(1, CPU_COUNT(&cpus));
  return static_cast<int>(std::max(1u, std::thread::hardware_concurrency()));
}

// The environment of the jobs: this one's, and on this machine, unless the
// user set it, OLBEK_THREADS sharing the cores out among the systems run at
// once (each would otherwise start a thread per core). Remote hosts and
// Slurm's tasks keep their own default.
std::vector<std::string> JobEnvironment(const RunOptions& options) {
  std::vector<std::string> env;
  for (char** e = environ; *e != nullptr; ++e) env.emplace_back(*e);
  if (std::getenv("OLBEK_THREADS") == nullptr && options.sshlogin.empty() && !options.slurm) {
    env.push_back("OLBEK_THREADS=" + std::to_string(ThreadsPerSystem(options.jobs, Cores())));
  }
  return env;
}

// The UD_OLBEK the jobs run: the one given, else DefaultProgram.
std::string ProgramOf(const RunOptions& options) {
  return options.program.empty() ? DefaultProgram() : options.program;
}

// A word for the shell, in single quotes.
std::string ShellQuote(std::string_view word) {
  std::string quoted = "'";
  for (char c : word) quoted += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return quoted + "'";
}

// Reads `fd` to its end and closes it.
std::string ReadAll(int fd) {
  std::string text;
  char buf[4096];
  for (ssize_t n; (n = ::read(fd, buf, sizeof buf)) != 0;) {
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) break;
    text.append(buf, static_cast<size_t>(n));
  }
  ::close(fd);
  return text;
}

// What a fleet run's jobs left: each system's job and most severe message,
// and the file that records the run for the summary's heading.
struct Ran {
  std::map<std::string, Job> jobs;
  std::map<std::string, Worst> worst;
  std::string kept;  // the record's path
  std::string kind;  // what the record is, for the heading
};

// Runs the systems through GNU parallel; the states are read as each ends.
bool RunByParallel(const RunOptions& options, const std::vector<std::string>& sdefs,
                   std::time_t start, std::vector<SystemLine>* lines, Ran* ran, std::string* err) {
  const std::string& root = lines->front().root;
  // Each fleet run writes and keeps its own joblog, named by its start, so
  // that two at once never mix theirs and nights can be told apart; the one
  // that ends last also leaves a copy under the common name.
  ran->kept = RunJoblogPath(root, start, ::getpid());
  ran->kind = "GNU parallel's joblog";
  std::vector<std::string> argv = ParallelCommand(options, sdefs, ran->kept);
  std::map<std::string, size_t> index;
  for (size_t i = 0; i < sdefs.size(); ++i) index[sdefs[i]] = i;
  int console = -1;
  pid_t pid = Spawn(argv, JobEnvironment(options), &console, err);
  if (pid < 0) return false;
  StateReader states(lines);
  ReadConsole(console, index, &ran->worst, &states);
  int parallel_status = Wait(pid);
  states.Finish();
  if (!ReadJoblog(ran->kept, sdefs, &ran->jobs, err)) {
    *err += " (GNU parallel ended with status " + std::to_string(parallel_status) + ")";
    return false;
  }
  std::string copy_err;
  if (!platform::ReplaceFile(JoblogPath(root), ReadText(ran->kept), &copy_err)) {
    std::fprintf(stderr, "olbek fleet run: %s\n", copy_err.c_str());
  }
  return true;
}

// Runs the systems as one Slurm array job and waits for it; each task's
// output, kept in the log directory, gives its console lines and status.
bool RunBySlurm(const RunOptions& options, const std::vector<std::string>& sdefs, std::time_t start,
                std::vector<SystemLine>* lines, Ran* ran, std::string* err) {
  const std::string& root = lines->front().root;
  std::string base = RunJoblogPath(root, start, ::getpid());
  base.replace(base.rfind("FLEET_JOBLOG_"), 13, "FLEET_SLURM_");
  base.resize(base.size() - LOGTYPE.size());
  const std::string script = base + ".sh";
  ran->kept = base + "_%a" + std::string(LOGTYPE);
  ran->kind = "Slurm's task outputs";
  if (!platform::ReplaceFile(script, SlurmScript(options, sdefs), err)) return false;
  int submitted = -1;
  pid_t pid = Spawn(SbatchCommand(options, sdefs.size(), script, ran->kept),
                    JobEnvironment(options), &submitted, err);
  if (pid < 0) return false;
  ReadAll(submitted);  // the job's id (--parsable)
  int sbatch_status = Wait(pid);
  size_t outputs = 0;
  for (size_t i = 0; i < sdefs.size(); ++i) {
    std::string path = base + "_" + std::to_string(i + 1) + std::string(LOGTYPE);
    if (ReadTaskOutput(path, sdefs[i], &ran->jobs[sdefs[i]], &ran->worst)) ++outputs;
  }
  // sbatch ends with the highest status of the tasks; without any task
  // output the array did not run at all.
  if (outputs == 0 && sbatch_status != 0) {
    *err = "sbatch ended with status " + std::to_string(sbatch_status) + " and no task ran";
    return false;
  }
  ForEach(lines->size(), [&](size_t i) { (*lines)[i].after = ReadSystemState(root, sdefs[i]); });
  return true;
}

// Seconds since the epoch, as GNU parallel's joblog has them.
double Now() {
  timespec ts{};
  ::clock_gettime(CLOCK_REALTIME, &ts);
  return static_cast<double>(ts.tv_sec) + static_cast<double>(ts.tv_nsec) * 1e-9;
}

// A word of a joblog's command, quoted for the shell only when it must be.
std::string CommandWord(std::string_view word) {
  bool plain = !word.empty() && word.find_first_not_of(
                                    "abcdefghijklmnopqrstuvwxyz"
                                    "ABCDEFGHIJKLMNOPQRSTUVWXYZ"
                                    "0123456789_-./:=+,@%") == word.npos;
  return plain ? std::string(word) : ShellQuote(word);
}

// The systems run on this machine, `at_once` UD_OLBEK processes at a time,
// each started here: GNU parallel's start of a job costs about 10 ms, as
// much as a whole run of a small system, and would cap a fleet at about 100
// systems a second. Every root gets a joblog of its systems in GNU
// parallel's form, and each system's state is read as soon as it has ended.
class HereRun {
 public:
  HereRun(const RunOptions& options, std::vector<SystemLine>* lines, Ran* ran)
      : options_(options), lines_(lines), ran_(ran), env_(JobEnvironment(options)) {
    program_ = ProgramOf(options);
    joblog_.resize(lines->size());
    received_.resize(lines->size());
    order_ = TakeRootsInTurn(*lines);
  }
  // Runs every system; false when a root's joblog cannot be written.
  bool Run(int at_once, std::time_t start, std::string* err) {
    {
      StateReader states(lines_);
      const size_t n = lines_->size();
      size_t lanes = at_once == 0 ? n : std::min(n, static_cast<size_t>(at_once));
      std::vector<std::thread> pool;
      for (size_t t = 0; t < lanes; ++t) pool.emplace_back([&] { Lane(&states); });
      for (std::thread& t : pool) t.join();
      states.Finish();
    }
    if (options_.bar) std::fputc('\n', stderr);
    return WriteJoblogs(start, err);
  }

 private:
  // The systems in the order they start: the roots in turn, first system of
  // each, then the second, ..., so that the jobs at once share a root's
  // directories with as few others as the roots allow.
  static std::vector<size_t> TakeRootsInTurn(const std::vector<SystemLine>& lines) {
    std::map<std::string, std::vector<size_t>> by_root;
    std::vector<const std::vector<size_t>*> roots;
    for (size_t i = 0; i < lines.size(); ++i) {
      std::vector<size_t>& of = by_root[lines[i].root];
      if (of.empty()) roots.push_back(&of);
      of.push_back(i);
    }
    std::vector<size_t> order;
    for (size_t k = 0; order.size() < lines.size(); ++k) {
      for (const std::vector<size_t>* of : roots) {
        if (k < of->size()) order.push_back((*of)[k]);
      }
    }
    return order;
  }
  void Lane(StateReader* states) {
    for (size_t k; (k = next_++) < order_.size();) {
      RunOne(order_[k]);
      states->Add(order_[k]);
    }
  }
  // One system's UD_OLBEK: started, its console read to the end, waited for.
  void RunOne(size_t i) {
    const SystemLine& line = (*lines_)[i];
    std::vector<std::string> argv = {
        program_, line.sdef, kLogBoth, std::to_string(options_.mode), options_.build ? "1" : "0",
        line.root};
    JoblogLine& logged = joblog_[i];
    for (const std::string& word : argv) {
      logged.command += (logged.command.empty() ? "" : " ") + CommandWord(word);
    }
    Job job;
    job.ran = true;
    std::string console, spawn_err;
    logged.start = Now();
    int fd = -1;
    pid_t pid = Spawn(argv, env_, &fd, &spawn_err);
    if (pid < 0) {
      job.failed = spawn_err;
    } else {
      console = ReadAll(fd);
      int raw = WaitRaw(pid);
      job.exit = WIFEXITED(raw) ? WEXITSTATUS(raw) : 0;
      job.signal = WIFSIGNALED(raw) ? WTERMSIG(raw) : 0;
    }
    logged.runtime = job.seconds = Now() - logged.start;
    logged.exit = pid < 0 ? 127 : job.exit;  // as a shell says of a program it cannot run
    logged.signal = job.signal;
    received_[i] = console.size();
    Worst worst;
    for (size_t from = 0, end; from < console.size(); from = end + 1) {
      end = std::min(console.find('\n', from), console.size());
      NoteLine(std::string_view(console).substr(from, end - from), &worst);
    }
    std::lock_guard<std::mutex> hold(mu_);
    MergeWorst(line.sdef, std::move(worst), &ran_->worst);
    ran_->jobs[line.sdef] = job;
    if (options_.bar) {
      std::fprintf(stderr, "\rolbek fleet run: %zu of %zu systems", ++ended_, lines_->size());
    }
  }
  // Each root's joblog (sequence numbers in the root's own order) and its
  // copy under the common name, the last fleet run's.
  bool WriteJoblogs(std::time_t start, std::string* err) {
    std::map<std::string, std::string> texts;
    std::map<std::string, long> jobs;
    for (size_t i = 0; i < lines_->size(); ++i) {
      std::string& text = texts[(*lines_)[i].root];
      if (text.empty()) {
        text = "Seq\tHost\tStarttime\tJobRuntime\tSend\tReceive\tExitval\tSignal\tCommand\n";
      }
      joblog_[i].seq = ++jobs[(*lines_)[i].root];
      text += FormatJoblogLine(joblog_[i], received_[i]);
    }
    for (const auto& [root, text] : texts) {
      if (!platform::ReplaceFile(RunJoblogPath(root, start, ::getpid()), text, err)) return false;
      std::string copy_err;
      if (!platform::ReplaceFile(JoblogPath(root), text, &copy_err)) {
        std::fprintf(stderr, "olbek fleet run: %s\n", copy_err.c_str());
      }
    }
    ran_->kept = RunJoblogPath(lines_->front().root, start, ::getpid());
    ran_->kind = "joblog";
    return true;
  }

  const RunOptions& options_;
  std::vector<SystemLine>* lines_;
  Ran* ran_;
  const std::vector<std::string> env_;
  std::string program_;
  std::vector<size_t> order_;
  std::atomic<size_t> next_{0};
  std::vector<JoblogLine> joblog_;
  std::vector<size_t> received_;
  size_t ended_ = 0;
  std::mutex mu_;
};

}  // namespace

bool JobsAtOnce(const std::string& jobs, int cores, int* at_once) {
  *at_once = cores;
  if (jobs.empty()) return true;
  const bool percent = jobs.back() == '%', sign = jobs[0] == '+' || jobs[0] == '-';
  const std::string digits = jobs.substr(sign, jobs.size() - sign - percent);
  if (digits.empty() || digits.size() > 6 ||
      digits.find_first_not_of("0123456789") != digits.npos) {
    return false;
  }
  const int n = std::atoi(digits.c_str());
  if (percent && sign) return false;
  if (percent) {
    *at_once = std::max(1, cores * n / 100);
  } else if (jobs[0] == '+') {
    *at_once = cores + n;
  } else if (jobs[0] == '-') {
    *at_once = std::max(1, cores - n);
  } else {
    *at_once = n;
  }
  return true;
}

int ThreadsPerSystem(const std::string& jobs, int cores) {
  int at_once = cores;
  if (!JobsAtOnce(jobs, cores, &at_once) || at_once == 0) at_once = cores;
  return std::max(1, cores / at_once);
}

std::string SlurmScript(const RunOptions& options, const std::vector<std::string>& sdefs) {
  std::string text =
      "#!/bin/sh\n"
      "# olbek fleet run: array task i runs UD_OLBEK on the i-th SDEF, then prints\n"
      "# its exit status, which olbek reads back from the task's output.\n"
      "set --";
  for (const std::string& sdef : sdefs) text += " " + ShellQuote(sdef);
  text += "\nshift $((SLURM_ARRAY_TASK_ID - 1))\n";
  text += ShellQuote(ProgramOf(options));
  text += " \"$1\" " + std::string(kLogBoth) + " " + std::to_string(options.mode) + " " +
          (options.build ? "1" : "0") + " " + ShellQuote(AbsoluteRoot(options.roots.front())) +
          "\n";
  text += "echo \"" + std::string(kTaskStatus) + "$?\"\n";
  return text;
}

std::vector<std::string> SbatchCommand(const RunOptions& options, size_t systems,
                                       const std::string& script, const std::string& output) {
  std::string array = "--array=1-" + std::to_string(systems);
  if (options.max_parallel > 0) array += "%" + std::to_string(options.max_parallel);
  std::vector<std::string> argv = {options.sbatch,           "--wait", "--parsable",
                                   "--job-name=olbek-fleet", array,    "--output=" + output};
  if (!options.partition.empty()) argv.push_back("--partition=" + options.partition);
  argv.push_back(script);
  return argv;
}

bool ReadTaskOutput(const std::string& path, const std::string& sdef, Job* job,
                    std::map<std::string, Worst>* worst) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return false;
  job->ran = true;
  job->failed = "no exit status in its Slurm output (cancelled, or ended by Slurm)";
  Worst w;
  for (std::string line; std::getline(in, line);) {
    if (line.starts_with(kTaskStatus)) {
      // The shell gives 128 + N for a program ended by signal N (a cancelled
      // task whose shell outlived its UD_OLBEK); the program's own codes are lower.
      int status = std::atoi(line.c_str() + kTaskStatus.size());
      job->exit = status > 128 ? 0 : status;
      job->signal = status > 128 ? status - 128 : 0;
      job->failed.clear();
      continue;
    }
    NoteLine(line, &w);
  }
  MergeWorst(sdef, std::move(w), worst);
  return true;
}

std::string DefaultProgram() {
  std::error_code ec;
  fs::path self = fs::read_symlink("/proc/self/exe", ec);
  if (!ec) {
    fs::path beside = self.parent_path() / "UD_OLBEK";
    if (::access(beside.c_str(), X_OK) == 0) return beside.string();
  }
  return "UD_OLBEK";
}

bool ListSdefs(const std::string& root, std::vector<std::string>* sdefs, std::string* err) {
  sdefs->clear();
  std::string dir = root + std::string(kSdefDir);
  std::error_code ec;
  for (const fs::directory_entry& e : fs::directory_iterator(dir, ec)) {
    std::string file = e.path().filename().string();
    if (file.size() <= LOGTYPE.size() || !file.ends_with(LOGTYPE)) continue;
    std::string name = file.substr(0, file.size() - LOGTYPE.size());
    // A name the program would clean into another one is not a system of its own.
    if (rootwrite::IsDefName(name)) sdefs->push_back(name);
  }
  if (ec) {
    *err = "cannot list " + dir + ": " + ec.message();
    return false;
  }
  std::sort(sdefs->begin(), sdefs->end());
  return true;
}

std::string JoblogPath(const std::string& root) {
  return root + std::string(kLogDir) + "FLEET_JOBLOG.txt";
}

std::string RunJoblogPath(const std::string& root, std::time_t start, long pid) {
  std::tm local{};
  ::localtime_r(&start, &local);
  char stamp[32];
  std::strftime(stamp, sizeof stamp, "%Y%m%dT%H%M%S", &local);
  return root + std::string(kLogDir) + "FLEET_JOBLOG_" + stamp + "_" + std::to_string(pid) + ".txt";
}

std::vector<std::string> ParallelCommand(const RunOptions& options,
                                         const std::vector<std::string>& sdefs,
                                         const std::string& joblog) {
  // --halt never: a failing system must not stop or hide the others.
  std::vector<std::string> argv = {options.parallel, "--will-cite", "--halt", "never",
                                   "--tag",          "--joblog",    joblog};
  if (!options.jobs.empty()) argv.insert(argv.end(), {"-j", options.jobs});
  if (!options.sshlogin.empty()) argv.insert(argv.end(), {"--sshlogin", options.sshlogin});
  if (options.bar) argv.push_back("--bar");
  // -q quotes the command's words, so that paths with blanks survive the shell.
  argv.insert(argv.end(), {"-q", ProgramOf(options), "{}", kLogBoth, std::to_string(options.mode),
                           options.build ? "1" : "0", AbsoluteRoot(options.roots.front()), ":::"});
  argv.insert(argv.end(), sdefs.begin(), sdefs.end());
  return argv;
}

bool ReadJoblogLines(const std::string& path, std::vector<JoblogLine>* lines) {
  lines->clear();
  std::ifstream in(path, std::ios::binary);
  if (!in) return false;
  // Seq Host Starttime JobRuntime Send Receive Exitval Signal Command
  std::string line;
  std::getline(in, line);
  while (std::getline(in, line)) {
    std::string f[8];
    std::string_view rest = line;
    int fields = 0;
    for (; fields < 8; ++fields) {
      size_t tab = rest.find('\t');
      if (tab == std::string_view::npos) break;
      f[fields] = rest.substr(0, tab);
      rest.remove_prefix(tab + 1);
    }
    if (fields < 8) continue;
    JoblogLine job;
    job.seq = std::strtol(f[0].c_str(), nullptr, 10);
    job.start = std::strtod(f[2].c_str(), nullptr);
    job.runtime = std::strtod(f[3].c_str(), nullptr);
    job.exit = static_cast<int>(std::strtol(f[6].c_str(), nullptr, 10));
    job.signal = static_cast<int>(std::strtol(f[7].c_str(), nullptr, 10));
    job.command = rest;
    lines->push_back(std::move(job));
  }
  return true;
}

std::string FormatJoblogLine(const JoblogLine& line, size_t received) {
  char text[128];
  std::snprintf(text, sizeof text, "%ld\t:\t%.3f\t%10.3f\t0\t%zu\t%d\t%d\t", line.seq, line.start,
                line.runtime, received, line.exit, line.signal);
  return text + line.command + "\n";
}

bool ReadJoblog(const std::string& path, const std::vector<std::string>& sdefs,
                std::map<std::string, Job>* jobs, std::string* err) {
  std::vector<JoblogLine> lines;
  if (!ReadJoblogLines(path, &lines)) {
    *err = "GNU parallel left no joblog " + path;
    return false;
  }
  for (const JoblogLine& line : lines) {
    if (line.seq < 1 || static_cast<size_t>(line.seq) > sdefs.size()) continue;
    Job& job = (*jobs)[sdefs[static_cast<size_t>(line.seq - 1)]];
    job.ran = true;
    job.seconds = line.runtime;
    job.exit = line.exit;
    job.signal = line.signal;
  }
  return true;
}

void NoteConsoleLine(std::string_view tagged, std::map<std::string, Worst>* worst) {
  size_t tab = tagged.find('\t');
  if (tab == std::string_view::npos) return;
  Worst w;
  NoteLine(tagged.substr(tab + 1), &w);
  MergeWorst(std::string(tagged.substr(0, tab)), std::move(w), worst);
}

namespace {

// The systems of every root, each line with its absolute root; false with
// the reason when a root has none or two roots name the same SDEF.
bool ListSystems(const std::vector<std::string>& roots, std::vector<SystemLine>* lines,
                 std::string* err) {
  std::map<std::string, std::string> seen;
  for (const std::string& given : roots) {
    const std::string root = AbsoluteRoot(given);
    if (!IsDirectory(root + std::string(kSdefDir)) || !IsDirectory(root + std::string(kLogDir))) {
      *err = "no root at " + given + " (olbek init, or olbek fleet split, makes one)";
      return false;
    }
    std::vector<std::string> sdefs;
    if (!ListSdefs(root, &sdefs, err)) return false;
    if (sdefs.empty()) {
      *err = "no SDEF under " + root + std::string(kSdefDir) + " (olbek fleet split writes them)";
      return false;
    }
    for (const std::string& sdef : sdefs) {
      auto [at, fresh] = seen.emplace(sdef, root);
      if (!fresh) {
        *err = "SDEF " + sdef + " is under both " + at->second + " and " + root +
               " (one fleet run tells its systems apart by name)";
        return false;
      }
      lines->push_back(SystemLine{root, sdef, 0, "", {}, {}});
    }
  }
  return true;
}

}  // namespace

int RunFleet(const RunOptions& options, std::FILE* out, std::string* err) {
  constexpr int kCannotRun = 12;
  const bool here = options.sshlogin.empty() && !options.slurm;
  if (options.roots.empty() || (options.roots.size() > 1 && !here)) {
    *err = options.roots.empty() ? "no root given"
                                 : "several roots are run on this machine only (not with "
                                   "--sshlogin or --slurm)";
    return kCannotRun;
  }
  int at_once = 0;
  if (!JobsAtOnce(options.jobs, Cores(), &at_once)) {
    *err = "-j " + options.jobs + ": expected N, N%, +N or -N";
    return kCannotRun;
  }
  std::vector<SystemLine> lines;
  if (!ListSystems(options.roots, &lines, err)) return kCannotRun;
  std::vector<std::string> sdefs;
  for (const SystemLine& l : lines) sdefs.push_back(l.sdef);
  // A build run empties every output, so only a continuing run counts rows before.
  if (!options.build) {
    ForEach(lines.size(),
            [&](size_t i) { lines[i].before = ReadSystemState(lines[i].root, sdefs[i]); });
  }

  const std::time_t start = std::time(nullptr);
  Ran ran;
  bool ok = false;
  if (options.slurm) {
    ok = RunBySlurm(options, sdefs, start, &lines, &ran, err);
  } else if (!here) {
    ok = RunByParallel(options, sdefs, start, &lines, &ran, err);
  } else {
    ok = HereRun(options, &lines, &ran).Run(at_once, start, err);
  }
  if (!ok) return kCannotRun;
  const std::map<std::string, Job>& jobs = ran.jobs;
  const std::map<std::string, Worst>& worst = ran.worst;

  for (SystemLine& l : lines) {
    auto job = jobs.find(l.sdef);
    if (job == jobs.end() || !job->second.ran) {
      l.status = kCannotRun;
      l.note = options.slurm ? "not run by Slurm" : "not run by GNU parallel";
    } else if (!job->second.failed.empty()) {
      l.status = kCannotRun;
      l.note = job->second.failed;
    } else if (job->second.signal != 0) {
      l.status = kCannotRun;
      l.note = "ended by signal " + std::to_string(job->second.signal);
    } else {
      l.status = job->second.exit;
      auto w = worst.find(l.sdef);
      if (l.status > 0 && w != worst.end()) l.note = w->second.line;
      if (l.status > 0 && w == worst.end()) l.note = "no message on the console";
    }
  }
  std::string where = lines.front().root;
  if (options.roots.size() > 1) {
    where = std::to_string(options.roots.size()) + " roots (" + where + " to " + lines.back().root +
            ")";
  }
  std::fputs(FormatHeading(start, where, ran.kept, ran.kind).c_str(), out);
  std::fputs(FormatSummary(lines).c_str(), out);
  return FleetStatus(lines);
}

}  // namespace olbek::fleet
