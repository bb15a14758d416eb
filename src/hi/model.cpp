// The MODEL text file: one `key value` line per setting and one line per
// sensor; numbers are written with 17 significant digits so a model reads
// back exactly. '#' starts a comment line.
#include <cerrno>
#include <cstring>
#include <fstream>
#include <sstream>

#include "hi/hi.h"
#include "platform/platform.h"

namespace olbek::hi {

namespace {

// The longest result, such as -1.2345678901234567e-308, has 24 characters, so the buffer never
// cuts a number short. 0.1 comes out as 0.10000000000000001.
std::string Exact(double v) {
  char text[64];
  std::snprintf(text, sizeof text, "%.17g", v);
  return text;
}

}  // namespace

std::string FormatModel(const Model& model) {
  std::string text =
      "# olbek health indicator: offset + sum of weight * sign * (x - unit baseline) / scale,\n"
      "# then a trailing straight-line fit over the last `smooth` cycles (and, with\n"
      "# monotone 1, its running maximum)\n";
  text += "fusion " + model.fusion + "\n";
  text += "baseline " + std::to_string(model.baseline) + "\n";
  text += "smooth " + std::to_string(model.smooth) + "\n";
  text += "monotone " + std::to_string(model.monotone ? 1 : 0) + "\n";
  // A zero is left out: ParseModel starts from a default Model, whose flat is already 0, so the
  // round trip still holds.
  if (model.flat > 0) text += "flat " + std::to_string(model.flat) + "\n";
  text += "offset " + Exact(model.offset) + "\n";
  text += "cap " + Exact(model.cap) + "\n";
  for (const ModelSensor& s : model.sensors) {
    // ParseModel checks these four labels and their order, so a change here needs the same change
    // there.
    text += "sensor column " + std::to_string(s.column) + " sign " + std::to_string(s.sign) +
            " scale " + Exact(s.scale) + " weight " + Exact(s.weight) + "\n";
  }
  return text;
}

// Settings may come in any order, and a missing one keeps its default from Model. A repeated
// setting overwrites the earlier value, while each sensor line adds one more sensor. On failure
// the model may be left partly filled.
bool ParseModel(const std::string& text, Model* model, std::string* err) {
  *model = Model{};
  std::istringstream in(text);
  int n = 0;
  bool fusion = false;
  for (std::string line; std::getline(in, line);) {
    ++n;
    std::istringstream words(line);
    std::string key;
    // Extraction skips leading blanks, so empty lines and indented '#' lines are passed over too;
    // they still count in the line number of an error.
    if (!(words >> key) || key[0] == '#') continue;
    bool ok = true;
    if (key == "fusion") {
      ok = static_cast<bool>(words >> model->fusion) &&
           (model->fusion == "mean" || model->fusion == "lsq");
      fusion = ok;
    } else if (key == "baseline") {
      ok = static_cast<bool>(words >> model->baseline) && model->baseline >= 1;
    } else if (key == "smooth") {
      ok = static_cast<bool>(words >> model->smooth) && model->smooth >= 1;
    } else if (key == "monotone") {
      int on = 0;
      ok = static_cast<bool>(words >> on) && (on == 0 || on == 1);
      model->monotone = on == 1;
    } else if (key == "flat") {
      ok = static_cast<bool>(words >> model->flat) && model->flat >= 0;
    } else if (key == "offset") {
      ok = static_cast<bool>(words >> model->offset);
    } else if (key == "cap") {
      // HealthTarget divides by cap, so zero is refused.
      ok = static_cast<bool>(words >> model->cap) && model->cap > 0;
    } else if (key == "sensor") {
      ModelSensor s;
      std::string k1, k2, k3, k4;
      // After the first failed extraction the later ones do nothing, so one test covers all eight
      // words. The scale must be positive because Normalised divides by it.
      ok = static_cast<bool>(words >> k1 >> s.column >> k2 >> s.sign >> k3 >> s.scale >> k4 >>
                             s.weight) &&
           k1 == "column" && k2 == "sign" && k3 == "scale" && k4 == "weight" && s.column >= 1 &&
           (s.sign == 1 || s.sign == -1) && s.scale > 0;
      if (ok) model->sensors.push_back(s);
    } else {
      ok = false;
    }
    std::string extra;
    // Leftover text makes the line fail: "smooth 5.5" reads 5 into the int and leaves ".5" here.
    if (ok && words >> extra) ok = false;
    if (!ok) {
      *err = "line " + std::to_string(n) + ": cannot read '" + line + "'";
      return false;
    }
  }
  // The fusion line is required although Model has a default for it. Without sensors the fused sum
  // would be 0 in every row and the indicator would stay at its offset.
  if (!fusion || model->sensors.empty()) {
    *err = "a model needs a fusion line and at least one sensor line";
    return false;
  }
  return true;
}

bool WriteModel(const std::string& path, const Model& model, std::string* err) {
  return platform::ReplaceFile(path, FormatModel(model), err);
}

bool ReadModel(const std::string& path, Model* model, std::string* err) {
  std::ifstream in(path);
  if (!in) {
    *err = "cannot read " + path + ": " + std::strerror(errno);
    return false;
  }
  std::stringstream text;
  text << in.rdbuf();
  if (!ParseModel(text.str(), model, err)) {
    *err = path + ": " + *err;
    return false;
  }
  return true;
}

}  // namespace olbek::hi
