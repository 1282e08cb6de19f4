// Reading a file another program may be rewriting in place (rsync --inplace, a sync tool): a
// reading during which the file's size, time or inode changed is read again, so no text is
// returned that was never on disk whole.
#pragma once
#include <filesystem>
#include <functional>
#include <string>

namespace ossel::vault {

// The file's whole content. Read again while it changes under the reading; a file changed within
// the last moments (a change within one clock tick leaves its time as it was) must read the same
// twice. After a bounded number of readings of a file that never rests, the last one is returned.
// Failures are vault_error as for read_raw. `during` (tests) runs after each reading's first block.
std::string read_stable(const std::filesystem::path &resolved, const std::function<void()> &during = {});

}  // namespace ossel::vault
