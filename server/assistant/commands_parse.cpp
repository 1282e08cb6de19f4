// The pure half of slash commands: file and message parsing and placeholder expansion. Kept
// apart from the file operations so the fuzz target can link it alone.
#include <algorithm>

#include "server/assistant/commands.h"
#include "server/frame/text.h"

namespace ossel::assistant::commands {

namespace {

// Replaces every occurrence of `from` in one pass: text inserted here is not searched again by
// this replacement (only by the placeholders that come after it).
std::string _replace_all(std::string_view s, std::string_view from, std::string_view to) {
  std::string out;
  std::size_t last = 0;
  for (std::size_t at = s.find(from); at != std::string_view::npos; at = s.find(from, last)) {
    out.append(s.substr(last, at - last));
    out.append(to);
    last = at + from.size();
  }
  out.append(s.substr(last));
  return out;
}

}  // namespace

const std::string *command_file::key(std::string_view k) const {
  for (auto it = keys.rbegin(); it != keys.rend(); ++it)
    if (it->first == k) return &it->second;
  return nullptr;
}

bool valid_name(std::string_view name) {
  return !name.empty() && std::all_of(name.begin(), name.end(), [](char c) {
    return (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-';
  });
}

command_file parse_command_file(std::string_view text) {
  command_file out;
  const std::size_t close = text.starts_with("---\n") ? text.find("\n---\n", 4) : std::string_view::npos;
  if (close == std::string_view::npos) {
    out.body = std::string(text);
    return out;
  }
  const std::string_view front = text.substr(4, close - 4);
  std::size_t start = 0;
  while (start <= front.size()) {
    std::size_t end = front.find('\n', start);
    if (end == std::string_view::npos) end = front.size();
    const std::string_view line = front.substr(start, end - start);
    if (const std::size_t colon = line.find(':'); colon != std::string_view::npos)
      out.keys.emplace_back(frame::trim(line.substr(0, colon)), frame::trim(line.substr(colon + 1)));
    start = end + 1;
  }
  out.body = std::string(text.substr(close + 5));
  return out;
}

std::optional<std::pair<std::string, std::string>> parse_input(std::string_view text) {
  const auto t = frame::trim(text);
  if (t.size() < 2 || t[0] != '/') return std::nullopt;
  std::size_t i = 1;
  while (i < t.size()) {
    std::size_t next = i;
    if (frame::is_space(frame::utf8_next(t, next))) break;
    i = next;
  }
  if (i == 1) return std::nullopt;
  return std::pair{std::string(t.substr(1, i - 1)), std::string(frame::trim(t.substr(i)))};
}

std::string expand(std::string_view body, const command_context &ctx) {
  std::string out = _replace_all(body, "{{user}}", ctx.user);
  out = _replace_all(out, "{{date}}", ctx.date);
  out = _replace_all(out, "{{args}}", ctx.args);
  if (ctx.active_note) out = _replace_all(out, "{{active_note}}", *ctx.active_note);
  if (ctx.dailies) out = _replace_all(out, "{{dailies}}", *ctx.dailies);
  return out;
}

}  // namespace ossel::assistant::commands
