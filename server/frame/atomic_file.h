// Whole-file replacement in one step: a temporary file in the same folder, then rename.
#pragma once
#include <filesystem>
#include <string_view>

namespace ossel::frame {

// Creates missing parent folders, writes `content` to an exclusive ".osseltmp-<random><suffix>"
// file beside `target`, and renames it over `target`. On failure the temporary file is removed
// and std::filesystem::filesystem_error is thrown; the target is unchanged.
void write_file_atomic(const std::filesystem::path &target, std::string_view content, bool owner_only = true,
                       std::string_view suffix = ".tmp");

// Lower-case hex random text of `n` characters (from the system's random source).
std::string random_hex(std::size_t n);

}  // namespace ossel::frame
