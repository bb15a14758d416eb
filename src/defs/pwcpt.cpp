// The node parameter checkpoint: BLDNDPW writes a node's PW as one line of
// key/value pairs, GETNNDEF reads it back through the SDEF checkpoint.
#include "checkpoint/checkpoint.h"
#include "defs/defs.h"

namespace olbek::defs {

namespace {

constexpr std::string_view kPwTag = "BPW: ";

void PutPair(platform::OutputFile& out, std::string_view key, std::string_view value) {
  out.Write(key);
  out.Write(",");
  out.Write(value);
  out.Write(",");
}

void PutPair(platform::OutputFile& out, std::string_view key, int value) {
  out.Write(key);
  out.Write(",");
  out.WriteInt(value);
  out.Write(",");
}

void WritePwLine(platform::OutputFile& out, const PW& pw) {
  PutPair(out, "SDEFNAM", pw.SDEFNAM);
  PutPair(out, "SDEFLIB", pw.SDEFLIB);
  PutPair(out, "CPTLIB", pw.CPTLIB);
  PutPair(out, "SDEFDS", pw.SDEFDS);
  PutPair(out, "SNN", pw.SNN);
  PutPair(out, "SDEFCPT", pw.SDEFCPT);
  PutPair(out, "PSTATE", pw.PSTATE);
  PutPair(out, "INNDDS", pw.INNDDS);
  PutPair(out, "NDNUMID", pw.NDNUMID);
  PutPair(out, "NDPW", pw.NDPW);
  PutPair(out, "NDDW", pw.NDDW);
  PutPair(out, "NDAW", pw.NDAW);
  PutPair(out, "NDPWDS", pw.NDPWDS);
  out.Write("ENDDEF,");
  out.WriteInt(pw.ENDDEF);
  out.Write("\n");
}

int Refuse(Run& ctx, PW* pw, std::string_view text, std::string_view subject,
           std::string_view tag) {
  return FailItem(ctx, &pw->PSTATE, kError, text, subject, tag);
}

int Damaged(Run& ctx, PW* pw, std::string_view subject, std::string_view tag) {
  return Refuse(ctx, pw, MSGSDEFD, subject, tag);
}

// The names the node's DW and AW checkpoints are read from: plain file
// names, whatever a damaged checkpoint says.
bool IsPlainName(std::string_view key, std::string_view value) {
  if (key == "NDPW" || key == "NDDW" || key == "NDAW") return platform::IsFileName(value);
  return true;
}

// Stores one pair of the PW checkpoint; false for a key that is not one.
bool SetPwField(PW* pw, std::string_view key, std::string_view value) {
  struct TextKey {
    std::string_view key;
    std::string PW::*field;
  };
  static constexpr TextKey kText[] = {
      {"SDEFNAM", &PW::SDEFNAM}, {"SDEFLIB", &PW::SDEFLIB}, {"CPTLIB", &PW::CPTLIB},
      {"SDEFDS", &PW::SDEFDS},   {"SDEFCPT", &PW::SDEFCPT}, {"INNDDS", &PW::INNDDS},
      {"NDNUMID", &PW::NDNUMID}, {"NDPW", &PW::NDPW},       {"NDDW", &PW::NDDW},
      {"NDAW", &PW::NDAW},       {"MLOGDS", &PW::MLOGDS},
  };
  for (const TextKey& t : kText) {
    if (key == t.key) {
      pw->*t.field = value;
      return true;
    }
  }
  if (key == "SNN") {
    pw->SNN = platform::ToInt(value);
    return true;
  }
  if (key == "PSTATE") {
    pw->PSTATE = platform::ToInt(value);
    return true;
  }
  // NDPWDS keeps the path composed from the SDEF checkpoint.
  return key == "NDPWDS";
}

// Splits the PW checkpoint line at commas (runs of commas are one separator)
// and applies its pairs up to ENDDEF.
int ApplyPwLine(Run& ctx, PW* pw, NNDEF* nn, std::string_view line) {
  if (!line.empty() && line.back() == '\n') line.remove_suffix(1);
  size_t pos = 0;
  auto next_token = [&](std::string& token) {
    pos = line.find_first_not_of(',', pos);
    if (pos == std::string_view::npos) return false;
    size_t end = std::min(line.find(',', pos), line.size());
    token.assign(line.substr(pos, end - pos));
    pos = end;
    return true;
  };
  for (;;) {
    if (!next_token(nn->NNKEY) || !next_token(nn->NNVAL)) {
      return Damaged(ctx, pw, pw->NDPWDS, "ND6: ");
    }
    if (nn->NNKEY == "ENDDEF") return kOk;
    if (nn->NNKEY == "CPTLIB") {
      // The checkpoints are read from this run's directory: the one named,
      // spelled otherwise, or the same place under a moved root.
      if (!platform::IsSameDirectory(nn->NNVAL, ctx.CPTLIB, kCheckpointDir)) {
        return Refuse(ctx, pw, MSGOUTROOT, nn->NNVAL, "ND5: ");
      }
      pw->CPTLIB = ctx.CPTLIB;
      continue;
    }
    if (!IsPlainName(nn->NNKEY, nn->NNVAL) || !SetPwField(pw, nn->NNKEY, nn->NNVAL)) {
      return Damaged(ctx, pw, pw->NDPWDS, "ND5: ");
    }
  }
}

}  // namespace

int BLDNDPW(Run& ctx, PW* pw) {
  platform::AtomicFile file;
  if (checkpoint::BeginFile(ctx, file, pw->NDPWDS)) {
    WritePwLine(file.out(), *pw);
    if (ctx.system->group.Add(file)) return kOk;
  }
  return Refuse(ctx, pw, MSGUO, pw->NDPWDS, kPwTag);
}

int GETNNDEF(Run& ctx, PW* pw, NNDEF* nn) {
  std::string line;
  {
    platform::InputFile sdef;
    if (!sdef.Open(pw->SDEFCPT)) return Refuse(ctx, pw, MSGUO, pw->SDEFCPT, "ND1: ");
    // A restart that finds fewer entries than its node count is damage too:
    // the node would otherwise be lost without a word.
    if (!ReadSdefEntry(sdef, ctx.CNN, &nn->NNKEY, &nn->NNVAL)) {
      return Damaged(ctx, pw, pw->SDEFCPT, "ND2: ");
    }
  }
  // The id becomes part of the node's file names: one no SDEF could give
  // (see BLDSDEF) means the checkpoint is damaged.
  if (!IsNamePart(nn->NNKEY, kNodeIdChars)) return Damaged(ctx, pw, pw->SDEFCPT, "ND2: ");
  nn->NNVAL += LOGTYPE;
  pw->NDNUMID = nn->NNKEY;
  pw->NDPWDS = ctx.CPTLIB + NodeCheckpointName(pw->NDNUMID, SXPW, pw->SDEFNAM);
  platform::InputFile pwcpt;
  if (!pwcpt.Open(pw->NDPWDS)) return Refuse(ctx, pw, MSGUO, pw->NDPWDS, "ND3: ");
  int64_t next;
  if (!pwcpt.ReadLine(0, line, next, checkpoint::kMaxCheckpointLine + 1)) {
    return Damaged(ctx, pw, pw->NDPWDS, "ND4: ");
  }
  if (line.size() > checkpoint::kMaxCheckpointLine) return Damaged(ctx, pw, pw->NDPWDS, "ND5: ");
  return ApplyPwLine(ctx, pw, nn, line);
}

}  // namespace olbek::defs
