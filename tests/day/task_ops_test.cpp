// Turning a task into a reminder when the second half, removing its line, fails: the stored
// reminder goes again, so the task never exists twice.
#include <gtest/gtest.h>
#include <sys/resource.h>

#include <csignal>
#include <filesystem>

#include "server/day/reminders.h"
#include "server/day/task_ops.h"
#include "server/frame/app_paths.h"
#include "server/frame/domain_error.h"
#include "tests/support/temp_dir.h"

namespace day = ossel::day;
namespace rem = ossel::day::reminders;
using ossel::test::read_file;
using ossel::test::temp_dir;
using ossel::test::write_file;

namespace {

// Caps the size of any file this process writes (EFBIG past it) while alive. Running as root
// leaves a read-only folder writable; a size cap stops every writer alike.
class file_size_cap {
 public:
  explicit file_size_cap(rlim_t bytes) {
    ::getrlimit(RLIMIT_FSIZE, &_old);
    _old_handler = std::signal(SIGXFSZ, SIG_IGN);
    rlimit cap = _old;
    cap.rlim_cur = bytes;
    ::setrlimit(RLIMIT_FSIZE, &cap);
  }
  ~file_size_cap() {
    ::setrlimit(RLIMIT_FSIZE, &_old);
    std::signal(SIGXFSZ, _old_handler);
  }

 private:
  rlimit _old{};
  void (*_old_handler)(int) = nullptr;
};

TEST(TaskRemind, AFailedLineRemovalLeavesNoReminder) {
  temp_dir tmp;
  ossel::frame::set_app_root(tmp.path() / "app");
  ossel::frame::set_vault_root(tmp.path() / "vault");
  std::filesystem::create_directories(tmp.path() / "app" / "data");
  // A note larger than the cap cannot be written again; the reminder record stays well under it.
  const std::string note = "- [ ] water plants\n" + std::string(8192, 'x') + "\n";
  write_file(tmp.path() / "vault" / "2030-03-04.md", note);
  const auto date = day::parse_iso_local("2030-03-04T00:00").value();
  const auto fire = day::parse_iso_local("2030-03-04T17:00").value();
  {
    file_size_cap cap(2048);
    try {
      day::remind_task(day::date_of(date), "- [ ] water plants", fire);
      ADD_FAILURE() << "the note was written past the cap";
    } catch (const ossel::frame::domain_error &e) {
      EXPECT_EQ(e.fault, ossel::frame::fault_kind::FAILED);
      EXPECT_EQ(std::string(e.what()).rfind("save failed: ", 0), 0u) << e.what();
    }
  }
  EXPECT_EQ(read_file(tmp.path() / "vault" / "2030-03-04.md"), note);
  EXPECT_TRUE(rem::find_by_text("").empty());
}

}  // namespace
