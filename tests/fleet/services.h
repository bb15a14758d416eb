// Real services for the fleet tests, each configured in a scratch directory,
// started by the test and stopped by it: a single-host Slurm cluster (munged,
// slurmctld, slurmd) and sshd instances on loopback addresses. Each says why
// when it cannot start, so that its test skips with that reason.
#pragma once

#include <arpa/inet.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <map>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "fleet/fleet_util.h"

namespace olbek::fleet::testing {

/// Runs a shell command line quietly; true when it exits with 0.
inline bool Quietly(const std::string& command) {
  return std::system(("{ " + command + "; } >/dev/null 2>&1 </dev/null").c_str()) == 0;
}

/// True once `ready()` holds, trying every 100 ms for at most `seconds`.
template <typename Ready>
bool WaitFor(Ready ready, double seconds) {
  auto end = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
  while (!ready()) {
    if (std::chrono::steady_clock::now() > end) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
  }
  return true;
}

/// A TCP port on `address` that nothing listens on just now (0 when none).
inline int FreePort(const char* address) {
  int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_port = 0;
  inet_pton(AF_INET, address, &a.sin_addr);
  socklen_t len = sizeof a;
  int port = 0;
  if (::bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0 &&
      ::getsockname(fd, reinterpret_cast<sockaddr*>(&a), &len) == 0) {
    port = ntohs(a.sin_port);
  }
  ::close(fd);
  return port;
}

/// The process id in a daemon's pid file (0 when there is none).
inline pid_t PidIn(const fs::path& file) {
  return std::atoi(olbek::testing::ReadFile(file).c_str());
}

/// Ends daemons by their pid files: SIGTERM to all, then SIGKILL to those
/// still there after 5 seconds.
inline void StopDaemons(const std::vector<fs::path>& pid_files) {
  std::vector<pid_t> pids;
  for (const fs::path& f : pid_files) {
    pid_t pid = PidIn(f);
    if (pid > 0 && ::kill(pid, SIGTERM) == 0) pids.push_back(pid);
  }
  auto gone = [&] {
    for (pid_t pid : pids) {
      if (::kill(pid, 0) == 0) return false;
    }
    return true;
  };
  if (WaitFor(gone, 5)) return;
  for (pid_t pid : pids) ::kill(pid, SIGKILL);
}

/// A single-host Slurm cluster of one node with `cpus` CPUs in `dir`: its own
/// munged socket and key, ports, state, spool and logs. Start() says why the
/// cluster cannot start ("" once it runs); SLURM_CONF points the client
/// commands (sbatch, squeue, scancel) at it while it lives.
class SlurmCluster {
 public:
  SlurmCluster(const fs::path& dir, int cpus) : dir_(dir), cpus_(cpus) {}
  ~SlurmCluster() { Stop(); }

  std::string Start() {
    if (::getuid() != 0) return "not root: slurmd and munged of a test cluster run as root";
    for (const char* tool : {"munged", "slurmctld", "slurmd", "sbatch", "squeue", "scancel"}) {
      if (!Quietly(std::string("command -v ") + tool)) {
        return std::string(tool) + " is not installed (scripts/setup.sh installs munge and slurm)";
      }
    }
    // munged serves its socket only from a directory everyone may enter.
    fs::permissions(dir_, fs::perms::owner_all | fs::perms::group_exec | fs::perms::others_exec);
    fs::create_directories(dir_ / "state");
    fs::create_directories(dir_ / "spool");
    std::string d = dir_.string();
    if (!Quietly("head -c 1024 /dev/urandom >" + Quote(d + "/munge.key") + " && chmod 400 " +
                 Quote(d + "/munge.key"))) {
      return "cannot make a munge key in " + d;
    }
    started_ = true;
    if (!Quietly("munged --socket=" + Quote(d + "/munge.sock") + " --key-file=" +
                 Quote(d + "/munge.key") + " --log-file=" + Quote(d + "/munged.log") +
                 " --pid-file=" + Quote(d + "/munged.pid") +
                 " --seed-file=" + Quote(d + "/munged.seed"))) {
      return "munged does not start: " + olbek::testing::ReadFile(dir_ / "munged.log");
    }
    char host[256] = {};
    ::gethostname(host, sizeof host - 1);
    std::string conf = "ClusterName=olbektest\nSlurmctldHost=" + std::string(host) +
                       "(127.0.0.1)\nSlurmctldPort=" + std::to_string(FreePort("127.0.0.1")) +
                       "\nSlurmdPort=" + std::to_string(FreePort("127.0.0.1")) +
                       "\nAuthType=auth/munge\nCredType=cred/munge\nAuthInfo=socket=" + d +
                       "/munge.sock\nStateSaveLocation=" + d + "/state\nSlurmdSpoolDir=" + d +
                       "/spool\nSlurmctldPidFile=" + d + "/slurmctld.pid\nSlurmdPidFile=" + d +
                       "/slurmd.pid\nSlurmctldLogFile=" + d + "/slurmctld.log\nSlurmdLogFile=" + d +
                       "/slurmd.log\nProctrackType=proctrack/linuxproc\nTaskPlugin=task/none\n"
                       "SlurmUser=root\nSlurmdUser=root\nReturnToService=2\n"
                       "SchedulerType=sched/builtin\nSelectType=select/cons_tres\n"
                       "SelectTypeParameters=CR_Core\nMpiDefault=none\nJobCompType=jobcomp/none\n"
                       // sbatch --wait looks every 2 s while MinJobAge is short.
                       "AccountingStorageType=accounting_storage/none\nMinJobAge=4\nKillWait=2\n"
                       "NodeName=" +
                       std::string(host) + " NodeAddr=127.0.0.1 CPUs=" + std::to_string(cpus_) +
                       " State=UNKNOWN\nPartitionName=olbek Nodes=ALL Default=YES "
                       "MaxTime=INFINITE State=UP\n";
    olbek::testing::WriteFile(dir_ / "slurm.conf", conf);
    setenv("SLURM_CONF", (d + "/slurm.conf").c_str(), 1);
    if (!Quietly("slurmctld -f " + Quote(d + "/slurm.conf")) ||
        !Quietly("slurmd -f " + Quote(d + "/slurm.conf"))) {
      return "slurmctld or slurmd does not start: " +
             olbek::testing::ReadFile(dir_ / "slurmctld.log") +
             olbek::testing::ReadFile(dir_ / "slurmd.log");
    }
    if (!WaitFor([] { return Quietly("sinfo -h -o %T | grep -q ^idle"); }, 20)) {
      e2e::RunResult r = e2e::RunShell("sinfo", (dir_ / "sinfo").string());
      return "the test cluster's node is not idle after 20 s: " + r.out + r.err +
             olbek::testing::ReadFile(dir_ / "slurmctld.log");
    }
    return "";
  }

  /// The id of array task `task` of the running array job, e.g. "7_3" ("" when none).
  std::string RunningTask(int task) const {
    e2e::RunResult r = e2e::RunShell("squeue -h -t R -o %i", (dir_ / "squeue").string());
    std::istringstream in(r.out);
    std::string suffix = "_" + std::to_string(task);
    for (std::string id; in >> id;) {
      if (id.size() > suffix.size() && id.ends_with(suffix)) return id;
    }
    return "";
  }

  /// Cancels every job, waits for the queue to empty, then stops the daemons.
  void Stop() {
    if (!started_) return;
    started_ = false;
    Quietly("scancel --full --user=root");
    WaitFor([] { return Quietly("test -z \"$(squeue -h -o %i)\""); }, 20);
    StopDaemons({dir_ / "slurmd.pid", dir_ / "slurmctld.pid", dir_ / "munged.pid"});
    unsetenv("SLURM_CONF");
  }

 private:
  fs::path dir_;
  int cpus_;
  bool started_ = false;
};

/// Every process below `top` (its children, theirs, ...), from /proc.
inline std::vector<pid_t> Descendants(pid_t top) {
  std::map<pid_t, pid_t> parent;
  for (const auto& e : fs::directory_iterator("/proc")) {
    pid_t pid = std::atoi(e.path().filename().c_str());
    if (pid <= 0) continue;
    std::string stat = olbek::testing::ReadFile(e.path() / "stat");
    size_t close = stat.rfind(')');
    if (close == std::string::npos) continue;
    std::istringstream rest(stat.substr(close + 2));
    std::string state;
    pid_t ppid = 0;
    rest >> state >> ppid;
    parent[pid] = ppid;
  }
  std::vector<pid_t> below;
  for (const auto& [pid, ppid] : parent) {
    for (pid_t p = ppid; p > 1; p = parent.count(p) ? parent[p] : 0) {
      if (p == top) {
        below.push_back(pid);
        break;
      }
    }
  }
  return below;
}

/// An sshd of its own on a loopback address, for the user key the
/// SshHosts make: its own host key, port, pid file, log and (in a mount
/// namespace of its own) privilege separation directory, so that the
/// system's sshd and /run are never touched.
class SshHost {
 public:
  SshHost(const fs::path& dir, std::string address) : dir_(dir), address_(std::move(address)) {}
  ~SshHost() { Die(); }

  /// Starts sshd; "" once it accepts the key, else why not.
  std::string Start() {
    port_ = FreePort(address_.c_str());
    if (port_ == 0) return "no free port on " + address_;
    std::string d = dir_.string(), name = "sshd_" + address_;
    olbek::testing::WriteFile(dir_ / (name + ".conf"),
                              "Port " + std::to_string(port_) + "\nListenAddress " + address_ +
                                  "\nHostKey " + d + "/host_key\nPidFile " + d + "/" + name +
                                  ".pid\nAuthorizedKeysFile " + d +
                                  "/authorized_keys\nPermitRootLogin prohibit-password\n"
                                  "PasswordAuthentication no\nKbdInteractiveAuthentication no\n"
                                  "UsePAM no\nStrictModes no\n");
    pid_file_ = dir_ / (name + ".pid");
    if (!Quietly(
            "unshare -m --propagation private sh -c " +
            Quote("mount -t tmpfs olbek-sshd /run && mkdir /run/sshd && exec /usr/sbin/sshd -f " +
                  d + "/" + name + ".conf -E " + d + "/" + name + ".log"))) {
      return "sshd does not start on " + address_ + ": " +
             olbek::testing::ReadFile(dir_ / (name + ".log"));
    }
    if (!WaitFor([&] { return Quietly(Ssh() + " true"); }, 10)) {
      return "sshd on " + address_ +
             " does not let the test's key in: " + olbek::testing::ReadFile(dir_ / (name + ".log"));
    }
    return "";
  }
  /// The ssh command that reaches the host, as GNU parallel's --sshlogin takes it.
  std::string Ssh() const {
    return "ssh -p " + std::to_string(port_) + " -i " + (dir_ / "user_key").string() +
           " -o StrictHostKeyChecking=no -o UserKnownHostsFile=/dev/null -o BatchMode=yes"
           " -o LogLevel=ERROR root@" +
           address_;
  }
  /// The host dies: sshd and every session under it are killed at once.
  void Die() {
    pid_t pid = PidIn(pid_file_);
    if (pid <= 0) return;
    std::vector<pid_t> all = Descendants(pid);
    ::kill(pid, SIGKILL);
    for (pid_t p : all) ::kill(p, SIGKILL);
    fs::remove(pid_file_);
  }

 private:
  fs::path dir_;
  std::string address_;
  fs::path pid_file_;
  int port_ = 0;
};

/// Makes the host key and the user key in `dir` for SshHosts there; "" or why not.
inline std::string MakeSshKeys(const fs::path& dir) {
  if (::getuid() != 0) return "not root: a test sshd runs as root";
  for (const char* tool : {"/usr/sbin/sshd", "ssh", "ssh-keygen", "unshare"}) {
    if (!Quietly(std::string("command -v ") + tool)) {
      return std::string(tool) + " is not installed (scripts/setup.sh installs openssh-server)";
    }
  }
  std::string d = dir.string();
  if (!Quietly("ssh-keygen -q -t ed25519 -N '' -f " + Quote(d + "/host_key") +
               " && ssh-keygen -q -t ed25519 -N '' -f " + Quote(d + "/user_key") + " && cp " +
               Quote(d + "/user_key.pub") + " " + Quote(d + "/authorized_keys"))) {
    return "ssh-keygen cannot make the test's keys";
  }
  return "";
}

}  // namespace olbek::fleet::testing
