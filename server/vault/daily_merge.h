// Daily notes written on two devices at once: the sync tool's conflict copy is merged into the
// daily (a union of lines, each task once), because a day's tasks from both devices belong to
// that day; the copy then goes to the trash.
#pragma once
#include <string>
#include <string_view>
#include <vector>

namespace ossel::vault {

// The lines of both texts, `mine` first in its order; each line only `theirs` has goes in after
// the line it follows there and after the lines only `mine` has at that place. Equal lines (trailing white space aside) come once; a task listed on
// both comes once, done when either has it done; header fields `mine` has already ("created",
// "tags", …) are not taken from `theirs`.
std::string union_lines(std::string_view mine, std::string_view theirs);

// Merges every conflict copy of the daily note at `daily_path` into it through the one write
// path (history source "day"), moves each copy to the trash and logs it; the copies merged.
std::vector<std::string> merge_daily_copies(std::string_view daily_path);

}  // namespace ossel::vault
