// The one message routine: severity tags, the exit status PRC, and routing
// of every message line to the run log and/or the console.
#include <cstdio>
#include <ctime>

#include "core/core.h"

namespace olbek {

std::string_view SeverityTag(int level) {
  switch (level) {
    case 0:
      return " I00";
    case 4:
      return " W04";
    case 8:
      return " E08";
    default:
      return " S12";
  }
}

std::string FormatTimeStamp(const std::tm& t) {
  char buf[96];
  std::snprintf(buf, sizeof buf, "%d-%d-%d %d:%d:%d: ", t.tm_year + 1900, t.tm_mon + 1, t.tm_mday,
                t.tm_hour, t.tm_min, t.tm_sec);
  return buf;
}

namespace {

// Appends the time-stamped line to the run log; the log is opened and closed
// for every message, so that each one has reached the file (not the disk:
// nothing syncs it) when MESSAGE returns.
bool WriteRunLog(const Run& ctx) {
  if (ctx.CMLOGDS.empty()) return false;
  std::time_t now = std::time(nullptr);
  std::tm local{};
  localtime_r(&now, &local);
  std::string record = FormatTimeStamp(local);
  record += ctx.MSGO;
  return platform::AppendText(ctx.CMLOGDS, record);
}

void WriteConsole(const Run& ctx) { std::fwrite(ctx.MSGO.data(), 1, ctx.MSGO.size(), ctx.console); }

}  // namespace

namespace {

// Sends the composed line in MSGO where LOGSW says.
void Route(Run& ctx, int level) {
  if (level > ctx.PRC) ctx.PRC = level;
  if (ctx.LOGSW > 0 && !WriteRunLog(ctx) && ctx.LOGSW == 1) WriteConsole(ctx);
  if (ctx.LOGSW == 0 || ctx.LOGSW == 2) WriteConsole(ctx);
}

}  // namespace

void MESSAGE(Run& ctx, int level, std::string_view text, std::string_view subject,
             std::string_view tag) {
  std::string& line = ctx.MSGO;
  line.assign(SeverityTag(level));
  const size_t start = line.size();
  line += tag;
  const size_t body = line.size();
  line += text;
  line += subject;
  // The body (text and subject) may carry bytes of an input line: its own
  // line end is dropped so that no empty line follows, and any other control
  // byte is shown as '?' so that no input can steer a terminal.
  if (line.size() > body && line.back() == '\n') line.pop_back();
  for (size_t i = body; i < line.size(); ++i) {
    const unsigned char c = static_cast<unsigned char>(line[i]);
    if ((c < 0x20 && c != '\t') || c == 0x7F) line[i] = '?';
  }
  if (ctx.journal != nullptr) {
    if (level > ctx.PRC) ctx.PRC = level;
    ctx.journal->push_back(Logged{ctx.pass, level, line.substr(start)});
    return;
  }
  line += '\n';
  Route(ctx, level);
}

void WriteLogged(Run& ctx, const Logged& message) {
  ctx.MSGO.assign(SeverityTag(message.level));
  ctx.MSGO += message.body;
  ctx.MSGO += '\n';
  Route(ctx, message.level);
}

int FailItem(Run& ctx, int* state, int level, std::string_view text, std::string_view subject,
             std::string_view tag) {
  if (state != nullptr) *state = ERROR;
  MESSAGE(ctx, level, text, subject, tag);
  return level;
}

}  // namespace olbek
