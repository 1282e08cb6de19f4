// What note history costs: the same operations with history (and trash) off and on, in one run
// on the same disk. Save of a 200 kB note (the conditional save the editor makes, autosaving every
// 2 s of a fake clock, so most saves fall inside the coalescing window), the same save when
// every one keeps a version, an assistant append_to_note, a delete of a folder of 1,000 notes;
// then the history's size after 1,000 autosaves of a 200 kB note with small edits, with
// coalescing as the app does it and with every save kept.
//   history_bench [folder] [rounds]
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <random>
#include <string>
#include <vector>

#include "bench/timing.h"
#include "server/assistant/tools.h"
#include "server/frame/app_paths.h"
#include "server/frame/atomic_file.h"
#include "server/vault/history.h"
#include "server/vault/notes.h"
#include "server/vault/trash.h"

namespace fs = std::filesystem;
using namespace ossel;

namespace {

std::int64_t fake_now = 1'800'000'000;

void history_on(const fs::path &dir, bool coalesce) {
  vault::history_limits lim;
  lim.prune_every = 0;
  vault::enable_history({.folder = dir / "history",
                         .limits = lim,
                         .clock = [] { return std::chrono::system_clock::time_point(std::chrono::seconds(fake_now)); },
                         .coalesce = coalesce});
  vault::enable_trash(dir / "trash");
}

void history_off() {
  vault::disable_history();
  vault::disable_trash();
}

std::string big_note(std::size_t size) {
  std::string text;
  std::mt19937 rng(11);
  while (text.size() < size) text += "- [ ] a line of a long note number " + std::to_string(rng() % 100000) + "\n";
  text.resize(size);
  return text;
}

// A small edit somewhere in the note, as typing makes between two autosaves.
void small_edit(std::string &text, std::mt19937 &rng) {
  const std::size_t at = rng() % text.size();
  text.insert(at, "typed ");
}

void report(const char *what, double off, double on) {
  std::printf("%-44s %10.3f %10.3f %7.2f\n", what, off, on, off > 0 ? on / off : 0);
}

}  // namespace

int main(int argc, char **argv) {
  const fs::path dir = fs::absolute(argc > 1 ? argv[1] : ".") / ("history-bench-" + frame::random_hex(8));
  const int rounds = argc > 2 ? std::atoi(argv[2]) : 41;
  fs::create_directories(dir / "vault");
  frame::set_app_root(dir / "app");
  frame::set_vault_root(dir / "vault");
  std::printf("history cost, medians of %d operations, folder %s\n", rounds, dir.c_str());
  std::printf("%-44s %10s %10s %7s\n", "operation", "off (ms)", "on (ms)", "ratio");

  std::mt19937 rng(5);
  // Saves: alternate off and on so a slow patch of the disk falls on both alike.
  for (const bool coalesce : {true, false}) {
    std::string text = big_note(200'000);
    vault::write_note("save-off.md", text);
    history_on(dir / (coalesce ? "h1" : "h2"), coalesce);
    vault::write_note("save-on.md", text);
    history_off();
    std::vector<double> off, on;
    for (int i = 0; i < rounds; ++i) {
      const std::string base = vault::text_sha256(text);
      small_edit(text, rng);
      off.push_back(bench::time_ms([&] { vault::write_note_if_base("save-off.md", text, base); }));
      history_on(dir / (coalesce ? "h1" : "h2"), coalesce);
      fake_now += 2;
      on.push_back(bench::time_ms([&] { vault::write_note_if_base("save-on.md", text, base); }));
      history_off();
    }
    report(coalesce ? "save 200 kB note (autosave, coalesced)" : "save 200 kB note (every save kept)",
           bench::median_ms(off), bench::median_ms(on));
  }

  {
    std::vector<double> off, on;
    assistant::tools::panel host;
    vault::write_note("append-off.md", big_note(20'000));
    history_on(dir / "h3", true);
    vault::write_note("append-on.md", big_note(20'000));
    history_off();
    for (int i = 0; i < rounds; ++i) {
      const frame::ordered_json args_off{{"path", "append-off.md"}, {"content", "a line the assistant adds"}};
      const frame::ordered_json args_on{{"path", "append-on.md"}, {"content", "a line the assistant adds"}};
      off.push_back(bench::time_ms([&] { assistant::tools::execute("append_to_note", args_off, host); }));
      history_on(dir / "h3", true);
      on.push_back(bench::time_ms([&] { assistant::tools::execute("append_to_note", args_on, host); }));
      history_off();
    }
    report("assistant append_to_note (20 kB note)", bench::median_ms(off), bench::median_ms(on));
  }

  {
    std::vector<double> off, on;
    for (int r = 0; r < 3; ++r) {
      for (const bool with : {false, true}) {
        const std::string folder = with ? "del-on" : "del-off";
        if (with) history_on(dir / "h4", true);
        for (int i = 0; i < 1000; ++i)
          vault::write_note(folder + "/n" + std::to_string(i) + ".md", "# note " + std::to_string(i) + "\nsome text\n");
        std::error_code ec;
        (with ? on : off).push_back(bench::time_ms([&] { vault::remove_folder_tree(vault::abs_path(folder), ec); }));
        if (ec) std::printf("delete failed: %s\n", ec.message().c_str());
        history_off();
      }
    }
    report("delete a folder of 1,000 notes", bench::median_ms(off), bench::median_ms(on));
  }

  std::printf("\nhistory size after 1,000 autosaves of a 200 kB note, small edits, one every 2 s\n");
  for (const bool coalesce : {true, false}) {
    const fs::path h = dir / (coalesce ? "size-coalesced" : "size-every");
    history_on(h, coalesce);
    std::string text = big_note(200'000);
    vault::write_note("size.md", text);
    const double ms = bench::time_ms([&] {
      for (int i = 0; i < 1000; ++i) {
        small_edit(text, rng);
        fake_now += 2;
        vault::write_note("size.md", text);
      }
    });
    const auto versions = vault::list_versions("size.md").size();
    const double mb = static_cast<double>(vault::history_bytes()) / 1e6;
    history_off();
    std::printf("%-24s %6zu versions %9.2f MB on disk (%.0f MB as plain copies) %8.0f ms\n",
                coalesce ? "coalesced (as the app)" : "every save kept", versions, mb, versions * 0.2, ms);
    fs::remove(dir / "vault" / "size.md");
  }
  fs::remove_all(dir);
  return 0;
}
