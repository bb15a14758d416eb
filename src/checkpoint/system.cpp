// The system's own files beside its checkpoints: the lock that keeps a second
// run of the same system out, the ledger of each node's committed output
// length, and the commit of a group of checkpoints with its record.
#include <cerrno>
#include <cinttypes>
#include <cstdio>
#include <cstring>

#include "checkpoint/checkpoint.h"

namespace olbek::checkpoint {

namespace {

// The mark of this system's staged files: a hash of its name, so that the
// staged files of two systems sharing a directory are never confused.
std::string StagingTag(std::string_view sdef) {
  uint64_t h = 14695981039346656037ull;  // FNV-1a
  for (unsigned char c : sdef) {
    h ^= c;
    h *= 1099511628211ull;
  }
  char hex[17];
  std::snprintf(hex, sizeof hex, "%016" PRIx64, h);
  return hex;
}

// A message's subject followed by the system's reason for the failure.
std::string WithReason(std::string subject, std::string_view reason) {
  if (reason.empty()) return subject;
  subject += ": ";
  subject += reason;
  return subject;
}

int Stop(Run& ctx, std::string_view text, std::string_view subject, std::string_view tag) {
  MESSAGE(ctx, kSevere, text, subject, tag);
  MESSAGE(ctx, 0, MSGEND, "", tag);
  return kSevere;
}

// Completes the group an interrupted run left recorded (roll forward), then
// removes staged files that no record names (roll back). False when the
// record cannot be completed: the checkpoints are then not to be read.
bool FinishInterruptedCommit(Run& ctx, const std::string& record, std::string* err) {
  SystemFiles& sys = *ctx.system;
  platform::CommitRecord rec;
  if (platform::ReadCommitRecord(record, &rec)) {
    // A record whose group the ledger already holds was only left behind.
    if (rec.seq > sys.ledger.seq &&
        !platform::ApplyCommitRecord(ctx.CPTLIB, sys.tag, ctx.DOUTLIB, rec, err)) {
      return false;
    }
    ReadLedger(sys.ledger_path, &sys.ledger);
  }
  // A torn record was being written when its run stopped: nothing was renamed.
  std::remove(record.c_str());
  platform::RemoveStagedFiles(ctx.CPTLIB, sys.tag);
  return true;
}

}  // namespace

int OpenSystem(Run& ctx, const PW& pw) {
  SystemFiles& sys = *ctx.system;
  sys.tag = StagingTag(pw.SDEFNAM);
  sys.ledger_path = ctx.CPTLIB + SystemFileName(pw.SDEFNAM, kLedgerType);
  std::string record = ctx.CPTLIB + SystemFileName(pw.SDEFNAM, kCommitType);
  sys.group.SetPlace(ctx.CPTLIB, SystemFileName(pw.SDEFNAM, kCommitType));
  std::string lock = ctx.CPTLIB + SystemFileName(pw.SDEFNAM, kLockType);
  // No lock, no run: a run that cannot hold it could change what another
  // run is changing, so it stops before it reads or writes anything here.
  switch (sys.lock.Acquire(lock)) {
    case platform::FileLock::Result::kHeld:
      break;
    case platform::FileLock::Result::kBusy:
      return Stop(ctx, MSGLOCK, lock, "LCK: ");
    case platform::FileLock::Result::kUnavailable:
      return Stop(ctx, MSGNOLOCK, lock, "LCK: ");
  }
  ReadLedger(sys.ledger_path, &sys.ledger);
  std::string err;
  if (!FinishInterruptedCommit(ctx, record, &err)) {
    return Stop(ctx, MSGNOCMT, WithReason(record, err), "CP6: ");
  }
  return kOk;
}

Ledger::Entry& LedgerEntry(Run& ctx, std::string_view id) {
  for (Ledger::Entry& e : ctx.system->ledger.entries) {
    if (e.id == id) return e;
  }
  ctx.system->ledger.entries.push_back(Ledger::Entry{std::string(id), -1, -1});
  return ctx.system->ledger.entries.back();
}

bool BeginFile(Run& ctx, platform::AtomicFile& file, const std::string& target) {
  return file.Begin(target, ctx.system->tag);
}

bool CommitStaged(Run& ctx) {
  SystemFiles& sys = *ctx.system;
  if (sys.group.empty()) return true;
  auto forget_pending = [&] {
    for (Ledger::Entry& e : sys.ledger.entries) {
      e.pending = -1;
      e.pending_print = {};
    }
  };
  std::string targets = sys.group.Targets();
  std::string err;
  bool recorded = false;
  bool ok = !sys.broken;
  if (ok) {
    platform::AtomicFile ledger;
    ok = BeginFile(ctx, ledger, sys.ledger_path);
    if (!ok) err = std::string("create ") + sys.ledger_path + ": " + std::strerror(errno);
    if (ok) WriteLedger(ledger.out(), sys.ledger, sys.ledger.seq + 1);
    ok = ok && sys.group.Add(ledger);
    ok = ok && sys.group.Commit(sys.ledger.seq + 1, &err, &recorded);
  }
  if (!ok) {
    sys.group.Abandon();
    forget_pending();
    // After a failure past its record the group is left for the next run to
    // complete; a later group would overwrite that record.
    if (!sys.broken) MESSAGE(ctx, kError, MSGNOCMT, WithReason(targets, err), "CP6: ");
    sys.broken = sys.broken || recorded;
    return false;
  }
  ++sys.ledger.seq;
  for (Ledger::Entry& e : sys.ledger.entries) {
    if (e.pending < 0) continue;
    e.committed = e.pending;
    e.committed_print = e.pending_print;
  }
  forget_pending();
  return true;
}

}  // namespace olbek::checkpoint
