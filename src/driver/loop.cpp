// The processing loop: passes over the node table in which every ACTIVE node
// reads its next input line at its saved position and hands at most one pair
// to the engine, until a pass in which no node obtained a line. The nodes
// never influence each other's rows, so each node runs in a lane of its own,
// on up to THREADS threads, a stretch of passes at a time; its messages and
// staged checkpoints are kept with their pass and handed to the main thread,
// which writes and commits them in the order of the passes, node by node,
// exactly as one thread taking the nodes in turn would, while the lanes go
// on with their next passes.
#include <algorithm>
#include <condition_variable>
#include <cstdint>
#include <filesystem>
#include <iterator>
#include <limits>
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

// Passes a lane runs before it hands its messages and checkpoints over.
constexpr int kStretchPasses = 4096;
// Passes a lane may run ahead of what has been written and committed.
constexpr int kAheadPasses = 4 * kStretchPasses;
// Messages a lane may keep unwritten: a stretch stops early once it holds
// this many, and a lane holding this many unwritten waits for the writing,
// which bounds memory whatever its input makes it log per pair.
constexpr size_t kMaxKeptMessages = 4096;
// Pairs that take about as long as starting and joining one worker thread
// several times over: a run gets one thread per this many pairs it can hand
// to the engine at most (24 nodes of 1,000 pairs: 6 threads, which measured
// faster than 3, 9 or 15).
constexpr int64_t kPairsPerThread = 4096;
// Bytes of the shortest input line: one character and its line end.
constexpr int64_t kShortestLine = 2;

// Where a lane stands, as the main thread may see it between stretches.
struct LaneMark {
  int next_pass = 1;       // the pass of its next step
  bool done = false;       // no later step of it does anything
  int last_line_pass = 0;  // the latest pass in which it obtained a line
};

// A node's share of the loop: its records stay in their slot; the lane adds
// a Run of its own (whose messages are kept, not written), its scratch line,
// its code, and the checkpoints it staged. What it holds is its thread's
// while it runs a stretch; `handed` and `shown` are the stretch's outcome,
// guarded by the scheduler's lock; `pending` is the main thread's.
struct alignas(kCacheLine) Lane {
  int slot = 0;
  Run run;
  KS ks;
  int rc = kOk;
  LaneMark mark;
  std::vector<Logged> journal;  // kept in the current stretch
  std::vector<StagedCheckpoints> staged;
  StagedCheckpoints stepping;  // filled by a step that stages (pass > 0 then)

  // Under the scheduler's lock.
  bool running = false;
  LaneMark shown;              // as of the last stretch's end
  std::vector<Logged> handed;  // messages of ended stretches, not yet taken
  std::vector<StagedCheckpoints> handed_staged;
  size_t unwritten = 0;  // messages handed and not yet written

  // The main thread's: taken over, not yet written or joined.
  std::vector<Logged> pending;
  std::vector<StagedCheckpoints> pending_staged;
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
  DW& dw = ctx.nodes[lane.slot].dw;
  std::string& line = lane.ks.KSLINE;
  platform::InputFile& in = ctx.nodes[lane.slot].FIID;
  int64_t next = 0;
  if (!in.ReadLine(dw.INPSN, line, next, dataio::kWorkLineChars + 1)) return Read::kEnd;
  if (!in.LastLineEnded()) return Read::kUnfinished;
  if (line[0] == '\n') return Read::kEnd;
  dw.INPSN = next;
  return Read::kLine;
}

void ReachEndOfData(Context& ctx, Lane& lane, int n, Read read) {
  DW& dw = ctx.nodes[lane.slot].dw;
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
  PW& pw = ctx.nodes[slot].pw;
  DW& dw = ctx.nodes[slot].dw;
  AW& aw = ctx.nodes[slot].aw;
  IOB& iob = ctx.nodes[slot].iob;
  lane.rc = dataio::GDTDA(lane.run, lane.ks, dw, &iob);
  if (Fails(lane.rc)) return n;
  // The engine works on the node's workspace and I/O block in place.
  lane.rc = engine::Engine::OLBEK22(aw, iob, &aw, &iob);
  ++n;
  if (AboveWarning(iob.RC0)) ReportEngineError(lane, pw, iob);
  dataio::SETAH(iob, &dw);
  platform::OutputFile& out = ctx.nodes[slot].FOID;
  if (out.IsOpen()) {
    lane.rc = dataio::WRTOUT(iob, out, dw, &ctx.nodes[slot].headerDue);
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
  DW& dw = ctx.nodes[lane.slot].dw;
  if (dw.INPSN <= 0) return;
  // The ledger is read in pass 1 only: the main thread commits no pass
  // before every lane has handed its first pass over.
  const Ledger::Entry* kept =
      checkpoint::FindLedgerEntry(ctx.system->ledger, ctx.nodes[lane.slot].pw.NDNUMID);
  InputPrint print = kept != nullptr ? kept->committed_print : InputPrint{};
  if (checkpoint::InputUnchanged(print, ctx.nodes[lane.slot].FIID, dw.INPSN)) return;
  lane.rc = StopNode(lane.run, &dw.STATUS, {MSGINCHG, dw.INDS, "MN4: "},
                     {kWarning, ctx.nodes[lane.slot].pw.NDPW, "MN4: "});
}

// Stages the node's checkpoints of this step into the lane's list.
void Stage(Context& ctx, Lane& lane, int n, bool reached_eod) {
  const int slot = lane.slot;
  PW* pw = &ctx.nodes[slot].pw;
  DW* dw = &ctx.nodes[slot].dw;
  platform::OutputFile* out = &ctx.nodes[slot].FOID;
  // Most steps stage nothing: the lane's record is reused rather than made
  // anew for every pair.
  StagedCheckpoints& staged = lane.stepping;
  staged.pass = 0;
  if (ctx.MODE > 0) {
    lane.rc = CHKCPT(lane.run, n, pw, dw, ctx.nodes[slot].aw, reached_eod, out, &staged);
  } else if (reached_eod && ctx.nodes[slot].continued) {
    // A node this mode-0 run continued from a pause saves its end, so that
    // a later run does not continue it from the pause again.
    lane.rc = SaveCheckpoints(lane.run, pw, dw, ctx.nodes[slot].aw, out, &staged);
  }
  if (staged.pass == 0) return;
  // The print of the input at the position the DW holds: a few small reads,
  // mostly from the input's window, once per checkpoint.
  checkpoint::TakeInputPrint(ctx.nodes[slot].FIID, dw->INPSN, &staged.print);
  lane.staged.push_back(std::move(staged));
}

// One step of a node in pass `pass`. Its records are worked on in their
// slot, which is the working copy: nothing is copied in or out.
void NodeStep(Context& ctx, Lane& lane, int pass) {
  const int slot = lane.slot;
  PW& pw = ctx.nodes[slot].pw;
  DW& dw = ctx.nodes[slot].dw;
  lane.run.pass = pass;
  int n = ctx.nodes[slot].pairs;
  if (pass == 1 && dw.STATUS == PAUSED) {
    dw.STATUS = ACTIVE;
    ctx.nodes[slot].continued = true;
    MESSAGE(lane.run, 0, MSGACTV, pw.NDDW, "MN3: ");
  }
  if (pw.PSTATE == ERROR || dw.STATUS == ERROR) lane.rc = kError;
  if (dw.STATUS == ACTIVE) {
    lane.rc = kOk;
    if (!ctx.nodes[slot].FIID.IsOpen()) {
      lane.rc =
          StopNode(lane.run, &dw.STATUS, {MSGUO, dw.INDS, "MN4: "}, {kWarning, pw.NDPW, "MN4: "});
    } else if (pass == 1 && ctx.nodes[slot].continued) {
      CheckRestoredPosition(ctx, lane);
    }
  }
  if (dw.STATUS != ACTIVE) return;
  Read read = ReadNextLine(ctx, lane);
  bool got_line = read == Read::kLine;
  if (got_line) {
    // Any line obtained, valid or not, keeps the run going.
    lane.mark.last_line_pass = pass;
    n = ProcessLine(ctx, lane, n);
    ctx.nodes[slot].pairs = n;
    if (dw.STATUS == ERROR) return;
  } else {
    ReachEndOfData(ctx, lane, n, read);
  }
  Stage(ctx, lane, n, !got_line);
}

// Runs the lane's steps up to (not including) pass `end`, or until it keeps
// too many messages. A node is done once a step leaves it not ACTIVE: only
// the first pass wakes a paused node.
void RunStretch(Context& ctx, Lane& lane, int end) {
  LaneMark& mark = lane.mark;
  while (!mark.done && mark.next_pass < end) {
    NodeStep(ctx, lane, mark.next_pass);
    ++mark.next_pass;
    mark.done = ctx.nodes[lane.slot].dw.STATUS != ACTIVE;
    if (lane.journal.size() >= kMaxKeptMessages) break;
  }
}

// Moves `from`'s entries to the end of `to`, leaving `from` empty; when `to`
// is empty the two swap, so that their capacity is reused.
template <typename T>
void MoveAll(std::vector<T>& from, std::vector<T>& to) {
  if (to.empty()) {
    to.swap(from);
  } else {
    to.insert(to.end(), std::make_move_iterator(from.begin()), std::make_move_iterator(from.end()));
  }
  from.clear();
}

// Runs the lanes on worker threads, a stretch at a time, each lane on one
// thread at a time so that its steps stay in order; the main thread takes
// what the stretches hand over, writes it and commits it. No lane runs more
// than kAheadPasses beyond what has been written.
class LaneScheduler {
 public:
  LaneScheduler(Context& ctx, std::vector<Lane>& lanes, int threads) : ctx_(ctx), lanes_(lanes) {
    // Every worker is made before any takes a lane: a worker already
    // stepping would compete for a core with the thread still making the
    // others, and under load delayed their start by milliseconds.
    std::lock_guard<std::mutex> hold(mu_);
    for (int i = 0; i < threads; ++i) workers_.emplace_back([this] { Work(); });
  }
  ~LaneScheduler() {
    {
      std::lock_guard<std::mutex> hold(mu_);
      stop_ = true;
    }
    work_.notify_all();
    for (std::thread& t : workers_) t.join();
  }
  LaneScheduler(const LaneScheduler&) = delete;
  LaneScheduler& operator=(const LaneScheduler&) = delete;

  // Writes and commits every pass up to the loop's end: the first pass in
  // which no node obtained a line.
  void WriteAll() {
    int written = 0;  // passes written and committed so far
    std::unique_lock<std::mutex> hold(mu_);
    for (;;) {
      int upto = 0;
      bool last = false;
      progress_.wait(hold, [&] { return Frontier(&upto, &last) > written || last; });
      for (Lane& lane : lanes_) {
        MoveAll(lane.handed, lane.pending);
        MoveAll(lane.handed_staged, lane.pending_staged);
      }
      hold.unlock();
      WritePasses(written + 1, upto);
      hold.lock();
      written = upto;
      horizon_ = written + 1 + kAheadPasses;
      for (Lane& lane : lanes_) lane.unwritten = lane.handed.size() + lane.pending.size();
      work_.notify_all();
      if (last) return;
    }
  }

 private:
  // The last pass whose messages and checkpoints have all been handed over:
  // the pass before the earliest next step of a lane still stepping. Once no
  // lane is, `*last` is set and the loop's last pass is the one after the
  // last pass in which a node obtained a line.
  int Frontier(int* upto, bool* last) const {
    int frontier = horizon_;
    int last_line = 0;
    bool stepping = false;
    for (const Lane& lane : lanes_) {
      last_line = std::max(last_line, lane.shown.last_line_pass);
      if (!lane.shown.done) {
        stepping = true;
        frontier = std::min(frontier, lane.shown.next_pass - 1);
      }
    }
    *last = !stepping;
    *upto = stepping ? frontier : last_line + 1;
    return *upto;
  }

  // A lane a worker may run now: not running, not done, below the horizon,
  // and not holding too many unwritten messages; -1 when there is none.
  int Runnable() {
    const int n = static_cast<int>(lanes_.size());
    for (int k = 0; k < n; ++k) {
      int i = (next_ + k) % n;
      const Lane& lane = lanes_[i];
      if (lane.running || lane.shown.done || lane.shown.next_pass >= horizon_ ||
          lane.unwritten >= kMaxKeptMessages) {
        continue;
      }
      next_ = (i + 1) % n;
      return i;
    }
    return -1;
  }

  void Work() {
    std::unique_lock<std::mutex> hold(mu_);
    for (;;) {
      int i = -1;
      work_.wait(hold, [&] { return stop_ || (i = Runnable()) >= 0; });
      if (stop_) return;
      Lane& lane = lanes_[i];
      lane.running = true;
      const int end = std::min(horizon_, lane.shown.next_pass + kStretchPasses);
      hold.unlock();
      RunStretch(ctx_, lane, end);
      hold.lock();
      lane.running = false;
      lane.shown = lane.mark;
      lane.unwritten += lane.journal.size();
      MoveAll(lane.journal, lane.handed);
      MoveAll(lane.staged, lane.handed_staged);
      progress_.notify_one();
    }
  }

  // Writes the lanes' messages of passes [from, to] and commits each pass's
  // group, in the order one thread would have: pass by pass, node by node,
  // the pass's commit after its last node.
  void WritePasses(int from, int to) {
    std::vector<size_t> written(lanes_.size(), 0), joined(lanes_.size(), 0);
    for (int pass = from; pass <= to; ++pass) {
      for (size_t k = 0; k < lanes_.size(); ++k) {
        Lane& lane = lanes_[k];
        for (; written[k] < lane.pending.size() && lane.pending[written[k]].pass == pass;
             ++written[k]) {
          WriteLogged(ctx_, lane.pending[written[k]]);
        }
        for (;
             joined[k] < lane.pending_staged.size() && lane.pending_staged[joined[k]].pass == pass;
             ++joined[k]) {
          JoinGroup(ctx_, &lane.pending_staged[joined[k]]);
        }
      }
      // The checkpoints of the pass take effect together, or not at all.
      checkpoint::CommitStaged(ctx_);
    }
    for (size_t k = 0; k < lanes_.size(); ++k) {
      Lane& lane = lanes_[k];
      lane.pending.erase(lane.pending.begin(), lane.pending.begin() + written[k]);
      lane.pending_staged.erase(lane.pending_staged.begin(),
                                lane.pending_staged.begin() + joined[k]);
    }
  }

  Context& ctx_;
  std::vector<Lane>& lanes_;
  std::vector<std::thread> workers_;
  std::mutex mu_;
  std::condition_variable work_, progress_;
  int horizon_ = 1 + kAheadPasses;  // the first pass no lane may step yet
  int next_ = 0;                    // where the search for a runnable lane starts
  bool stop_ = false;
};

// The most pairs the node in `slot` can hand to the engine in this run: its
// pair limit with a positive mode, and never more than one pair per two
// bytes of input left (the shortest line is one character and its line
// end); none for a node that will not step. An input whose size cannot be
// read counts as unbounded, so a doubt never costs threads.
int64_t PairsAtMost(const Context& ctx, int slot) {
  const Node& node = ctx.nodes[slot];
  const DW& dw = node.dw;
  if ((dw.STATUS != ACTIVE && dw.STATUS != PAUSED) || !node.FIID.IsOpen()) return 0;
  int64_t most = std::numeric_limits<int64_t>::max();  // no pair limit
  if (ctx.MODE > 0 && dw.FCLOSE > 0) most = dw.FCLOSE;
  std::error_code ec;
  const auto size = std::filesystem::file_size(dw.INDS, ec);
  if (ec) return most;
  const int64_t left = std::max<int64_t>(0, static_cast<int64_t>(size) - dw.INPSN);
  return std::min(most, left / kShortestLine + 1);
}

}  // namespace

int WorkerThreads(const Context& ctx) {
  constexpr int64_t kUnbounded = std::numeric_limits<int64_t>::max();
  int64_t pairs = 0;
  int stepping = 0;
  for (int i = 0; i < ctx.SNN; ++i) {
    const int64_t most = PairsAtMost(ctx, i);
    if (most == 0) continue;
    ++stepping;
    pairs = std::min(pairs, kUnbounded - most) + most;  // saturates at kUnbounded
  }
  const int64_t cap = std::max<int64_t>(1, std::min<int64_t>(ctx.THREADS, stepping));
  return static_cast<int>(std::clamp<int64_t>(pairs / kPairsPerThread + 1, 1, cap));
}

namespace {

// Runs every node's passes to the loop's end.
void RunLanes(Context& ctx) {
  std::vector<Lane> lanes(ctx.SNN);
  for (int i = 0; i < ctx.SNN; ++i) {
    lanes[i].slot = i;
    lanes[i].run = ctx;  // the run's settings; its system files stay shared
    lanes[i].run.journal = &lanes[i].journal;
  }
  const int threads = WorkerThreads(ctx);
  {
    LaneScheduler scheduler(ctx, lanes, threads);
    scheduler.WriteAll();
  }
  ctx.RC = lanes.empty() ? kOk : lanes.back().rc;
}

// Closes the data sets; rows that could not be written out at the last
// flush are reported like any refused write.
void CloseDataSets(Context& ctx) {
  for (int i = 0; i < ctx.SNN; ++i) {
    ctx.nodes[i].FIID.Close();
    platform::OutputFile& out = ctx.nodes[i].FOID;
    bool had_rows = out.IsOpen() && !out.failed();
    if (!out.Close() && had_rows && ctx.nodes[i].dw.STATUS != ERROR) {
      ctx.RC = ReportWriteFailure(ctx, ctx.nodes[i].pw, &ctx.nodes[i].dw);
    }
  }
}

}  // namespace

int ProcessLoop(Context& ctx, int startup_result) {
  for (Node& node : ctx.nodes) {
    node.pairs = 0;
    node.continued = false;
  }
  ctx.RC = startup_result;
  if (!StopsRun(ctx.RC)) RunLanes(ctx);
  CloseDataSets(ctx);
  if (!StopsRun(ctx.RC)) MESSAGE(ctx, 0, MSGEND, "", "MN9: ");
  return ctx.PRC;
}

}  // namespace olbek::driver
