// The attachments folder: where pasted and dropped files live, how new ones are named,
// how a file's kind is told, and how the folder is listed and counted.
#pragma once
#include <cstdint>
#include <ctime>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace ossel::vault {

// One file of the attachments folder.
struct media_item {
  std::string rel_path;  // attachments folder + "/" + basename
  std::string basename;
  std::string kind;      // "image", "video", "audio" or "other"
  double mtime = 0;      // seconds since the epoch, with fraction
  std::uint64_t size = 0;
};

struct media_counts {
  std::size_t all = 0, images = 0, videos = 0, audio = 0;
};

// Vault path of the attachments folder, worked out from state.json at every call.
std::string attachments_folder_name();

// "image", "video", "audio" or "other", from the file name's extension.
std::string attachment_kind(std::string_view file_name);

// Writes `bytes` under a new name in the attachments folder; nullopt for empty data or a
// system error. A folder setting that leaves the vault throws the bad-path domain_error.
std::optional<std::string> save_attachment_from_bytes(std::string_view bytes, std::string_view ext = "png",
                                                      std::optional<std::string_view> stem = std::nullopt);

// Absolute path of an existing regular file; a path under an older folder name is also
// looked for under the current attachments folder. A path holding a control character is a
// BAD_PATH error.
std::optional<std::filesystem::path> attachment_abs(std::string_view vault_path);

// The folder's files, newest first; `kind` "images", "videos" or "audio" filters, anything else keeps all.
std::vector<media_item> list_attachments(std::string_view kind = "all");

media_counts count_attachments_by_kind();

// The new file name (no folder) for a stem and extension at local time `when` with random part `rand`.
std::string new_attachment_name(std::string_view ext, std::optional<std::string_view> stem, const std::tm &when,
                                 std::string_view rand);

}  // namespace ossel::vault
