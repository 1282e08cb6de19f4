// The content store under note history: each text cut into content-defined chunks, every chunk
// stored once under its SHA-256 (zlib-compressed), and a manifest per text listing its chunks.
// The versions, their per-note indexes and pruning live in history.cpp.
#pragma once
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace ossel::vault {

namespace fs = std::filesystem;

// A stored text: its size and its chunks' hashes in order.
struct text_manifest {
  std::uint64_t size = 0;
  std::vector<std::string> chunks;
};

// The file's bytes, or nothing when it is missing, not a regular file or unreadable.
std::optional<std::string> history_read_bytes(const fs::path &p);

// Replaces the file whole (owner-only), flushed only when `sync` is set.
void history_write(const fs::path &p, std::string_view text, bool sync);

fs::path chunk_path(const fs::path &folder, const std::string &hash);
fs::path manifest_path(const fs::path &folder, const std::string &hash);

// A stored chunk's text; a SYSTEM domain_error when it is damaged.
std::string decompress_chunk(std::string_view stored);

// Stores a text once (chunks and manifest) under `hash`, its SHA-256; returns the hash.
std::string store_text(const fs::path &folder, std::string_view text, const std::string &hash);

// The manifest of the text stored under `hash`, or nothing when there is none.
std::optional<text_manifest> load_manifest(const fs::path &folder, const std::string &hash);

}  // namespace ossel::vault
