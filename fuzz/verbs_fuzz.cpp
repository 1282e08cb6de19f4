// libFuzzer target over the verb planners and the slash-command parser. The first byte picks the
// verb flags; the rest is the message. Besides crashes and sanitizer reports it traps when a
// planner breaks one of its promises (invalid UTF-8 out, a path outside the vault root, a
// reminder with seconds, an empty check-off match).
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "server/assistant/commands.h"
#include "server/assistant/verbs_plan.h"
#include "server/frame/text.h"

namespace asst = ossel::assistant;
namespace chr = std::chrono;

namespace {

void check(bool ok) {
  if (!ok) std::abort();
}

void check_text(const std::string &s) { check(ossel::frame::utf8_valid(s)); }

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size) {
  if (size == 0) return 0;
  const std::uint8_t flags = data[0];
  const std::string text(reinterpret_cast<const char *>(data + 1), size - 1);
  const auto now = ossel::day::local_dt(chr::local_days(chr::year(2026) / 5 / 24)) + chr::hours(flags % 24) +
                   chr::minutes(flags % 60) + chr::seconds(flags % 7);

  if (auto r = asst::reminder_plan(text, now)) {
    check_text(r->text);
    check(!r->text.empty());
    check(chr::floor<chr::minutes>(r->when) == r->when);
  }
  if (auto c = asst::complete_task_plan(text)) {
    check_text(c->match);
    check(c->all || !c->match.empty());
  }
  if (auto m = asst::remember_rule(text)) check_text(*m);
  if (auto n = asst::create_note_plan(text)) {
    check_text(n->path);
    check_text(n->body);
    check(n->path.ends_with(".md") && n->path.size() > 3);
    check(n->path.find_first_of("/\\:*?\"<>|") == std::string::npos);
    check(ossel::frame::utf8_length(n->path) <= 83);
  }
  std::optional<std::string> url, note;
  if (flags & 2) url = "https://saved.example/x";
  if (flags & 4) note = "Packing.md";
  if (auto c = asst::capture_plan(text, flags & 1, url, "Dailies/2026-05-24.md", note, flags & 8)) {
    check_text(c->target);
    check_text(c->content);
    check(!c->content.empty() && !c->target.empty());
  }
  std::optional<ossel::day::local_dt> shown;
  if (flags & 16) shown = now;
  asst::show_daily_decision(text, shown);

  namespace cmd = asst::commands;
  if (auto in = cmd::parse_input(text)) {
    check(!in->first.empty());
    check(in->first.find_first_of(" \t\n") == std::string::npos);
  }
  const auto file = cmd::parse_command_file(text);
  check(file.body.size() <= text.size());
  cmd::command_context ctx{"user", "2026-05-24", text.substr(0, 64), std::string("note"), std::string("dailies")};
  const std::string expanded = cmd::expand(file.body, ctx);
  (void)expanded;
  return 0;
}
