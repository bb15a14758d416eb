// The one place where tuning borrows the program's own routines: the NDEF
// setter builds a workspace from settings, the engine entry runs the pairs
// and the output writer formats the rows, so that tuning sees exactly what
// a run of the program would.
#include <memory>

#include "dataio/dataio.h"
#include "defs/defs.h"
#include "engine/engine.h"
#include "tune/tune.h"

namespace olbek::tune {

bool MakeWorkspace(const std::vector<rootwrite::Setting>& settings, AW* aw, std::string* err) {
  // The setter reports through a run context; its messages go nowhere.
  auto ctx = std::make_unique<Run>();
  ctx->LOGSW = 0;
  std::FILE* sink = std::fopen("/dev/null", "w");
  if (sink != nullptr) ctx->console = sink;
  initAW(aw);
  DW dw;
  KS ks;
  bool ok = true;
  for (const rootwrite::Setting& s : settings) {
    if (!rootwrite::CheckSetting(s, err)) {
      ok = false;
      break;
    }
    ks.KSLINE = s.first + " = " + s.second + "\n";
    defs::PSNDEF(ks, &ks);
    if (defs::SETNDVAL(*ctx, ks, &dw, aw) > 0) {
      *err = "the NDEF reader refuses " + s.first + " = " + s.second;
      ok = false;
      break;
    }
  }
  if (sink != nullptr) std::fclose(sink);
  return ok;
}

void RunSeries(const AW& start, const Series& series, std::vector<IOB>* rows) {
  engine::Engine engine;
  AW aw = start;
  IOB iob;
  rows->clear();
  rows->reserve(series.time.size());
  for (size_t i = 0; i < series.time.size(); ++i) {
    iob.DT = series.time[i];
    iob.DA = series.value[i];
    engine.OLBEK22(aw, iob, &aw, &iob);
    rows->push_back(iob);
  }
}

std::string FormatRows(const std::vector<IOB>& rows) {
  std::string text(dataio::kHeader);
  DW dw;
  char row[dataio::kMaxRowChars];
  for (const IOB& iob : rows) {
    dataio::SETAH(iob, &dw);
    text.append(row, dataio::FormatRow(row, iob, dw.FLG));
  }
  return text;
}

}  // namespace olbek::tune
