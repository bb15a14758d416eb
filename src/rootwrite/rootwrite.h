// Writing a run's root: the directory layout, input data sets, NDEFs and
// SDEFs, with every node id and name checked against what the program
// accepts, so that a written root always builds.
#pragma once

#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace olbek::rootwrite {

/// Most nodes one SDEF may list (the program's usable node slots).
constexpr size_t kNodesPerSdef = 24;

/// One NDEF line: keyword and value, written as `KEY = value`.
using Setting = std::pair<std::string, std::string>;

/// One node of a system: its id, its NDEF name, its input data set name and
/// its engine parameters (NDEF keywords other than INFILE).
struct Node {
  std::string id;
  std::string ndef;
  std::string infile;
  std::vector<Setting> settings;
};

/// The NDEF and input data set name of the unit `id` of a table: UNIT<id>.
std::string UnitName(std::string_view id);
/// True when `id` is a node number id the program reads back into file names.
bool IsNodeId(std::string_view id);
/// True when `name` can be an SDEF, NDEF or input name (no extension, no blank).
bool IsDefName(std::string_view name);
/// True when `key` is an engine parameter keyword of an NDEF.
bool IsParameterKey(std::string_view key);
/// Checks one setting: a known parameter keyword and a plain decimal value.
bool CheckSetting(const Setting& s, std::string* err);

/// Reads a `KEY = value` list (NDEF syntax, `%` comments, ENDDEF ends it).
bool ReadSettings(const std::string& path, std::vector<Setting>* out, std::string* err);
/// Formats settings as NDEF lines, one `KEY = value` per line.
std::string FormatSettings(const std::vector<Setting>& settings);

/// Creates ROOT/OLBEK/DEFS/{SDEF,NDEF} and ROOT/OLBEK/DATA/{DINP,DOUT,CPT,LOG}.
bool MakeLayout(const std::string& root, std::string* err);
/// Writes the input data set ROOT/OLBEK/DATA/DINP/<infile>.txt.
bool WriteInput(const std::string& root, const std::string& infile, std::string_view text,
                std::string* err);
/// Path of the input data set ROOT/OLBEK/DATA/DINP/<infile>.txt.
std::string InputPath(const std::string& root, const std::string& infile);
/// Makes the input data set <infile> a symbolic link to `target` (an
/// absolute path), so that lines appended to the target are read by later
/// runs; replaces an existing entry without writing through it.
bool LinkInput(const std::string& root, const std::string& infile, const std::string& target,
               std::string* err);
/// Makes the input data set <infile> a copy of the file `source`; replaces an
/// existing entry without writing through it.
bool CopyInput(const std::string& root, const std::string& infile, const std::string& source,
               std::string* err);
/// Path of the NDEF ROOT/OLBEK/DEFS/NDEF/<name>.txt.
std::string NdefPath(const std::string& root, const std::string& name);
/// Path of the SDEF ROOT/OLBEK/DEFS/SDEF/<name>.txt.
std::string SdefPath(const std::string& root, const std::string& name);
/// Writes the NDEF ROOT/OLBEK/DEFS/NDEF/<node.ndef>.txt.
bool WriteNdef(const std::string& root, const Node& node, std::string* err);
/// Writes the SDEF ROOT/OLBEK/DEFS/SDEF/<name>.txt listing `nodes` (at most 24).
bool WriteSdef(const std::string& root, const std::string& name, const std::vector<Node>& nodes,
               std::string* err);
/// True when an entry is at `path`: a file, a directory or a link (even one
/// that points nowhere), which writing there would replace.
bool EntryExists(const std::string& path);
/// The first `most` of `paths` and a count of the rest ("A, B and 3 more").
std::string ListPaths(const std::vector<std::string>& paths, size_t most = 5);
/// The name of the n-th (1-based) SDEF WriteSystems writes: <prefix>01, ...
std::string SystemName(const std::string& prefix, size_t n);
/// What writing `nodes` with their inputs as the systems of WriteSystems
/// would replace under `root`, and the systems holding a replaced file,
/// which must be built again (BUILD 1).
struct Replaced {
  std::vector<std::string> paths;
  std::vector<std::string> systems;
};
Replaced FindReplaced(const std::string& root, const std::string& prefix,
                      const std::vector<Node>& nodes);
/// Writes NDEFs for all nodes and SDEFs <prefix>01, <prefix>02, ... of at
/// most 24 nodes each, in order; returns the SDEF names in `sdefs`.
bool WriteSystems(const std::string& root, const std::string& prefix,
                  const std::vector<Node>& nodes, std::vector<std::string>* sdefs,
                  std::string* err);

}  // namespace olbek::rootwrite
