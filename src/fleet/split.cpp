// olbek fleet split: reads the fleet table and turns its units into a root's
// input data sets (links to the user's files, or copies), one NDEF per unit
// and SDEFs of at most 24 nodes, after checking everything it would write.
#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <system_error>

#include "fleet/fleet.h"
#include "rootwrite/rootwrite.h"

namespace olbek::fleet {

namespace fs = std::filesystem;

namespace {

std::string_view Trim(std::string_view s) {
  while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
  while (!s.empty() && (s.back() == ' ' || s.back() == '\t' || s.back() == '\r')) {
    s.remove_suffix(1);
  }
  return s;
}

std::vector<std::string> SplitFields(std::string_view line) {
  std::vector<std::string> fields;
  for (size_t start = 0;;) {
    size_t comma = line.find(',', start);
    fields.emplace_back(Trim(line.substr(start, comma - start)));
    if (comma == std::string_view::npos) return fields;
    start = comma + 1;
  }
}

std::string Lower(std::string s) {
  for (char& c : s) c = static_cast<char>(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c);
  return s;
}

// A path of the table, taken from the table's own directory when relative.
std::string FromTable(const fs::path& base, const std::string& path) {
  if (path.empty()) return path;
  fs::path p(path);
  return (p.is_absolute() ? p : base / p).lexically_normal().string();
}

bool IsLink(const std::string& path) {
  std::error_code ec;
  return fs::is_symlink(fs::symlink_status(path, ec));
}

// Why `path` cannot serve as a unit's input, or "" when it can.
std::string InputProblem(const std::string& path) {
  std::error_code ec;
  fs::file_status st = fs::status(path, ec);
  if (!fs::exists(st)) return "input file " + path + " not found";
  if (!fs::is_regular_file(st)) return "input file " + path + " is not a regular file";
  std::ifstream in(path);
  if (!in) return "input file " + path + " cannot be read";
  return "";
}

// A unit's input already is the root's input data set (not a link to it).
bool IsInPlace(const std::string& input, const std::string& placed) {
  if (!rootwrite::EntryExists(placed) || IsLink(placed)) return false;
  std::error_code ec;
  return fs::equivalent(input, placed, ec) && !ec;
}

// A definition written over an old one: a symbolic link left there is
// removed first, so that nothing is ever written through it.
bool WriteOver(const std::string& path, std::string* err) {
  if (!IsLink(path)) return true;
  std::error_code ec;
  fs::remove(path, ec);
  if (ec) *err = "cannot remove the link " + path + ": " + ec.message();
  return !ec;
}

enum class Placing { kLink, kCopy, kInPlace };

struct Plan {
  const Unit* unit;
  rootwrite::Node node;
  Placing placing;
  std::vector<std::string> replaced;  // the entries its input and NDEF would replace
};

// The settings of NDEF templates, each file read once.
class Templates {
 public:
  // The settings of `path` (none for an empty path); false with the problem
  // in `errors`, named after `where`.
  bool Get(const std::string& path, const std::string& where, std::vector<rootwrite::Setting>* out,
           std::vector<std::string>* errors) {
    if (path.empty()) return true;
    auto it = read_.find(path);
    if (it == read_.end()) {
      std::vector<rootwrite::Setting> s;
      std::string err;
      if (!rootwrite::ReadSettings(path, &s, &err)) {
        errors->push_back(where + ": NDEF template: " + err);
        return false;
      }
      it = read_.emplace(path, std::move(s)).first;
    }
    *out = it->second;
    return true;
  }

 private:
  std::map<std::string, std::vector<rootwrite::Setting>> read_;
};

// Read and check: the options that hold for every unit.
bool CheckOptions(const std::vector<Unit>& units, const SplitOptions& options,
                  std::vector<std::string>* errors) {
  if (units.empty()) {
    errors->push_back("the fleet table lists no unit");
    return false;
  }
  const size_t systems = (units.size() + rootwrite::kNodesPerSdef - 1) / rootwrite::kNodesPerSdef;
  if (!rootwrite::IsDefName(SdefName(options.prefix, systems))) {
    errors->push_back("--prefix '" + options.prefix +
                      "' cannot begin an SDEF name (no blank, '.', ';', '=', quote, '/', "
                      "'\\' or ',')");
    return false;
  }
  return true;
}

// The plan of one unit: its node, how its input is placed and what that
// replaces; false with the problem in `errors`.
bool PlanUnit(const std::string& root, const Unit& u, const SplitOptions& options,
              const std::vector<rootwrite::Setting>& common, Templates& templates,
              std::map<std::string, std::string>& seen, Plan* plan,
              std::vector<std::string>* errors) {
  if (!rootwrite::IsNodeId(u.id)) {
    errors->push_back(u.where + ": unit id '" + u.id +
                      "' cannot be a node id (1 to 7 characters; no blank, ';', '=', quote, "
                      "'/', '\\', ',' or leading '%')");
    return false;
  }
  std::string name = rootwrite::UnitName(u.id);
  if (!rootwrite::IsDefName(name)) {
    errors->push_back(u.where + ": unit id '" + u.id + "' gives the NDEF and input name '" + name +
                      "', which the program would cut at its '.'");
    return false;
  }
  auto [at, fresh] = seen.emplace(u.id, u.where);
  if (!fresh) {
    errors->push_back(u.where + ": unit id '" + u.id + "' is also at " + at->second);
    return false;
  }
  std::string problem = InputProblem(u.input);
  if (!problem.empty()) {
    errors->push_back(u.where + ": " + problem);
    return false;
  }
  *plan = Plan{&u, rootwrite::Node{u.id, name, name, common}, Placing::kLink, {}};
  if (!templates.Get(u.ndef_template, u.where, &plan->node.settings, errors)) return false;
  std::string placed = rootwrite::InputPath(root, name);
  if (IsInPlace(u.input, placed)) {
    plan->placing = Placing::kInPlace;
  } else {
    plan->placing = options.copy ? Placing::kCopy : Placing::kLink;
    if (rootwrite::EntryExists(placed)) plan->replaced.push_back(placed);
  }
  std::string ndef = rootwrite::NdefPath(root, name);
  if (rootwrite::EntryExists(ndef)) plan->replaced.push_back(ndef);
  return true;
}

// Plan: every unit checked and planned, so that a table with a fault writes nothing.
bool PlanUnits(const std::vector<std::string>& roots, const std::vector<Unit>& units,
               const SplitOptions& options, std::vector<Plan>* plans,
               std::vector<std::string>* errors) {
  Templates templates;
  std::vector<rootwrite::Setting> common;
  if (!templates.Get(options.ndef_template, "--ndef", &common, errors)) return false;
  std::map<std::string, std::string> seen;
  for (size_t i = 0; i < units.size(); ++i) {
    Plan plan;
    const std::string& root = roots[i / rootwrite::kNodesPerSdef];
    if (PlanUnit(root, units[i], options, common, templates, seen, &plan, errors)) {
      plans->push_back(std::move(plan));
    }
  }
  return errors->empty();
}

// The entries a split would replace, one message per table line or SDEF
// unless `force`; with it, the systems holding one, to be built again.
bool CheckReplaced(const std::vector<std::string>& roots, const std::vector<Plan>& plans,
                   const SplitOptions& options, SplitResult* result,
                   std::vector<std::string>* errors) {
  auto refuse = [&](const std::string& where, const std::vector<std::string>& found) {
    if (found.empty() || options.force) return;
    std::string list = found[0];
    for (size_t i = 1; i < found.size(); ++i) list += " and " + found[i];
    errors->push_back(where + ": " + list + (found.size() == 1 ? " exists" : " exist") +
                      " (--force replaces " + (found.size() == 1 ? "it)" : "them)"));
  };
  // The SDEFs first: they are few, and each names a whole system.
  std::vector<bool> replaces;
  for (size_t n = 1; n <= roots.size(); ++n) {
    std::string sdef = rootwrite::SdefPath(roots[n - 1], SdefName(options.prefix, n));
    replaces.push_back(rootwrite::EntryExists(sdef));
    if (replaces.back()) refuse("SDEF " + SdefName(options.prefix, n), {sdef});
    result->replaced += replaces.back();
  }
  for (size_t i = 0; i < plans.size(); ++i) {
    refuse(plans[i].unit->where, plans[i].replaced);
    if (!plans[i].replaced.empty()) replaces[i / rootwrite::kNodesPerSdef] = true;
    result->replaced += plans[i].replaced.size();
  }
  for (size_t n = 1; n <= replaces.size(); ++n) {
    if (replaces[n - 1]) result->rebuild.push_back(SdefName(options.prefix, n));
  }
  return errors->empty();
}

// Write: inputs, then NDEFs, then the SDEFs, so that a system appears only
// once its nodes can build.
bool WriteRoot(const std::vector<std::string>& roots, const std::vector<Plan>& plans,
               const SplitOptions& options, SplitResult* result, std::vector<std::string>* errors) {
  std::string err;
  for (const std::string& root : roots) {
    if (!result->roots.empty() && result->roots.back() == root) continue;
    if (!rootwrite::MakeLayout(root, &err)) {
      errors->push_back(err);
      return false;
    }
    result->roots.push_back(root);
  }
  for (size_t i = 0; i < plans.size(); ++i) {
    const Plan& p = plans[i];
    const std::string& root = roots[i / rootwrite::kNodesPerSdef];
    bool ok = true;
    if (p.placing == Placing::kLink) {
      ok = rootwrite::LinkInput(root, p.node.infile, p.unit->input, &err);
      ++result->linked;
    } else if (p.placing == Placing::kCopy) {
      ok = rootwrite::CopyInput(root, p.node.infile, p.unit->input, &err);
      ++result->copied;
    } else {
      ++result->in_place;
    }
    ok = ok && WriteOver(rootwrite::NdefPath(root, p.node.ndef), &err) &&
         rootwrite::WriteNdef(root, p.node, &err);
    if (!ok) {
      errors->push_back(p.unit->where + ": " + err);
      return false;
    }
  }
  for (size_t first = 0, n = 1; first < plans.size(); first += rootwrite::kNodesPerSdef, ++n) {
    size_t last = std::min(plans.size(), first + rootwrite::kNodesPerSdef);
    std::vector<rootwrite::Node> part;
    for (size_t i = first; i < last; ++i) part.push_back(plans[i].node);
    std::string name = SdefName(options.prefix, n);
    if (!WriteOver(rootwrite::SdefPath(roots[n - 1], name), &err) ||
        !rootwrite::WriteSdef(roots[n - 1], name, part, &err)) {
      errors->push_back(err);
      return false;
    }
    result->sdefs.push_back(name);
  }
  return true;
}

}  // namespace

std::string SdefName(std::string_view prefix, size_t n) {
  char number[32];
  std::snprintf(number, sizeof number, "%03zu", n);
  return std::string(prefix) + number;
}

std::string GroupRoot(const std::string& root, size_t n, size_t roots) {
  if (roots <= 1) return root;
  const int width = std::max(2, static_cast<int>(std::to_string(roots).size()));
  char name[32];
  std::snprintf(name, sizeof name, "/G%0*zu", width, n);
  return root + name;
}

bool ReadTable(const std::string& path, std::vector<Unit>* units,
               std::vector<std::string>* errors) {
  units->clear();
  std::ifstream in(path);
  if (!in) {
    errors->push_back("cannot read the fleet table " + path + ": " + std::strerror(errno));
    return false;
  }
  std::error_code ec;
  fs::path base = fs::absolute(path, ec).parent_path();
  bool first = true;
  int number = 0;
  size_t had = errors->size();
  for (std::string line; std::getline(in, line);) {
    ++number;
    std::string_view text = Trim(line);
    if (text.empty() || text.front() == '#') continue;
    std::vector<std::string> fields = SplitFields(text);
    std::string where = path + ":" + std::to_string(number);
    bool header = first && Lower(fields[0]) == "unit_id";
    first = false;
    if (header) continue;
    if (fields.size() < 2 || fields.size() > 3 || fields[1].empty()) {
      errors->push_back(where + ": expected unit_id,input_file[,ndef_template]");
      continue;
    }
    Unit unit{where, fields[0], FromTable(base, fields[1]),
              fields.size() == 3 ? FromTable(base, fields[2]) : ""};
    units->push_back(std::move(unit));
  }
  return errors->size() == had;
}

bool Split(const std::string& root, const std::vector<Unit>& units, const SplitOptions& options,
           SplitResult* result, std::vector<std::string>* errors) {
  *result = SplitResult{};
  // The systems in order, as evenly shared out among the roots as whole systems allow.
  const size_t systems = (units.size() + rootwrite::kNodesPerSdef - 1) / rootwrite::kNodesPerSdef;
  const size_t groups = std::clamp<size_t>(options.roots, 1, std::max<size_t>(systems, 1));
  std::vector<std::string> roots;
  for (size_t g = 0; g < groups; ++g) {
    roots.resize(systems * (g + 1) / groups, GroupRoot(root, g + 1, groups));
  }
  std::vector<Plan> plans;
  return CheckOptions(units, options, errors) && PlanUnits(roots, units, options, &plans, errors) &&
         CheckReplaced(roots, plans, options, result, errors) &&
         WriteRoot(roots, plans, options, result, errors);
}

}  // namespace olbek::fleet
