// What every olbek command that reads a table shares: the `--missing`
// option and the note of the rows it dropped.
#include <cstdio>
#include <map>

#include "olbek/commands.h"

namespace olbek::tools {

void AddMissingOption(CLI::App* cmd, table::Missing* missing) {
  const std::map<std::string, table::Missing> names{
      {std::string(table::kMissingNames[0]), table::Missing::kError},
      {std::string(table::kMissingNames[1]), table::Missing::kSkip}};
  cmd->add_option("--missing", *missing,
                  "a row with a cell that is no finite number: error (stop, naming the cell) "
                  "or skip (drop the row)")
      ->transform(CLI::CheckedTransformer(names).description(""))
      ->option_text("error|skip")
      ->default_str("error");
}

void NoteDropped(const std::string& path, size_t rows) {
  if (rows > 0) std::printf("%s: %s\n", path.c_str(), table::DroppedRows(rows).c_str());
}

}  // namespace olbek::tools
