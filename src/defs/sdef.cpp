// System definition: CBSDEF decides between building and reading back, and
// BLDSDEF turns the SDEF data set into the SDEF checkpoint, one line per node.
#include <algorithm>
#include <vector>

#include "checkpoint/checkpoint.h"
#include "defs/defs.h"

namespace olbek::defs {

namespace {

int FailKeyword(Run& ctx, PW* pw, std::string_view keyword) {
  std::string text(MSGINVK);
  text += keyword;
  text += MSGINVKIN;
  return FailDefinitions(ctx, pw, text, pw->SDEFDS, "SD3: ");
}

// What the SDEF has given so far.
struct SdefState {
  std::vector<std::string> ids;  // node number ids in file order
  std::string current;           // id the next NDFNAME belongs to
};

// Applies one tokenized line; returns 0, 12 on failure, or -1 after ENDDEF.
int ApplySdefLine(Run& ctx, PW* pw, const KS& ks, SdefState& st, platform::AtomicFile& cpt) {
  if (ks.KSKEY == "ENDDEF") return -1;
  if (ks.KSKEY == "NDNUMID") {
    if (static_cast<int>(st.ids.size()) == kUsableSlots) {
      return FailDefinitions(ctx, pw, MSGTMND, pw->SDEFDS, "SD5: ");
    }
    std::string_view id = DropLineEnd(ks.KSVAL);
    // Two nodes with one id would share their checkpoint files.
    if (!IsNamePart(id, kNodeIdChars) ||
        std::find(st.ids.begin(), st.ids.end(), id) != st.ids.end()) {
      return FailKeyword(ctx, pw, ks.KSKEY);
    }
    st.ids.emplace_back(id);
    st.current = id;
    return 0;
  }
  if (ks.KSKEY == "NDFNAME") {
    std::string_view name = DropLineEnd(CutExtension(ks.KSVAL));
    if (st.ids.empty() || !IsNamePart(name, std::string_view::npos)) {
      return FailKeyword(ctx, pw, ks.KSKEY);
    }
    cpt.Write(st.current);
    cpt.Write(",");
    cpt.Write(name);
    cpt.Write("\n");
    return 0;
  }
  return FailKeyword(ctx, pw, ks.KSKEY);
}

}  // namespace

int CBSDEF(Run& ctx, PW* pw, KS* ks, SdefBuild* build) {
  bool exists = platform::CanOpenForReading(pw->SDEFCPT);
  *build = static_cast<SdefBuild>(ctx.BUILDSW + (exists ? 0 : 2));
  if (*build == SdefBuild::kReadBack) return kOk;
  if (*build == SdefBuild::kReplace) MESSAGE(ctx, 0, MSGREP, pw->SDEFNAM, "CBS: ");
  return BLDSDEF(ctx, pw, ks);
}

int BLDSDEF(Run& ctx, PW* pw, KS* ks) {
  platform::InputFile in;
  if (!in.Open(pw->SDEFDS)) return FailDefinitions(ctx, pw, MSGUO, pw->SDEFDS, "SD1: ");
  // The checkpoint replaces the old one only when the whole SDEF is good.
  platform::AtomicFile cpt;
  if (!checkpoint::BeginFile(ctx, cpt, pw->SDEFCPT)) {
    return FailDefinitions(ctx, pw, MSGUO, pw->SDEFCPT, "SD2: ");
  }
  SdefState st;
  int64_t pos = 0;
  std::string line;
  while (ReadDefLine(in, pos, line)) {
    if (line[0] == '%') continue;
    ks->KSLINE = line;
    PSNDEF(*ks, ks);
    int rc = ApplySdefLine(ctx, pw, *ks, st, cpt);
    if (rc > 0) return rc;
    if (rc < 0) break;
  }
  if (st.ids.empty()) return FailDefinitions(ctx, pw, MSGNODEF, pw->SDEFDS, "SD4: ");
  if (!ctx.system->group.Add(cpt)) return FailDefinitions(ctx, pw, MSGUO, pw->SDEFCPT, "SD2: ");
  ctx.SNN = static_cast<int>(st.ids.size());
  return kOk;
}

std::string_view CutExtension(std::string_view name) {
  size_t start = name.find_first_not_of('.');
  if (start == std::string_view::npos) return {};
  name.remove_prefix(start);
  return name.substr(0, name.find('.'));
}

bool ReadSdefEntry(platform::InputFile& in, int k, std::string* id, std::string* name) {
  std::string line;
  int64_t pos = 0;
  for (int i = 1; i <= k; ++i) {
    int64_t next;
    // An entry is an id and a name; a line far longer is damage.
    if (!in.ReadLine(pos, line, next, kMaxSdefEntry + 1) || line == "\n") return false;
    if (line.size() > kMaxSdefEntry) return false;
    pos = next;
  }
  if (!line.empty() && line.back() == '\n') line.pop_back();
  size_t comma = line.find(',');
  if (comma == 0 || comma == std::string::npos || comma + 1 == line.size()) return false;
  *id = line.substr(0, comma);
  *name = line.substr(comma + 1);
  return true;
}

int FailDefinitions(Run& ctx, PW* pw, std::string_view text, std::string_view subject,
                    std::string_view tag) {
  FailItem(ctx, pw != nullptr ? &pw->PSTATE : nullptr, kSevere, text, subject, tag);
  MESSAGE(ctx, 0, MSGEND, "", tag);
  return kSevere;
}

}  // namespace olbek::defs
