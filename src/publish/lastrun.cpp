// Each system's last run, from the last fleet run's joblog or from the
// system's own run log, whichever holds the later run.
#include <algorithm>
#include <cstdio>
#include <fstream>
#include <vector>

#include "core/core.h"
#include "fleet/fleet.h"
#include "publish/publish.h"

namespace olbek::publish {

namespace {

// The run log's time stamp and the blank that starts every message line.
bool ParseStamp(std::string_view line, std::tm* t, size_t* rest) {
  int n = 0;
  std::string text(line.substr(0, 40));
  if (std::sscanf(text.c_str(), "%d-%d-%d %d:%d:%d: %n", &t->tm_year, &t->tm_mon, &t->tm_mday,
                  &t->tm_hour, &t->tm_min, &t->tm_sec, &n) != 6 ||
      n == 0) {
    return false;
  }
  t->tm_year -= 1900;
  t->tm_mon -= 1;
  t->tm_isdst = -1;
  // "%n" after a blank in the format skipped both blanks; step back onto the line's own.
  *rest = static_cast<size_t>(n) - 1;
  return true;
}

int SeverityLevel(std::string_view sev) {
  for (int level : {0, 4, 8, kSevere}) {
    if (SeverityTag(level) == sev) return level;
  }
  return -1;
}

// The words of a shell command line as GNU parallel's -q quotes them:
// single quotes, double quotes and backslashes.
std::vector<std::string> ShellWords(std::string_view line) {
  std::vector<std::string> words;
  std::string word;
  bool in_word = false;
  for (size_t i = 0; i < line.size(); ++i) {
    char c = line[i];
    if (c == ' ' || c == '\t') {
      if (in_word) words.push_back(word);
      word.clear();
      in_word = false;
      continue;
    }
    in_word = true;
    if (c == '\'') {
      size_t end = line.find('\'', i + 1);
      if (end == std::string_view::npos) end = line.size();
      word.append(line.substr(i + 1, end - i - 1));
      i = end;
    } else if (c == '"') {
      for (++i; i < line.size() && line[i] != '"'; ++i) {
        if (line[i] == '\\' && i + 1 < line.size()) ++i;
        word += line[i];
      }
    } else if (c == '\\' && i + 1 < line.size()) {
      word += line[++i];
    } else {
      word += c;
    }
  }
  if (in_word) words.push_back(word);
  return words;
}

}  // namespace

LastRun ReadRunLog(const std::string& path) {
  LastRun last;
  std::ifstream in(path, std::ios::binary);
  int level = 0;
  for (std::string line; std::getline(in, line);) {
    std::tm t{};
    size_t rest = 0;
    if (!ParseStamp(line, &t, &rest) || line.size() < rest + 4) continue;
    int l = SeverityLevel(std::string_view(line).substr(rest, 4));
    if (l < 0) continue;
    level = std::max(level, l);
    if (!line.ends_with(MSGEND)) continue;
    // The end message closes a run; later lines belong to the next one.
    last.known = true;
    last.ended = std::mktime(&t);
    last.status = level;
    last.source = "runlog";
    level = 0;
  }
  return last;
}

std::string JobSdef(std::string_view command) {
  std::vector<std::string> words = ShellWords(command);
  return words.size() >= 2 ? words[1] : std::string();
}

std::map<std::string, LastRun> ReadFleetJoblog(const std::string& path) {
  std::map<std::string, LastRun> jobs;
  std::vector<fleet::JoblogLine> lines;
  fleet::ReadJoblogLines(path, &lines);  // none when the fleet never ran
  for (const fleet::JoblogLine& job : lines) {
    std::string sdef = JobSdef(job.command);
    if (sdef.empty()) continue;
    // A job ended by a signal counts as one that could not run, as in the fleet's summary.
    jobs[sdef] = {true, static_cast<std::time_t>(job.start + job.runtime),
                  job.signal != 0 ? kSevere : job.exit, "joblog"};
  }
  return jobs;
}

LastRun FindLastRun(const std::string& root, const std::string& sdef,
                    const std::map<std::string, LastRun>& joblog) {
  LastRun log = ReadRunLog(root + std::string(kLogPrefix) + TextFileName(sdef));
  auto job = joblog.find(sdef);
  if (job == joblog.end()) return log;
  // The run log's stamps are whole seconds and its end message comes before
  // the job's end: only a run log a second later than the job is a later run.
  if (log.known && log.ended > job->second.ended + 1) return log;
  return job->second;
}

}  // namespace olbek::publish
