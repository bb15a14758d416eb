// Node definitions: SETNDVAL applies one NDEF line to the node's DW and a
// fresh engine workspace, BLDDWAW reads a node's NDEF and writes its DW and
// AW checkpoints.
#include <climits>
#include <cmath>

#include "checkpoint/checkpoint.h"
#include "defs/defs.h"

namespace olbek::defs {

namespace {

// INTYPE and OUTTYPE fit a seven-character field.
constexpr size_t kTypeChars = 7;
// The numeric test looks at no more than this many characters.
constexpr size_t kNumericChars = 128;

// A plain number: digits with at most one '.', up to the value's LF (an
// empty value passes and converts to 0).
bool IsPlainNumber(std::string_view value) {
  bool dot = false;
  for (size_t i = 0; i < value.size() && i < kNumericChars; ++i) {
    char c = value[i];
    if (c == '\n') return true;
    if (c == '.' && !dot) {
      dot = true;
    } else if (c < '0' || c > '9') {
      return false;
    }
  }
  return true;
}

// The fraction cut off toward zero, held within the int range.
int Truncate(double value) {
  if (std::isnan(value)) return 0;
  if (value >= static_cast<double>(INT_MAX)) return INT_MAX;
  if (value <= static_cast<double>(INT_MIN)) return INT_MIN;
  return static_cast<int>(value);
}

int FailKeyword(Run& ctx, std::string_view keyword) {
  std::string text(MSGINVK);
  text += keyword;
  text += MSGINVKDEF;
  return FailDefinitions(ctx, nullptr, text, "", "VAL1: ");
}

// Stores a numeric keyword's value; false when the keyword is none of them.
bool SetNumber(std::string_view key, const std::string& value, AW* aw) {
  struct DoubleKey {
    std::string_view key;
    double AW::*field;
  };
  static constexpr DoubleKey kDoubles[] = {
      {"FDNM", &AW::FDNM}, {"FDC", &AW::FDC}, {"FDZ", &AW::FDZ}, {"FDNV", &AW::FDNV}};
  // PLSTAT is recognised by its first six characters.
  if (key.substr(0, 6) == "PLSTAT") {
    aw->PLSTAT = platform::ToInt(value);
    return true;
  }
  for (const DoubleKey& d : kDoubles) {
    if (key == d.key) {
      aw->*d.field = platform::ToDouble(value);
      return true;
    }
  }
  if (key == "PIFFSMOD") {
    aw->PIFFSMOD = Truncate(platform::ToDouble(value));
  } else if (key == "FFPFAIL") {
    aw->FFPFAIL = platform::ToDouble(value);
  } else if (key == "FDCPTS") {
    aw->FDCPTS = platform::ToInt(value);
  } else if (key == "FDPTS") {
    aw->FDPTS = platform::ToInt(value);
  } else if (key == "PITTFF") {
    aw->PITTFF = platform::ToDouble(value);
  } else {
    return false;
  }
  return true;
}

// Stores a text keyword's value (one trailing LF dropped); 0, 12 for a
// value that cannot be part of a file name, or -1 when the keyword is none.
int SetText(Run& ctx, std::string_view key, std::string_view value, DW* dw) {
  std::string DW::*field = nullptr;
  size_t max_len = std::string_view::npos;
  if (key == "INFILE") {
    field = &DW::INFILE;
  } else if (key == "INTYPE") {
    field = &DW::INTYPE;
    max_len = kTypeChars;
  } else if (key == "OUTTYPE") {
    field = &DW::OUTTYPE;
    max_len = kTypeChars;
  } else {
    return -1;
  }
  std::string_view name = DropLineEnd(value);
  if (!IsNamePart(name, max_len)) return FailKeyword(ctx, key);
  dw->*field = name;
  return kOk;
}

// Fails the node's build on a file that cannot be opened; the pending
// checkpoints are discarded with their AtomicFile objects.
int FailOpen(Run& ctx, PW* pw, const std::string& path, std::string_view tag) {
  return FailItem(ctx, &pw->PSTATE, kError, MSGUO, path, tag);
}

// Applies the NDEF's lines up to ENDDEF or the end of the file; `ks` is
// the scratch record each line is tokenized into.
int ApplyNdef(Run& ctx, platform::InputFile& in, DW* dw, AW* aw, KS* ks) {
  int64_t pos = 0;
  std::string line;
  while (ReadDefLine(in, pos, line)) {
    if (line[0] == '\n' || line[0] == '%') continue;
    ks->KSLINE = line;
    PSNDEF(*ks, ks);
    int rc = SETNDVAL(ctx, *ks, dw, aw);
    if (rc > 0) return rc;
    if (ks->KSKEY == "ENDDEF") break;
  }
  return kOk;
}

}  // namespace

int SETNDVAL(Run& ctx, const KS& ks, DW* dw, AW* aw) {
  const std::string& key = ks.KSKEY;
  const std::string& value = ks.KSVAL;
  if (key == "ENDDEF") return kOk;
  int text = SetText(ctx, key, value, dw);
  if (text >= 0) return text;
  if (!SetNumber(key, value, aw)) return FailKeyword(ctx, key);
  if (IsPlainNumber(value)) return kOk;
  std::string message(MSGINVKNUM);
  message += key;
  message += " = ";
  message += value;
  return FailDefinitions(ctx, nullptr, message, "", "VAL2: ");
}

int BLDDWAW(Run& ctx, PW* pw, DW* dw, KS* ks) {
  platform::InputFile in;
  if (!in.Open(pw->INNDDS)) return FailOpen(ctx, pw, pw->INNDDS, "BDI: ");
  dw->SDEFNAM = pw->SDEFNAM;
  dw->NDDWDS = pw->CPTLIB + pw->NDDW;
  dw->NDAWDS = pw->CPTLIB + pw->NDAW;
  // Both checkpoints join the build's group only when the whole NDEF is good.
  platform::AtomicFile dwcpt;
  if (!checkpoint::BeginFile(ctx, dwcpt, dw->NDDWDS)) return FailOpen(ctx, pw, dw->NDDWDS, "BDW: ");
  platform::AtomicFile awcpt;
  if (!checkpoint::BeginFile(ctx, awcpt, dw->NDAWDS)) return FailOpen(ctx, pw, dw->NDAWDS, "BAW: ");
  AW aw;
  initAW(&aw);
  // A failed build leaves the data set names as they were on entry.
  const std::string old_inds = dw->INDS;
  const std::string old_outds = dw->OUTDS;
  auto fail = [&](int rc) {
    dw->INDS = old_inds;
    dw->OUTDS = old_outds;
    pw->PSTATE = ERROR;
    return rc;
  };
  int rc = ApplyNdef(ctx, in, dw, &aw, ks);
  if (rc > 0) return fail(rc);
  dw->INDS = ctx.DINPLIB + dw->INFILE + dw->INTYPE;
  dw->OUTDS = ctx.DOUTLIB + OutputDataSetName(pw->NDNUMID, pw->SDEFNAM, dw->INFILE, dw->OUTTYPE);
  checkpoint::WCPTND(ctx, dwcpt.out(), dw);
  checkpoint::WCPTAPI(awcpt.out(), aw);
  // Both are written out before either joins the group, so that a write
  // error leaves neither in it.
  if (!dwcpt.Stage()) return fail(FailOpen(ctx, pw, dw->NDDWDS, "BDW: "));
  if (!awcpt.Stage()) return fail(FailOpen(ctx, pw, dw->NDAWDS, "BAW: "));
  ctx.system->group.Add(dwcpt);
  ctx.system->group.Add(awcpt);
  return kOk;
}

}  // namespace olbek::defs
