// Reading a file another program may be rewriting in place (rsync --inplace, a sync tool): a
// reading during which the file's size, time or inode changed is read again, so no text is
// returned that was never on disk whole.
#pragma once
#include <sys/types.h>
#include <time.h>

#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>

namespace ossel::vault {

// One state of a file as the system describes it: any write to the file moves one of these,
// except a second write within the same clock tick as the first (see file_changed_recently).
struct file_identity {
  dev_t dev = 0;
  ino_t ino = 0;
  off_t size = 0;
  timespec mtime{}, ctime{};
  bool operator==(const file_identity &o) const;
};

// The identity of the regular file at `resolved` (links followed); nullopt when there is none.
// `err` gets the errno of a failed look (0 for a folder or other non-regular file).
std::optional<file_identity> identity_of(const std::filesystem::path &resolved, int *err = nullptr);

// True when the file's last change is so close to `now_nanos` (the system clock) that another
// change could still land without moving its identity.
bool changed_recently(const file_identity &id, std::int64_t now_nanos);

// The system clock in nanoseconds since the epoch, as file times count.
std::int64_t now_nanos();

// A whole reading and the identity the file had throughout it (`settled` false when the file
// never rested and the last reading is returned as it was: its identity then names no one text).
// `taken_at`: the system clock (nanoseconds) as that reading began.
struct stable_reading {
  std::string text;
  file_identity identity;
  bool settled = true;
  std::int64_t taken_at = 0;
};
stable_reading read_stable_with_identity(const std::filesystem::path &resolved,
                                         const std::function<void()> &during = {});

// The file's whole content. Read again while it changes under the reading; a file changed within
// the last moments (a change within one clock tick leaves its time as it was) must read the same
// twice. After a bounded number of readings of a file that never rests, the last one is returned.
// Failures are domain_error as for read_raw. `during` (tests) runs after each reading's first block.
std::string read_stable(const std::filesystem::path &resolved, const std::function<void()> &during = {});

// One reading of the file, whole or not: for a question a torn reading can only answer
// cautiously (the caller reads stably when the answer matters).
std::string read_once(const std::filesystem::path &resolved);

}  // namespace ossel::vault
