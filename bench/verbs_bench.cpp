// verbs_bench: every verb planner and the command parser on hostile inputs of about 100 kB (long
// white-space runs, many prepositions or openers without a closer, endless links, fillers). For
// each planner it prints the slowest input's time (fastest of 7 runs) beside a baseline measured in the same
// run: one UTF-8 check plus one white-space collapse over the same input, i.e. a plain linear pass.
// The budget is 10 ms per planner per input.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <functional>
#include <string>
#include <vector>

#include "server/assistant/commands.h"
#include "server/assistant/verbs_plan.h"
#include "server/assistant/verbs_text.h"
#include "server/frame/text.h"

namespace asst = ossel::assistant;
namespace chr = std::chrono;

namespace {

// 100 KiB, so each input is about 102,400 bytes.
constexpr std::size_t kSize = 100 * 1024;
constexpr int kRuns = 7;

// Adds whole units only while head, units and tail still fit, so the result never exceeds kSize
// when head and tail fit. E.g. head 13, unit 11, tail 1: 9,307 units, 102,391 bytes.
std::string fill(const std::string &head, const std::string &unit, const std::string &tail) {
  std::string s = head;
  while (s.size() + unit.size() + tail.size() <= kSize) s += unit;
  return s + tail;
}

struct input {
  const char *name;
  std::string text;
};

std::vector<input> inputs() {
  // 102,360 spaces, leaving 40 bytes for the text around them, so those inputs stay near kSize.
  const std::string spaces(kSize - 40, ' ');
  return {
      {"reminder + blanks", "remind me to x" + spaces + "y at 6"},
      {"many failing 'in N'", fill("remind me to ", "in 1   hrs ", "x")},
      {"many failing 'at'", fill("remind me to ", "at 123 ", "x")},
      {"long digit run", fill("remind me in ", "9", " min x")},
      {"check-off blank run", "mark a" + spaces + "x"},
      {"check-off words", fill("done with ", "a ", "x")},
      {"check 'off' forms", fill("check ", "off x ", "y")},
      {"politeness words", fill("done with ", "thanks ", "pls")},
      {"memory", fill("remember that ", "x ", "y")},
      {"note name blank run", "make a note called a" + spaces + "b"},
      {"note name words", fill("make a note called ", "a - ", "b")},
      {"quoted note", fill("create a note \"", "a", "")},
      {"prepositions", fill("add x ", "to a ", "b")},
      {"prepositions + md", fill("add x ", "to a ", "b.md")},
      {"wiki openers", fill("add x ", "to [[a ", "b")},
      {"quote openers", fill("add x ", "to \"a ", "b")},
      {"folder segments", fill("add x to ", "a.b/", "c")},
      {"daily phrases", fill("add x ", "to the today ", "daily")},
      {"fillers", fill("", "ok, ", "add milk to the daily")},
      {"generative", fill("add ", "some ", "ideas to the daily")},
      {"endless link", fill("https://", "a", "")},
      {"many links", fill("add ", "http://a ", "")},
      {"non-word run", fill("", "\u00b7", "x")},
      {"retry-like", fill("ok ", "!? ", "again x")},
      {"viewing words", fill("", "look   ", "daily")},
      {"slash command", fill("/", "x", " args")},
      {"front matter", fill("---\n", "k: v\n", "---\nbody {{args}}")},
  };
}

// The fastest of several runs: the machine is shared, and the minimum is the figure least
// disturbed by other work.
double min_ms(const std::function<void()> &fn) {
  // Each of the kRuns timings is kept and the smallest returned.
  std::vector<double> t;
  for (int i = 0; i < kRuns; ++i) {
    const auto a = chr::steady_clock::now();
    fn();
    t.push_back(chr::duration<double, std::milli>(chr::steady_clock::now() - a).count());
  }
  std::sort(t.begin(), t.end());
  return t.front();
}

}  // namespace

int main() {
  // A fixed local time, so the reminder and daily planners see the same now on every run.
  const auto now = ossel::day::local_dt(chr::local_days(chr::year(2026) / 5 / 24)) + chr::hours(17);
  // Non-empty values for capture_plan's optional link and note arguments.
  const std::optional<std::string> url = "https://saved.example", note = "Packing.md";
  struct planner {
    const char *name;
    std::function<void(const std::string &)> run;
  } planners[] = {
      {"reminder_plan", [&](const std::string &s) { (void)asst::reminder_plan(s, now); }},
      {"complete_task_plan", [&](const std::string &s) { (void)asst::complete_task_plan(s); }},
      {"remember_rule", [&](const std::string &s) { (void)asst::remember_rule(s); }},
      {"create_note_plan", [&](const std::string &s) { (void)asst::create_note_plan(s); }},
      {"capture_plan", [&](const std::string &s) {
         (void)asst::capture_plan(s, true, url, "Dailies/2026-05-24.md", note, true);
       }},
      {"show_daily_decision", [&](const std::string &s) { (void)asst::show_daily_decision(s, now); }},
      {"command parser", [&](const std::string &s) {
         (void)asst::commands::parse_input(s);
         (void)asst::commands::parse_command_file(s);
       }},
  };
  const auto all = inputs();
  bool over = false;
  std::printf("%-20s %-24s %10s %12s %8s\n", "planner", "slowest input", "ms", "baseline ms", "ratio");
  // Every input is timed for each planner, and only the slowest is reported.
  for (const auto &p : planners) {
    double worst = -1, base = 0;
    const char *worst_name = "";
    for (const auto &in : all) {
      const double ms = min_ms([&] { p.run(in.text); });
      if (ms > worst) {
        worst = ms;
        worst_name = in.name;
        // The baseline is measured only when an input becomes the new slowest, so at the end it
        // belongs to worst_name's input.
        base = min_ms([&] {
          // Storing to volatile keeps the UTF-8 check and the collapse from being optimised away.
          volatile bool ok = ossel::frame::utf8_valid(in.text);
          (void)ok;
          volatile std::size_t n = asst::verb_text::collapse_spaces(in.text).size();
          (void)n;
        });
      }
    }
    // Any planner over the 10 ms budget makes the exit status 1.
    over = over || worst > 10.0;
    std::printf("%-20s %-24s %10.3f %12.3f %8.1f%s\n", p.name, worst_name, worst, base, worst / base,
                worst > 10.0 ? "  OVER 10 ms" : "");
  }
  std::printf("inputs: %zu of about %zu bytes, fastest of %d runs each\n", all.size(), kSize, kRuns);
  return over ? 1 : 0;
}
