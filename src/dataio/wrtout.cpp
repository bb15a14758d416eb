// Output file writer and health flag: the coded health flag from the state
// of health, and one CSV row per pair formatted straight into the output
// data set's buffer, byte for byte what printf would have written.
#include <initializer_list>

#include "dataio/dataio.h"

namespace olbek::dataio {

namespace {

// Upper bounds of the health flag's levels, tested in order; a state of
// health not above `soh` gets `flg`.
struct FlagLevel {
  double soh;
  int flg;
};
constexpr FlagLevel kFlagLevels[] = {{0, 900}, {10, 910}, {25, 925}, {50, 950}, {75, 975}};
constexpr int kFlagBelowFull = 999;  // above 75, below 100
constexpr int kFlagFull = 0;         // 100 or more, and a state of health that is NaN

// The constant of the row's last column.
constexpr int kRowEnd = 555;

char* Fixed(char* p, double value) { return platform::FormatFixed(p, value, 10, 6); }

char* Code(char* p, int value) { return platform::FormatInt(p, value, 3); }

char* Put(char* p, std::string_view text) {
  for (char c : text) *p++ = c;
  return p;
}

// "%1i,%10.6f,%10.6f,%10.6f,%10.6f,%10.6f,%10.6f,%10.6f,"
char* FormatPairAndOutputs(char* p, const IOB& iob, int flg) {
  p = platform::FormatInt(p, flg, 1);
  for (double v : {iob.DT, iob.DA, iob.RUL, iob.PH, iob.SOH, iob.BD, iob.EOL}) {
    *p++ = ',';
    p = Fixed(p, v);
  }
  *p++ = ',';
  return p;
}

// "%10.6f,%10.6f, %10.6f,  %10.6f,  %10.6f,  %10.6f,"
char* FormatFeatures(char* p, const IOB& iob) {
  p = Fixed(p, iob.FDNOM);
  p = Put(p, ",");
  p = Fixed(p, iob.FD);
  p = Put(p, ", ");
  p = Fixed(p, iob.FFP);
  p = Put(p, ",  ");
  p = Fixed(p, iob.DPS);
  p = Put(p, ",  ");
  p = Fixed(p, iob.FFS);
  p = Put(p, ",  ");
  p = Fixed(p, iob.FFIN);
  return Put(p, ",");
}

// "%3i,%3i,%3i,%3i,%3i\n"
char* FormatCodes(char* p, const IOB& iob) {
  for (int code : {iob.RC0, iob.RS0, iob.RC1, iob.RS1}) {
    p = Code(p, code);
    *p++ = ',';
  }
  p = Code(p, kRowEnd);
  *p++ = '\n';
  return p;
}

}  // namespace

void SETAH(const IOB& iob, DW* dw) {
  for (const FlagLevel& level : kFlagLevels) {
    if (iob.SOH <= level.soh) {
      dw->FLG = level.flg;
      return;
    }
  }
  dw->FLG = iob.SOH < 100 ? kFlagBelowFull : kFlagFull;
}

char* FormatRow(char* out, const IOB& iob, int flg) {
  char* p = FormatPairAndOutputs(out, iob, flg);
  p = FormatFeatures(p, iob);
  return FormatCodes(p, iob);
}

int WRTOUT(const IOB& iob, platform::OutputFile& out, const DW& dw, bool* header_due) {
  if (!out.IsOpen()) return kOk;
  if (*header_due) {
    out.Write(kHeader);
    *header_due = false;
  }
  char* row = out.Reserve(kMaxRowChars);
  out.Commit(static_cast<size_t>(FormatRow(row, iob, dw.FLG) - row));
  return kOk;
}

}  // namespace olbek::dataio
