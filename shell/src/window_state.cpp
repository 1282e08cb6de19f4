/*
 * Reads and writes the main window's entry in a JSON file in the user's config folder, and puts up
 * with damaged content. _read turns a missing or unparsable file into an empty object, _int checks
 * each number, and save_window_state rewrites one entry through a temporary file and a rename.
 */
#include "shell/src/window_state.h"

#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <nlohmann/json.hpp>
#include <sstream>
#include <string>

#include "shell/src/identity.h"

namespace ossel::shell {

namespace {

using nlohmann::json;

// Sizes beyond any real screen are treated as damage, not applied.
constexpr int kMaxExtent = 100000;

std::optional<int> _int(const json &entry, const char *key) {
  const auto it = entry.find(key);
  if (it == entry.end() || !it->is_number_integer()) return std::nullopt;
  const auto v = it->get<long long>();
  // A value out of range, such as 250000, gives nothing rather than being clamped. Checking before
  // the cast keeps the conversion to int lossless.
  if (v < -kMaxExtent || v > kMaxExtent) return std::nullopt;
  return static_cast<int>(v);
}

json _read(const fs::path &file) {
  std::ifstream in(file, std::ios::binary);
  if (!in) return json::object();
  std::stringstream text;
  text << in.rdbuf();
  json doc = json::parse(text.str(), nullptr, false);
  return doc.is_object() ? doc : json::object();
}

}  // namespace

fs::path config_dir() {
  const char *xdg = std::getenv("XDG_CONFIG_HOME");
  fs::path base;
  // A relative XDG_CONFIG_HOME is ignored. If HOME is also unset or empty, the base is /.config.
  if (xdg && *xdg && fs::path(xdg).is_absolute()) {
    base = xdg;
  } else {
    const char *home = std::getenv("HOME");
    base = fs::path(home && *home ? home : "/") / ".config";
  }
  return base / APP_ID;
}

fs::path window_state_file() { return config_dir() / ".window-state.json"; }

std::optional<window_placement> load_window_placement(const fs::path &file) {
  const json doc = _read(file);
  const auto it = doc.find(WINDOW_LABEL);
  if (it == doc.end() || !it->is_object()) return std::nullopt;
  const auto width = _int(*it, "width"), height = _int(*it, "height");
  if (!width || !height || *width <= 0 || *height <= 0) return std::nullopt;
  window_placement p;
  p.width = *width;
  p.height = *height;
  const auto x = _int(*it, "x"), y = _int(*it, "y");
  // Position is kept only as a pair; if one coordinate is missing, both stay unset.
  if (x && y) {
    p.x = x;
    p.y = y;
  }
  return p;
}

void save_window_state(const fs::path &file, const window_state_record &r) {
  // Reading first keeps other windows' entries, but a damaged file loses them, because _read
  // returns an empty object.
  json doc = _read(file);
  doc[WINDOW_LABEL] = json{{"width", r.width},         {"height", r.height},       {"x", r.x},
                           {"y", r.y},                 {"prev_x", r.prev_x},       {"prev_y", r.prev_y},
                           {"maximized", r.maximized}, {"visible", r.visible},     {"decorated", r.decorated},
                           {"fullscreen", r.fullscreen}};
  fs::create_directories(file.parent_path());
  // Write beside the target and rename, so a crash mid-write never leaves half a file.
  fs::path tmp = file;
  tmp += ".tmp-" + std::to_string(::getpid());
  {
    std::ofstream out(tmp, std::ios::binary | std::ios::trunc);
    out << doc.dump(2);
    out.flush();
    if (!out) {
      std::error_code ec;
      fs::remove(tmp, ec);
      throw std::runtime_error("cannot write " + tmp.string());
    }
  }
  fs::rename(tmp, file);
}

std::optional<std::pair<double, double>> fit_width(int width, int height, double scale_factor) {
  // A zero, negative or NaN scale falls back to 1, since NaN fails every comparison.
  if (!(scale_factor > 0)) scale_factor = 1.0;
  // Example: 901 physical pixels at scale 2 is 450.5 logical and fits. 902 gives 451, so the
  // window is narrowed to WINDOW_MAX_WIDTH and its height is divided by 2.
  if (width / scale_factor <= 450.5) return std::nullopt;
  return std::make_pair(static_cast<double>(WINDOW_MAX_WIDTH), height / scale_factor);
}

}  // namespace ossel::shell
