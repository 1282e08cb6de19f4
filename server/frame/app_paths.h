// Where the server's folders lie: run mode, app root, data folder, resources and the vault root.
#pragma once
#include <filesystem>
#include <string>

namespace ossel::frame {

namespace fs = std::filesystem;

enum class run_mode { INSTALLED, DEVELOPMENT };

// Vault folder and file names fixed by the server.
inline constexpr const char *DAILY_FOLDER = "Dailies";
inline constexpr const char *SYSTEM_FOLDER = "System";
inline constexpr const char *CHATLOG_FOLDER = "ChatLog";
inline constexpr const char *ACTIVITY_FOLDER = "Activity";
inline constexpr const char *ATTACHMENTS_FOLDER = "Media";
inline constexpr const char *MEMORY_NOTE = "dudozez.md";
inline constexpr const char *SKILLS_FOLDER = "Claude Skills";

// Installed when the program sits in <prefix>/bin beside <prefix>/share/ossel; else development.
run_mode detect_run_mode(const fs::path &program_dir);

// Folder of the running executable.
fs::path program_dir();

// App root for a mode; `program_dir` serves development mode.
fs::path app_root_for(run_mode mode, const fs::path &program_dir);

// Resource folder (holds seed-vault).
fs::path resource_dir_for(run_mode mode, const fs::path &program_dir);

// Process-wide folders, fixed at start (tests set them directly).
void set_app_root(const fs::path &root);
const fs::path &app_root();
// <app root>/data, created with its parents (mode 0700) when missing.
fs::path data_dir();

// Makes the app root and the data folder 0700, and everything below the data folder private to
// its owner: folders 0700, files 0600 (links are left as they are and never followed). Earlier
// versions left readable files there. Throws std::filesystem::filesystem_error when the app root
// or data folder cannot be made private; entries below that cannot be changed are skipped.
void make_app_folders_private();

void set_vault_root(const fs::path &root);
// The vault served for the whole life of the process.
const fs::path &vault_root();

// <app root>/rivizoz.
fs::path default_vault();

// Copies the seed vault into `target` unless it exists, leaving out every ".gitkeep";
// an absent seed gives an empty folder. Throws on failure.
void seed_default_vault(const fs::path &seed, const fs::path &target);

// The vault root from a `notes_folder` value: used when it names an existing folder.
fs::path choose_vault_root(const std::string &notes_folder, const fs::path &default_vault);

}  // namespace ossel::frame
