// Whole-file replacement in one step: a temporary file in the same folder, then rename. Every
// file the server rewrites (notes, state.json, reminders.json, the secrets file, commands) goes
// through here.
#pragma once
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace ossel::frame {

// The mode a replaced file ends up with.
enum class file_mode {
  USUAL,       // an existing file keeps its mode (and owner, when running as root); a new one gets 0666 & ~umask
  OWNER_ONLY,  // always 0600 in folders it creates 0700, never through a link: the server's own files
};

struct atomic_write_options {
  file_mode mode = file_mode::USUAL;
  // Flush the file before the rename and the folder after it. Only the benchmark's baseline
  // turns this off: without it a power cut can leave an empty or missing file.
  bool sync = true;
};

// Creates missing parent folders, writes `content` to an exclusive ".osseltmp-<random>.tmp" file
// beside `target`, and renames it over `target`. With USUAL, when `target` is a symbolic link the
// file it points at is replaced and the link stays (a user's link in the vault); with OWNER_ONLY
// the link itself is replaced and what it points at is never touched. On failure the temporary
// file is removed and std::filesystem::filesystem_error is thrown; the target is unchanged.
void write_file_atomic(const std::filesystem::path &target, std::string_view content,
                       atomic_write_options options = {});

// The bytes of one of the server's own files, opened without following a link: nullopt when it
// is missing, is a symbolic link or is not a regular file. Other failures throw
// std::filesystem::filesystem_error.
std::optional<std::string> read_own_file(const std::filesystem::path &file);

// Creates `folder` and its missing parents with mode 0700 and sets `folder` itself to 0700.
// Throws std::filesystem::filesystem_error on failure.
void create_private_directories(const std::filesystem::path &folder);

// The steps of a flushed write, in the order they happen.
enum class sync_step { FILE_FLUSHED, RENAMED, FOLDER_FLUSHED };

// Called after each step of every flushed write with the path it concerns (the temporary file,
// the target, the folder). Tests record the calls; empty turns it off.
using sync_observer = void (*)(sync_step step, const std::filesystem::path &path);
void set_sync_observer(sync_observer observer);

// True for a name write_file_atomic gives its temporary files, now or in earlier versions
// (".osseltmp-" + 12 hex digits + ".tmp", ".md", ".json" or ".md.tmp").
bool is_temp_name(std::string_view file_name);

// Removes the temporary files a crash left in `folder` and all its subfolders (links are not
// followed); returns how many were removed. Failures are skipped: this never throws.
std::size_t sweep_temp_files(const std::filesystem::path &folder);

// Lower-case hex random text of `n` characters (from the system's random source).
std::string random_hex(std::size_t n);

}  // namespace ossel::frame
