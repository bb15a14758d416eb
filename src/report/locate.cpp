// Finding a system's nodes the way a run-mode restart of UD_OLBEK does: the
// SDEF checkpoint gives each node's id and NDEF name, its PW checkpoint the
// DW checkpoint, and the DW checkpoint the path of its output data set. This
// is the only file of the report that uses the program's records.
#include <sys/stat.h>

#include <algorithm>
#include <filesystem>
#include <memory>

#include "checkpoint/checkpoint.h"
#include "defs/defs.h"
#include "driver/driver.h"
#include "report/report.h"

namespace olbek::report {

namespace {

bool IsDirectory(const std::string& path) {
  struct stat st;
  return stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

// Everything written to `file` so far; closes it.
std::string Drain(std::FILE* file) {
  std::string text;
  std::rewind(file);
  char buf[4096];
  for (size_t n; (n = std::fread(buf, 1, sizeof buf, file)) > 0;) text.append(buf, n);
  std::fclose(file);
  return text;
}

// One attempt with the root spelt as given; the program's messages go to `console`.
bool LocateUnder(const std::string& root, const std::string& sdef, std::FILE* console,
                 System* system, std::string* err) {
  // Console logging only (LOG 0): the report never writes the run log.
  auto owned = std::make_unique<Context>();
  Context& ctx = *owned;
  ctx.console = console;
  driver::StartUp(ctx, {sdef, "0", "0", "0", root});
  if (!driver::CheckArguments(ctx)) {
    *err = "the SDEF name " + sdef + " cannot name a file";
    return false;
  }
  defs::BUILDFN(ctx, &ctx.pw);
  if (ctx.RC == kNoName) {
    *err = "no SDEF name left in " + sdef;
    return false;
  }
  if (!platform::CanOpenForReading(ctx.pw.SDEFCPT)) {
    *err = "unknown SDEF " + ctx.pw.SDEFNAM + ": no checkpoint " + ctx.pw.SDEFCPT +
           " (has UD_OLBEK built this system under " + root + "?)";
    return false;
  }
  const PW mpw = ctx.pw;
  platform::InputFile sdef_cpt;
  if (!sdef_cpt.Open(mpw.SDEFCPT)) {
    *err = "cannot open " + mpw.SDEFCPT;
    return false;
  }
  defs::NNDEF nn;
  system->name = ctx.pw.SDEFNAM;
  system->nodes.clear();
  // The node count comes from the nodes' own PW checkpoints, as on a restart.
  for (ctx.CNN = 1;; ++ctx.CNN) {
    ctx.pw = mpw;
    if (defs::GETNNDEF(ctx, &ctx.pw, &nn) != kOk) {
      *err = "node " + std::to_string(ctx.CNN) + " of " + ctx.pw.SDEFNAM +
             ": its entry or PW checkpoint cannot be read";
      return false;
    }
    DW dw = ctx.nodes.dw[0];
    if (checkpoint::RESTODW(ctx, ctx.pw, &dw) != kOk) {
      *err = "node " + ctx.pw.NDNUMID + ": its DW checkpoint " + ctx.pw.CPTLIB + ctx.pw.NDDW +
             " cannot be read";
      return false;
    }
    // GETNNDEF keeps only the id; the NDEF name is the entry's second part.
    std::string id, ndef;
    if (!defs::ReadSdefEntry(sdef_cpt, ctx.CNN, &id, &ndef)) ndef = "?";
    system->nodes.push_back({ctx.pw.NDNUMID, ndef, dw.OUTDS});
    if (ctx.CNN >= std::clamp(ctx.pw.SNN, 1, kUsableSlots)) break;
  }
  return true;
}

}  // namespace

bool LocateNodes(const std::string& root, const std::string& sdef, std::FILE* log, System* system,
                 std::string* err) {
  if (!IsDirectory(root)) {
    *err = "no root directory " + root;
    return false;
  }
  // The checkpoints hold the root as UD_OLBEK was given it and are trusted only
  // under that spelling; an operator may give it relative or absolute instead.
  std::vector<std::string> spellings = {root};
  std::error_code ec;
  std::string absolute = std::filesystem::absolute(root, ec).lexically_normal().string();
  while (absolute.size() > 1 && absolute.back() == '/') absolute.pop_back();
  if (!ec && absolute != root) spellings.push_back(absolute);
  std::string canonical = std::filesystem::canonical(root, ec).string();
  if (!ec && canonical != root && canonical != absolute) spellings.push_back(canonical);

  std::string first_err, first_messages;
  for (const std::string& r : spellings) {
    std::FILE* console = std::tmpfile();
    if (console == nullptr) return LocateUnder(r, sdef, log, system, err);
    bool ok = LocateUnder(r, sdef, console, system, err);
    std::string messages = Drain(console);
    if (ok) {
      std::fputs(messages.c_str(), log);
      return true;
    }
    if (r == root) first_err = *err, first_messages = messages;
  }
  std::fputs(first_messages.c_str(), log);
  *err = first_err;
  return false;
}

}  // namespace olbek::report
