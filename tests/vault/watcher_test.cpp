// The vault watcher on its own: what a change names, moves paired and followed by history, hidden
// names left out, and running out of watches.
#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <mutex>
#include <set>

#include "server/vault/history.h"
#include "server/vault/notes.h"
#include "server/vault/watcher.h"
#include "tests/vault/vault_fixture.h"

using namespace ossel;
namespace fs = std::filesystem;

namespace {

class Watcher : public test::vault_test {
 protected:
  // Every change reported so far, merged, and the moves followed.
  struct seen_t {
    std::set<std::string> paths, folders;
    std::vector<std::pair<std::string, std::string>> moves;
    int reports = 0;
  };

  std::unique_ptr<vault::vault_watcher> start(std::size_t max_watches = 0) {
    vault::watcher_options opt;
    opt.max_watches = max_watches;
    opt.on_change = [this](const vault::vault_change &c) {
      std::lock_guard l(_m);
      _seen.paths.insert(c.paths.begin(), c.paths.end());
      _seen.folders.insert(c.folders.begin(), c.folders.end());
      ++_seen.reports;
      _cv.notify_all();
    };
    opt.on_move = [this](const std::string &from, const std::string &to) {
      vault::follow_move(from, to);
      std::lock_guard l(_m);
      _seen.moves.emplace_back(from, to);
    };
    return std::make_unique<vault::vault_watcher>(root(), opt);
  }

  // What was seen once `path` has been named (the test fails when it is not within the deadline).
  seen_t wait_for(const std::string &path) {
    std::unique_lock l(_m);
    EXPECT_TRUE(_cv.wait_for(l, std::chrono::seconds(10), [&] { return _seen.paths.count(path) > 0; }))
        << "no change named " << path;
    return _seen;
  }

  std::mutex _m;
  std::condition_variable _cv;
  seen_t _seen;
};

TEST_F(Watcher, NamesFilesAndTheirFoldersButNoHiddenNames) {
  folder("Work");
  folder(".git");
  auto w = start();
  ASSERT_TRUE(w->running());
  note(".git/HEAD", "x");
  note("Work/.syncthing.Plan.md.tmp", "x");
  note("Work/~syncthing~Plan.md.tmp", "x");
  note(".stversions/Plan.md", "x");
  note("Work/Plan.md", "x");
  const auto seen = wait_for("Work/Plan.md");
  EXPECT_EQ(seen.paths, (std::set<std::string>{"Work/Plan.md"}));
  EXPECT_EQ(seen.folders, (std::set<std::string>{"Work"}));  // ".stversions" made in the root is no change
}

TEST_F(Watcher, AFolderMadeWithNotesInItNamesThemAll) {
  auto w = start();
  // Written before the watcher can have watched the new folder.
  fs::create_directories(root() / "New/Deep");
  note("New/Deep/a.md", "x");
  note("New/b.md", "x");
  note("marker.md", "x");
  // Both notes, whichever way the race went.
  wait_for("New/Deep/a.md");
  const auto seen = wait_for("New/b.md");
  EXPECT_TRUE(seen.folders.count("New"));
  // The new folders are watched.
  note("New/Deep/c.md", "x");
  wait_for("New/Deep/c.md");
}

TEST_F(Watcher, MovesArePairedAndHistoryFollowsThem) {
  vault::history_options opt;
  opt.folder = tmp / "history";
  vault::enable_history(opt);
  vault::write_note("Old/a.md", "one");
  vault::write_note("Old/a.md", "two");
  vault::write_note("b.md", "one");
  vault::write_note("b.md", "two");
  ASSERT_EQ(vault::list_versions("Old/a.md").size(), 1u);
  auto w = start();
  fs::rename(root() / "Old", root() / "New");
  fs::rename(root() / "b.md", root() / "c.md");
  note("marker.md", "x");
  const auto seen = wait_for("marker.md");
  wait_for("c.md");
  EXPECT_TRUE(seen.paths.count("Old") && seen.paths.count("New") && seen.paths.count("b.md"));
  {
    std::lock_guard l(_m);
    EXPECT_EQ(_seen.moves, (std::vector<std::pair<std::string, std::string>>{{"Old", "New"}, {"b.md", "c.md"}}));
  }
  EXPECT_EQ(vault::list_versions("New/a.md").size(), 1u);
  EXPECT_TRUE(vault::list_versions("Old/a.md").empty());
  EXPECT_EQ(vault::list_versions("c.md").size(), 1u);
  EXPECT_TRUE(vault::list_versions("b.md").empty());
  // The moved folder is still watched, under its new name.
  note("New/d.md", "x");
  wait_for("New/d.md");
  vault::disable_history();
}

TEST_F(Watcher, RunningOutOfWatchesKeepsWhatIsWatched) {
  folder("A");
  folder("B");
  folder("C");
  auto w = start(2);  // the root and one folder
  EXPECT_EQ(w->watch_count(), 2u);
  note("root.md", "x");
  wait_for("root.md");
}

}  // namespace
