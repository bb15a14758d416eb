// Command line and start-up: the five arguments become the switches and the
// directory names of the run, and every node slot gets the working records'
// defaults; a switch outside its values is named. Start-up opens no file.
#include <initializer_list>
#include <string>

#include "defs/defs.h"
#include "driver/driver.h"
#include "view/view.h"

namespace olbek::driver {

namespace {

// Longest SDEF name argument that BUILDFN's work copy holds.
constexpr size_t kMaxSdefNameArg = 127;

std::string Prefix(std::string_view text, size_t width) {
  return std::string(text.substr(0, width));
}

// The working PW and DW as every node starts, in every slot.
void SetWorkingDefaults(Context& ctx) { view::StartingRecords(ctx, &ctx.pw, &ctx.dw); }

// Widest MODE that the switch takes whole.
constexpr size_t kModeChars = 19;
constexpr int kMaxMode = 10001;

bool IsWholeNumber(std::string_view text, size_t width, int max) {
  if (text.empty() || text.size() > width) return false;
  for (char c : text) {
    if (c < '0' || c > '9') return false;
  }
  return platform::ToInt(text) <= max;
}

bool IsOneOf(std::string_view text, std::initializer_list<std::string_view> values) {
  for (std::string_view v : values) {
    if (text == v) return true;
  }
  return false;
}

// A LOG, MODE or BUILD that is not one of its documented values still acts
// as the switches make of it, but is named (to the console: the run log is
// not named yet), so that a mistyped switch is never taken silently.
void ReportLooseSwitches(Context& ctx, const Args& args) {
  std::string_view log = args[1], mode = args[2], build = args[3];
  if (!IsOneOf(log, {"0", "1", "2"})) MESSAGE(ctx, kWarning, MSGINVARG, log, "ARG: ");
  if (!IsWholeNumber(mode, kModeChars, kMaxMode)) MESSAGE(ctx, kWarning, MSGINVARG, mode, "ARG: ");
  if (!IsOneOf(build, {"0", "1"})) MESSAGE(ctx, kWarning, MSGINVARG, build, "ARG: ");
}

}  // namespace

void StartUp(Context& ctx, const Args& args) {
  for (Node& node : ctx.nodes) node.headerDue = true;
  ctx.CSDEFNAM = std::string(kDefaultSdefName);
  ctx.root = std::string(args[4]);
  PlaceDirectories(ctx, ctx.root);
  SetWorkingDefaults(ctx);
  ctx.SNN = 0;
  ctx.CNN = 0;
  for (int i = 0; i < kUsableSlots; ++i) {
    ctx.nodes[i].pw = ctx.pw;
    ctx.nodes[i].dw = ctx.dw;
    ctx.nodes[i].aw = API;
  }
  ctx.CBUILD = Prefix(args[3], 5);
  ctx.CMODE = Prefix(args[2], kModeChars);
  ctx.CLOG = Prefix(args[1], 5);
  ctx.CSDEFNAM = std::string(args[0]);
  ctx.pw.SDEFNAM = ctx.CSDEFNAM;
  ctx.BUILD = platform::ToInt(ctx.CBUILD);
  ctx.MODE = platform::ToInt(ctx.CMODE);
  ctx.LOG = platform::ToInt(ctx.CLOG);
  ctx.LOGSW = (ctx.LOG >= 0 && ctx.LOG <= 2) ? ctx.LOG : 1;
  if (ctx.BUILD == 1) {
    ctx.BUILDSW = 1;
  } else {
    ctx.BUILDSW = 0;
    for (Node& node : ctx.nodes) node.headerDue = false;
  }
  if (ctx.MODE < 0 || ctx.MODE > kMaxMode) ctx.MODE = 0;
  ctx.RC = 0;
  ctx.FCLOSE = ctx.MODE;
  ctx.CNN = 1;
  ReportLooseSwitches(ctx, args);
}

bool CheckArguments(Context& ctx) {
  std::string_view bad;
  if (ctx.CSDEFNAM.size() > kMaxSdefNameArg) {
    bad = ctx.CSDEFNAM;
  } else if (!platform::IsCleanText(ctx.root, ",")) {
    bad = ctx.root;
  } else if (!platform::IsCleanText(defs::CleanSdefName(ctx.CSDEFNAM), ",")) {
    bad = ctx.CSDEFNAM;
  } else {
    return true;
  }
  // The run log is not named yet, so these reach the console: nothing is
  // read or written under the root.
  MESSAGE(ctx, kSevere, MSGINVARG, bad, "ARG: ");
  MESSAGE(ctx, 0, MSGEND, "", "ARG: ");
  return false;
}

}  // namespace olbek::driver
