// The processing loop: passes over the node table in which every ACTIVE node
// reads its next input line at its saved position and hands at most one pair
// to the engine, until a pass in which no node obtained a line. The nodes
// never influence each other's rows, so each node runs in a lane of its own,
// on up to THREADS threads, for a round of passes; its messages and staged
// checkpoints are kept with their pass, and after each round they are
// written and committed in the order of the passes, node by node, exactly
// as one thread taking the nodes in turn would.
#include <algorithm>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "checkpoint/checkpoint.h"
#include "dataio/dataio.h"
#include "driver/driver.h"
#include "engine/engine.h"

namespace olbek::driver {

namespace {

// Passes a round may take a lane ahead of what has been written.
constexpr int kRoundPasses = 4096;
// Messages a lane may keep unwritten before its round stops early: what a
// lane holds is bounded by this, whatever its input makes it log per pair.
constexpr size_t kMaxKeptMessages = 4096;

// A node's share of the loop: its records stay in their slot; the lane adds
// a Run of its own (whose messages are kept, not written), its scratch line,
// its code, and the checkpoints it staged, until the loop writes them.
struct Lane {
  int slot = 0;
  Run run;
  std::vector<Logged> journal;
  size_t written = 0;  // journal entries already written
  std::vector<StagedCheckpoints> staged;
  size_t joined = 0;           // staged entries already in a group
  StagedCheckpoints stepping;  // filled by a step that stages (pass > 0 then)
  KS ks;
  int rc = kOk;
  int next_pass = 1;       // the pass of its next step
  bool done = false;       // no later step of it does anything
  int last_line_pass = 0;  // the latest pass in which it obtained a line
};

// What reading the node's next line gave.
enum class Read { kLine, kEnd, kUnfinished };

void ReportEngineError(Lane& lane, const PW& pw, const IOB& iob) {
  std::string text(MSGOBERR);
  text += std::to_string(iob.RC0);
  text += ", ";
  text += std::to_string(iob.RS0);
  text += ") for ";
  text += pw.NDNUMID;
  lane.rc = iob.RC0;
  MESSAGE(lane.run, kError, text, pw.NDDW, "MN7: ");
  MESSAGE(lane.run, lane.rc, MSGERR, pw.NDDW, "MN7: ");
}

// Reads the node's next line at INPSN. An empty line counts as end of data
// and leaves INPSN before it, so a later run stops at the same place; so
// does a last line without its line end, which its writer may still be
// writing. The line goes straight into the lane's KSLINE, whose capacity is
// reused; only the characters that take part are kept.
Read ReadNextLine(Context& ctx, Lane& lane) {
  DW& dw = ctx.nodes.dw[lane.slot];
  std::string& line = lane.ks.KSLINE;
  platform::InputFile& in = ctx.nodes.FIID[lane.slot];
  int64_t next = 0;
  if (!in.ReadLine(dw.INPSN, line, next, dataio::kWorkLineChars + 1)) return Read::kEnd;
  if (!in.LastLineEnded()) return Read::kUnfinished;
  if (line[0] == '\n') return Read::kEnd;
  dw.INPSN = next;
  return Read::kLine;
}

void ReachEndOfData(Context& ctx, Lane& lane, int n, Read read) {
  DW& dw = ctx.nodes.dw[lane.slot];
  dw.STATUS = EOD;
  MESSAGE(lane.run, 0, MSGEOF, dw.INDS, "MN5: ");
  if (read == Read::kUnfinished) MESSAGE(lane.run, kWarning, MSGNOLE, dw.INDS, "MN5: ");
  if (n == 0) {
    MESSAGE(lane.run, kWarning, MSGNOD, "", "MN6: ");
    lane.rc = kWarning;
  }
}

// Hands the line in KSLINE to the engine and writes its row; returns the
// node's pair count afterwards.
int ProcessLine(Context& ctx, Lane& lane, int n) {
  const int slot = lane.slot;
  PW& pw = ctx.nodes.pw[slot];
  DW& dw = ctx.nodes.dw[slot];
  AW& aw = ctx.nodes.aw[slot];
  IOB& iob = ctx.nodes.iob[slot];
  lane.rc = dataio::GDTDA(lane.run, lane.ks, dw, &iob);
  if (Fails(lane.rc)) return n;
  // The engine works on the node's workspace and I/O block in place.
  lane.rc = engine::Engine::OLBEK22(aw, iob, &aw, &iob);
  ++n;
  if (AboveWarning(iob.RC0)) ReportEngineError(lane, pw, iob);
  dataio::SETAH(iob, &dw);
  platform::OutputFile& out = ctx.nodes.FOID[slot];
  if (out.IsOpen()) {
    lane.rc = dataio::WRTOUT(iob, out, dw, &ctx.nodes.headerDue[slot]);
    // A refused write (a full disk) stops the node before any checkpoint
    // can cover rows that are not in the file.
    if (out.failed()) lane.rc = ReportWriteFailure(lane.run, pw, &dw);
    return n;
  }
  lane.rc =
      StopNode(lane.run, &dw.STATUS, {MSGUO, dw.OUTDS, "MN8: "}, {kWarning, pw.NDDW, "MN8: "});
  return n;
}

// The input data set of a node read for the first time in this run at its
// restored position: it must still hold what the ledger's print of that
// position says (its first and its last bytes before it; without a print,
// the position must start a line), or the data set changed below the
// checkpoint (replaced, rotated, truncated, rewritten).
void CheckRestoredPosition(Context& ctx, Lane& lane) {
  DW& dw = ctx.nodes.dw[lane.slot];
  if (dw.INPSN <= 0) return;
  const Ledger::Entry* kept =
      checkpoint::FindLedgerEntry(ctx.system->ledger, ctx.nodes.pw[lane.slot].NDNUMID);
  InputPrint print = kept != nullptr ? kept->committed_print : InputPrint{};
  if (checkpoint::InputUnchanged(print, ctx.nodes.FIID[lane.slot], dw.INPSN)) return;
  lane.rc = StopNode(lane.run, &dw.STATUS, {MSGINCHG, dw.INDS, "MN4: "},
                     {kWarning, ctx.nodes.pw[lane.slot].NDPW, "MN4: "});
}

// Stages the node's checkpoints of this step into the lane's list.
void Stage(Context& ctx, Lane& lane, int n, bool reached_eod) {
  const int slot = lane.slot;
  PW* pw = &ctx.nodes.pw[slot];
  DW* dw = &ctx.nodes.dw[slot];
  platform::OutputFile* out = &ctx.nodes.FOID[slot];
  // Most steps stage nothing: the lane's record is reused rather than made
  // anew for every pair.
  StagedCheckpoints& staged = lane.stepping;
  staged.pass = 0;
  if (ctx.MODE > 0) {
    lane.rc = CHKCPT(lane.run, n, pw, dw, ctx.nodes.aw[slot], reached_eod, out, &staged);
  } else if (reached_eod && ctx.nodes.continued[slot]) {
    // A node this mode-0 run continued from a pause saves its end, so that
    // a later run does not continue it from the pause again.
    lane.rc = SaveCheckpoints(lane.run, pw, dw, ctx.nodes.aw[slot], out, &staged);
  }
  if (staged.pass == 0) return;
  // The print of the input at the position the DW holds: a few small reads,
  // mostly from the input's window, once per checkpoint.
  checkpoint::TakeInputPrint(ctx.nodes.FIID[slot], dw->INPSN, &staged.print);
  lane.staged.push_back(std::move(staged));
}

// One step of a node in pass `pass`. Its records are worked on in their
// slot, which is the working copy: nothing is copied in or out.
void NodeStep(Context& ctx, Lane& lane, int pass) {
  const int slot = lane.slot;
  PW& pw = ctx.nodes.pw[slot];
  DW& dw = ctx.nodes.dw[slot];
  lane.run.pass = pass;
  int n = ctx.nodes.pairs[slot];
  if (pass == 1 && dw.STATUS == PAUSED) {
    dw.STATUS = ACTIVE;
    ctx.nodes.continued[slot] = true;
    MESSAGE(lane.run, 0, MSGACTV, pw.NDDW, "MN3: ");
  }
  if (pw.PSTATE == ERROR || dw.STATUS == ERROR) lane.rc = kError;
  if (dw.STATUS == ACTIVE) {
    lane.rc = kOk;
    if (!ctx.nodes.FIID[slot].IsOpen()) {
      lane.rc =
          StopNode(lane.run, &dw.STATUS, {MSGUO, dw.INDS, "MN4: "}, {kWarning, pw.NDPW, "MN4: "});
    } else if (pass == 1 && ctx.nodes.continued[slot]) {
      CheckRestoredPosition(ctx, lane);
    }
  }
  if (dw.STATUS != ACTIVE) return;
  Read read = ReadNextLine(ctx, lane);
  bool got_line = read == Read::kLine;
  if (got_line) {
    // Any line obtained, valid or not, keeps the run going.
    lane.last_line_pass = pass;
    n = ProcessLine(ctx, lane, n);
    ctx.nodes.pairs[slot] = n;
    if (dw.STATUS == ERROR) return;
  } else {
    ReachEndOfData(ctx, lane, n, read);
  }
  Stage(ctx, lane, n, !got_line);
}

// Runs the lane's steps up to (not including) pass `end`, or until it keeps
// too many messages. A node is done once a step leaves it not ACTIVE: only
// the first pass wakes a paused node.
void RunLane(Context& ctx, Lane& lane, int end) {
  while (!lane.done && lane.next_pass < end) {
    NodeStep(ctx, lane, lane.next_pass);
    ++lane.next_pass;
    lane.done = ctx.nodes.dw[lane.slot].STATUS != ACTIVE;
    if (lane.journal.size() - lane.written >= kMaxKeptMessages) break;
  }
}

// Threads that run the lanes of a round; the calling thread is one of them.
// Each takes whole lanes, so a node's steps stay in order.
class LanePool {
 public:
  explicit LanePool(int threads) {
    for (int i = 1; i < threads; ++i) workers_.emplace_back([this] { Work(); });
  }
  ~LanePool() {
    {
      std::lock_guard<std::mutex> hold(mu_);
      stop_ = true;
    }
    wake_.notify_all();
    for (std::thread& t : workers_) t.join();
  }
  LanePool(const LanePool&) = delete;
  LanePool& operator=(const LanePool&) = delete;

  // Runs job(i) for every i in [0, n) and returns when all have finished.
  void Run(int n, std::function<void(int)> job) {
    {
      std::lock_guard<std::mutex> hold(mu_);
      job_ = std::move(job);
      count_ = n;
      next_ = 0;
      finished_ = 0;
      ++round_;
    }
    wake_.notify_all();
    Take();
    std::unique_lock<std::mutex> hold(mu_);
    done_.wait(hold, [this] { return finished_ == count_; });
  }

 private:
  void Work() {
    long seen = 0;
    for (;;) {
      {
        std::unique_lock<std::mutex> hold(mu_);
        wake_.wait(hold, [&] { return stop_ || round_ != seen; });
        if (stop_) return;
        seen = round_;
      }
      Take();
    }
  }
  // Takes jobs of the current round until none is left.
  void Take() {
    for (;;) {
      int i;
      std::function<void(int)>* job;
      {
        std::lock_guard<std::mutex> hold(mu_);
        if (next_ >= count_) return;
        i = next_++;
        job = &job_;
      }
      (*job)(i);
      std::lock_guard<std::mutex> hold(mu_);
      if (++finished_ == count_) done_.notify_all();
    }
  }

  std::vector<std::thread> workers_;
  std::mutex mu_;
  std::condition_variable wake_, done_;
  std::function<void(int)> job_;
  int count_ = 0, next_ = 0, finished_ = 0;
  long round_ = 0;
  bool stop_ = false;
};

// Writes the lanes' messages of passes [from, to] and commits each pass's
// group, in the order one thread would have: pass by pass, node by node,
// the pass's commit after its last node.
void WritePasses(Context& ctx, std::vector<Lane>& lanes, int from, int to) {
  for (int pass = from; pass <= to; ++pass) {
    for (Lane& lane : lanes) {
      for (; lane.written < lane.journal.size() && lane.journal[lane.written].pass == pass;
           ++lane.written) {
        WriteLogged(ctx, lane.journal[lane.written]);
      }
      for (; lane.joined < lane.staged.size() && lane.staged[lane.joined].pass == pass;
           ++lane.joined) {
        JoinGroup(ctx, &lane.staged[lane.joined]);
      }
    }
    // The checkpoints of the pass take effect together, or not at all.
    checkpoint::CommitStaged(ctx);
  }
  for (Lane& lane : lanes) {
    lane.journal.erase(lane.journal.begin(), lane.journal.begin() + lane.written);
    lane.written = 0;
    lane.staged.erase(lane.staged.begin(), lane.staged.begin() + lane.joined);
    lane.joined = 0;
  }
}

// Runs every node's passes to the loop's end: the first pass in which no
// node obtained a line.
void RunLanes(Context& ctx) {
  std::vector<Lane> lanes(ctx.SNN);
  for (int i = 0; i < ctx.SNN; ++i) {
    lanes[i].slot = i;
    lanes[i].run = ctx;  // the run's settings; its system files stay shared
    lanes[i].run.journal = &lanes[i].journal;
  }
  const int threads = std::clamp(ctx.THREADS, 1, std::max(ctx.SNN, 1));
  LanePool pool(threads);
  int written = 0;  // passes written and committed so far
  for (;;) {
    const int end = written + 1 + kRoundPasses;
    pool.Run(ctx.SNN, [&](int i) { RunLane(ctx, lanes[i], end); });
    // A lane still stepping holds the writing back to the pass before its
    // next step; once none is, the loop's last pass is the one after the
    // last pass in which a node obtained a line.
    int upto = end - 1;
    int last_line = 0;
    bool stepping = false;
    for (const Lane& lane : lanes) {
      last_line = std::max(last_line, lane.last_line_pass);
      if (!lane.done) {
        stepping = true;
        upto = std::min(upto, lane.next_pass - 1);
      }
    }
    if (!stepping) upto = last_line + 1;
    WritePasses(ctx, lanes, written + 1, upto);
    written = upto;
    if (!stepping) break;
  }
  ctx.RC = lanes.empty() ? kOk : lanes.back().rc;
}

// Closes the data sets; rows that could not be written out at the last
// flush are reported like any refused write.
void CloseDataSets(Context& ctx) {
  for (int i = 0; i < ctx.SNN; ++i) {
    ctx.nodes.FIID[i].Close();
    platform::OutputFile& out = ctx.nodes.FOID[i];
    bool had_rows = out.IsOpen() && !out.failed();
    if (!out.Close() && had_rows && ctx.nodes.dw[i].STATUS != ERROR) {
      ctx.RC = ReportWriteFailure(ctx, ctx.nodes.pw[i], &ctx.nodes.dw[i]);
    }
  }
}

}  // namespace

int ProcessLoop(Context& ctx, int startup_result) {
  ctx.nodes.pairs.fill(0);
  ctx.nodes.continued.fill(false);
  ctx.RC = startup_result;
  if (!StopsRun(ctx.RC)) RunLanes(ctx);
  CloseDataSets(ctx);
  if (!StopsRun(ctx.RC)) MESSAGE(ctx, 0, MSGEND, "", "MN9: ");
  return ctx.PRC;
}

}  // namespace olbek::driver
