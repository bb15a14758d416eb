// Root writer: checks ids and names with the definition readers' own rules
// and writes the layout, input data sets, NDEFs and SDEFs of a run.
#include "rootwrite/rootwrite.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <system_error>

#include "defs/defs.h"
#include "platform/platform.h"

namespace olbek::rootwrite {

namespace {

// Names stay well inside the tokenizer's 128 examined characters of a line.
constexpr size_t kMaxNameChars = 64;

// INFILE is not among the keys, so a setting cannot repeat the INFILE line that WriteNdef writes
// itself. The comparison is exact, upper case included.
constexpr std::string_view kParameterKeys[] = {"FDNM",   "FDC",   "FDZ",    "FDNV",    "FFPFAIL",
                                               "FDCPTS", "FDPTS", "PITTFF", "PIFFSMOD"};

// A value the tokenizer ends at neither a blank nor a ';' nor takes as quoted
// or as a comment.
bool IsPlainToken(std::string_view s) {
  if (s.empty() || s.front() == '%') return false;
  for (char c : s) {
    if (c == ' ' || c == '\t' || c == ';' || c == '\'' || c == '=' || c == '%') return false;
  }
  return true;
}

// Digits with at most one '.': what the NDEF reader accepts as a number.
bool IsPlainNumber(std::string_view s) {
  if (s.empty()) return false;
  bool dot = false, digit = false;
  for (char c : s) {
    if (c == '.' && !dot) {
      dot = true;
    } else if (c >= '0' && c <= '9') {
      digit = true;
    } else {
      return false;
    }
  }
  // At least one digit is needed: "12", ".5" and "5." pass, while ".", "-1", "1e3" and "1.2.3" do
  // not.
  return digit;
}

bool WriteText(const std::filesystem::path& path, std::string_view text, std::string* err) {
  return platform::ReplaceFile(path.string(), text, err);
}

// The strings are joined before the path is made, because operator/ with a part that begins with
// '/' would drop the root: "/r" / "/A" gives "/A".
std::filesystem::path Dir(const std::string& root, std::string_view fixed) {
  // The fixed parts begin with '/', the root is given without a trailing one.
  return std::filesystem::path(root + std::string(fixed));
}

}  // namespace

std::string UnitName(std::string_view id) { return "UNIT" + std::string(id); }

bool IsNodeId(std::string_view id) {
  return defs::IsNamePart(id, defs::kNodeIdChars) && IsPlainToken(id);
}

// The result is used both as a file name and as a value in a definition, so it must pass the rules
// of both.
bool IsDefName(std::string_view name) {
  return defs::IsNamePart(name, kMaxNameChars) && IsPlainToken(name) &&
         name.find('.') == std::string_view::npos;
}

bool IsParameterKey(std::string_view key) {
  for (std::string_view k : kParameterKeys) {
    if (key == k) return true;
  }
  return false;
}

bool CheckSetting(const Setting& s, std::string* err) {
  if (!IsParameterKey(s.first)) {
    *err = "not an engine parameter keyword: '" + s.first + "'";
    return false;
  }
  if (!IsPlainNumber(s.second)) {
    *err = "value of " + s.first + " is not a plain decimal number (digits, one '.'): '" +
           s.second + "'";
    return false;
  }
  return true;
}

// A file that cannot be opened leaves out untouched; a bad setting leaves the ones before it in
// out. The end of the file ends the list just as ENDDEF does.
bool ReadSettings(const std::string& path, std::vector<Setting>* out, std::string* err) {
  std::ifstream in(path);
  if (!in) {
    *err = "cannot read " + path + ": " + std::strerror(errno);
    return false;
  }
  out->clear();
  KS ks;
  int n = 0;
  for (std::string line; std::getline(in, line);) {
    ++n;
    if (line.empty() || line[0] == '%') continue;
    // getline has taken the line end off; it is put back for PSNDEF and dropped again from the
    // value below.
    ks.KSLINE = line + "\n";
    defs::PSNDEF(ks, &ks);
    std::string value(defs::DropLineEnd(ks.KSVAL));
    // This test must come before CheckSetting, which would refuse ENDDEF as an unknown keyword.
    if (ks.KSKEY == "ENDDEF") break;
    Setting s{ks.KSKEY, value};
    // CheckSetting knows nothing of the file, so its message gets the path and line number put in
    // front here.
    if (!CheckSetting(s, err)) {
      *err = path + ":" + std::to_string(n) + ": " + *err;
      return false;
    }
    out->push_back(std::move(s));
  }
  return true;
}

// Nothing is checked here; WriteNdef runs CheckSetting on each setting before it calls this.
std::string FormatSettings(const std::vector<Setting>& settings) {
  std::string text;
  for (const Setting& s : settings) text += s.first + " = " + s.second + "\n";
  return text;
}

bool MakeLayout(const std::string& root, std::string* err) {
  for (std::string_view d : kLayoutDirs) {
    std::error_code ec;
    // A directory that already exists is no error, so the layout can be made again over a root in
    // use. After a failure the directories made so far remain.
    std::filesystem::create_directories(Dir(root, d), ec);
    if (ec) {
      *err = "cannot create " + Dir(root, d).string() + ": " + ec.message();
      return false;
    }
  }
  return true;
}

bool WriteInput(const std::string& root, const std::string& infile, std::string_view text,
                std::string* err) {
  // The name is checked before it becomes part of a path, as in LinkInput and CopyInput.
  if (!IsDefName(infile)) {
    *err = "not a usable input data set name: '" + infile + "'";
    return false;
  }
  return WriteText(InputPath(root, infile), text, err);
}

std::string InputPath(const std::string& root, const std::string& infile) {
  return (Dir(root, kInputDir) / TextFileName(infile)).string();
}

std::string NdefPath(const std::string& root, const std::string& name) {
  return (Dir(root, kNdefDir) / TextFileName(name)).string();
}

std::string SdefPath(const std::string& root, const std::string& name) {
  return (Dir(root, kSdefDir) / TextFileName(name)).string();
}

bool LinkInput(const std::string& root, const std::string& infile, const std::string& target,
               std::string* err) {
  if (!IsDefName(infile)) {
    *err = "not a usable input data set name: '" + infile + "'";
    return false;
  }
  // The link is made at a staged name and renamed over the entry: the rename
  // replaces the entry itself, never the file an old link points to.
  std::filesystem::path path = InputPath(root, infile);
  std::filesystem::path staged = path.string() + ".staged.tmp";
  std::error_code ec;
  // create_symlink fails when its name is taken, so a staged link left by an interrupted call has
  // to go first. The outcome is not looked at: the next call sets ec anew.
  std::filesystem::remove(staged, ec);
  // The target is stored as given and need not exist yet. A relative one would be resolved from
  // the input directory, not from the caller's working directory.
  std::filesystem::create_symlink(target, staged, ec);
  if (!ec) std::filesystem::rename(staged, path, ec);
  if (ec) {
    // The clean-up has its own error code, so that ec still holds the reason for the message
    // below.
    std::error_code ignored;
    std::filesystem::remove(staged, ignored);
    *err = "cannot link " + target + " as " + path.string() + ": " + ec.message();
    return false;
  }
  return true;
}

bool CopyInput(const std::string& root, const std::string& infile, const std::string& source,
               std::string* err) {
  if (!IsDefName(infile)) {
    *err = "not a usable input data set name: '" + infile + "'";
    return false;
  }
  // Binary mode keeps line ends and all other bytes as they are in the source.
  std::ifstream in(source, std::ios::binary);
  if (!in) {
    *err = "cannot read " + source + ": " + std::strerror(errno);
    return false;
  }
  // The source is read to its end before the entry is replaced, so a source that is reached
  // through the old entry is still copied whole. The extra parentheses keep this from being parsed
  // as a function declaration.
  std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  // Replaced by rename: the entry itself, never the file an old link points to.
  return WriteText(InputPath(root, infile), text, err);
}

bool WriteNdef(const std::string& root, const Node& node, std::string* err) {
  if (!IsDefName(node.ndef)) {
    *err = "not a usable NDEF name: '" + node.ndef + "'";
    return false;
  }
  if (!IsDefName(node.infile)) {
    *err = "not a usable input data set name: '" + node.infile + "'";
    return false;
  }
  std::string text = "% node " + node.id + "\nINFILE = " + node.infile + " ;\n";
  // All settings are checked before the file is touched, so a bad one leaves an existing NDEF as
  // it was.
  for (const Setting& s : node.settings) {
    if (!CheckSetting(s, err)) return false;
  }
  text += FormatSettings(node.settings);
  text += "ENDDEF\n";
  return WriteText(NdefPath(root, node.ndef), text, err);
}

bool WriteSdef(const std::string& root, const std::string& name, const std::vector<Node>& nodes,
               std::string* err) {
  if (!IsDefName(name)) {
    *err = "not a usable SDEF name: '" + name + "'";
    return false;
  }
  // The 24 in the message is kNodesPerSdef written out, so the two have to change together.
  if (nodes.empty() || nodes.size() > kNodesPerSdef) {
    *err = "an SDEF lists 1 to 24 nodes, not " + std::to_string(nodes.size());
    return false;
  }
  std::string text = "% system " + name + "\n";
  for (const Node& node : nodes) {
    if (!IsNodeId(node.id)) {
      *err = "not a usable node id (1 to 7 characters, no blank, ';' or '/'): '" + node.id + "'";
      return false;
    }
    if (!IsDefName(node.ndef)) {
      *err = "not a usable NDEF name: '" + node.ndef + "'";
      return false;
    }
    // Each node is a pair of lines, the id first and then its NDEF name, in the order of the
    // nodes.
    text += "NDNUMID = " + node.id + " ;\nNDFNAME = " + node.ndef + " ;\n";
  }
  text += "ENDDEF\n";
  return WriteText(SdefPath(root, name), text, err);
}

bool EntryExists(const std::string& path) {
  std::error_code ec;
  // symlink_status looks at the link itself, so a dangling link counts as an entry. A status that
  // cannot be determined is not not_found either and also counts.
  return std::filesystem::symlink_status(path, ec).type() != std::filesystem::file_type::not_found;
}

std::string ListPaths(const std::vector<std::string>& paths, size_t most) {
  std::string list;
  for (size_t i = 0; i < paths.size() && i < most; ++i) {
    if (i > 0) list += ", ";
    list += paths[i];
  }
  if (paths.size() > most) list += " and " + std::to_string(paths.size() - most) + " more";
  return list;
}

std::string SystemName(const std::string& prefix, size_t n) {
  char number[32];
  // The width is a minimum: 1 gives "01" and 100 gives "100", so from 100 on the names no longer
  // sort in number order.
  std::snprintf(number, sizeof number, "%02zu", n);
  return prefix + number;
}

// The cut into systems must stay the same as in WriteSystems, or the names reported here would not
// be those written. With 50 nodes, 01 holds nodes 0 to 23, 02 holds 24 to 47 and 03 holds 48 and
// 49.
Replaced FindReplaced(const std::string& root, const std::string& prefix,
                      const std::vector<Node>& nodes) {
  Replaced r;
  for (size_t first = 0; first < nodes.size(); first += kNodesPerSdef) {
    std::string name = SystemName(prefix, first / kNodesPerSdef + 1);
    std::vector<std::string> paths{SdefPath(root, name)};
    for (size_t i = first; i < nodes.size() && i < first + kNodesPerSdef; ++i) {
      paths.push_back(InputPath(root, nodes[i].infile));
      paths.push_back(NdefPath(root, nodes[i].ndef));
    }
    // The count before this system's paths are tested shows afterwards whether any was found, so a
    // system is listed once however many of its files exist.
    size_t had = r.paths.size();
    for (const std::string& p : paths) {
      if (EntryExists(p)) r.paths.push_back(p);
    }
    if (r.paths.size() > had) r.systems.push_back(name);
  }
  return r;
}

// NDEFs are all written before the first SDEF, so that no new SDEF names an NDEF still to come.
// The input data sets are not written here. After a failure the files written so far stay, and
// sdefs lists only the SDEFs completed. No nodes means no SDEF and success.
bool WriteSystems(const std::string& root, const std::string& prefix,
                  const std::vector<Node>& nodes, std::vector<std::string>* sdefs,
                  std::string* err) {
  sdefs->clear();
  if (!MakeLayout(root, err)) return false;
  for (const Node& node : nodes) {
    if (!WriteNdef(root, node, err)) return false;
  }
  for (size_t first = 0; first < nodes.size(); first += kNodesPerSdef) {
    // The last part may be shorter, and it is never empty because first is below the node count.
    size_t last = std::min(nodes.size(), first + kNodesPerSdef);
    std::string name = SystemName(prefix, first / kNodesPerSdef + 1);
    std::vector<Node> part(nodes.begin() + static_cast<std::ptrdiff_t>(first),
                           nodes.begin() + static_cast<std::ptrdiff_t>(last));
    if (!WriteSdef(root, name, part, err)) return false;
    sdefs->push_back(name);
  }
  return true;
}

}  // namespace olbek::rootwrite
