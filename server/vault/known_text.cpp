#include "server/vault/known_text.h"

#include <mutex>
#include <unordered_map>

#include "server/vault/notes.h"

namespace ossel::vault {

namespace {

struct known {
  file_identity id;
  std::string hash;
  std::int64_t seen_at = 0;  // system clock, nanoseconds
};

// Plenty for the notes one person opens; past it the memory starts over rather than grow.
constexpr std::size_t kMaxKnown = 20000;

std::mutex _mutex;
std::unordered_map<std::string, known> _known;

}  // namespace

std::optional<std::string> known_text_hash(const std::filesystem::path &resolved, const file_identity &id) {
  std::lock_guard<std::mutex> l(_mutex);
  const auto it = _known.find(resolved.native());
  if (it == _known.end() || !(it->second.id == id)) return std::nullopt;
  // Taken within a clock tick of the file's last change: a change right after might have left the
  // identity as it was, so the hash vouches for nothing.
  if (changed_recently(it->second.id, it->second.seen_at)) return std::nullopt;
  return it->second.hash;
}

void remember_text_hash(const std::filesystem::path &resolved, const file_identity &id, std::string hash,
                        std::int64_t seen_at) {
  std::lock_guard<std::mutex> l(_mutex);
  if (_known.size() >= kMaxKnown && !_known.contains(resolved.native())) _known.clear();
  _known.insert_or_assign(resolved.native(), known{id, std::move(hash), seen_at});
}

std::string text_hash_of_reading(const std::filesystem::path &resolved, const stable_reading &r) {
  if (r.settled)
    if (auto hash = known_text_hash(resolved, r.identity)) return std::move(*hash);
  std::string hash = text_sha256(r.text);
  if (r.settled) remember_text_hash(resolved, r.identity, hash, r.taken_at);
  return hash;
}

}  // namespace ossel::vault
