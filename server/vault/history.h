// Note history: the text a write replaces or removes is kept as a version of that note.
//
// Why this store and not git: a version is taken under the note's lock on the save path, so it
// must cost little more than the save itself, and a thousand small edits of a large note must
// not cost a thousand copies. Text is cut into content-defined chunks (a gear rolling hash:
// 2 KiB min, 8 KiB average, 64 KiB max), so an edit changes only the chunk or two around it;
// each chunk is stored once under its SHA-256, zlib-compressed. A version is a manifest (the
// chunk list, stored under the SHA-256 of the whole text, so the same text is stored once)
// plus one line in the note's index. Everything is plain files written through the atomic
// writer (whole or not at all) but not flushed on its own: flushing them doubled the cost of a
// save, so a power cut in the moment after a save may lose that save's version, never the note.
// A version whose data is damaged fails its hash check on reading and is reported, never
// returned wrong. Whether the text on disk is still the server's own is told by the size, time
// and inode recorded after each write (one stat per save instead of reading and hashing the
// note). libgit2 would bring packing and a tree per commit that this needs none of.
//
// Layout under the history folder:
//   notes/<sha256 of the vault path>   index: "path …", then "v <id> <time> <source> <size> <hash>"
//   notes/<…>.w                        size, time and inode of the file the server last wrote
//   manifests/<2 hex>/<text hash>      "size N" and one "<chunk hash> <length>" line per chunk
//   chunks/<2 hex>/<chunk hash>        "<raw length>\n" + zlib stream
#pragma once
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace ossel::vault {

namespace fs = std::filesystem;

// Who causes a write; `EXTERNAL` marks text another program put on disk.
enum class write_source { EDITOR, ASSISTANT, DAY, RESTORE, EXTERNAL };

std::string_view source_name(write_source s);

// The source of the writes this thread makes while alive (nested scopes restore the outer one).
// Without a scope a write counts as the editor's.
class write_source_scope {
 public:
  explicit write_source_scope(write_source s);
  ~write_source_scope();
  write_source_scope(const write_source_scope &) = delete;
  write_source_scope &operator=(const write_source_scope &) = delete;

 private:
  write_source _outer;
};

// How much history is kept. The server fills this from its settings.
struct history_limits {
  std::int64_t keep_all_seconds = 24 * 3600;  // every version this young is kept
  int daily_days = 30;                        // then the newest of each day, up to this age
  double cap_share = 0.10;                    // size cap as a share of the vault's size …
  std::uint64_t cap_min_bytes = 50ull << 20;  // … but never below this
  std::uint64_t cap_bytes = 0;                // a fixed cap instead (0: the two above decide)
  std::int64_t coalesce_seconds = 300;        // editor saves closer than this keep one version
  int prune_every = 200;                      // versions kept between two background prunes (0: never)
};

using history_clock = std::function<std::chrono::system_clock::time_point()>;

struct history_options {
  fs::path folder;              // <data folder>/history
  history_limits limits;
  history_clock clock;          // empty: the system clock
  bool coalesce = true;         // false keeps every editor save
};

// Turns the history on for the whole process (every note write from then on keeps versions).
void enable_history(history_options options);
void disable_history();

// One kept version; `time` in seconds since the epoch.
struct note_version {
  std::string id;
  std::int64_t time = 0;
  write_source source = write_source::EDITOR;
  std::uint64_t size = 0;
  std::string hash;  // SHA-256 of the text
};

// A note's versions, newest first; empty when it has none (or history is off).
std::vector<note_version> list_versions(std::string_view vault_path);

// The text of one version byte-exactly; nullopt when the note has no such version. SYSTEM error
// when its stored data is damaged.
std::optional<std::string> read_version(std::string_view vault_path, std::string_view id);

// "YYYY-MM-DDTHH:MM:SS" on the local clock.
std::string local_iso_seconds(std::int64_t unix_seconds);

// The history clock's present (the fake clock in tests).
std::int64_t history_now();

struct prune_result {
  std::size_t versions_removed = 0;
  std::size_t chunks_removed = 0;
  std::uint64_t bytes_after = 0;
};

// Applies the age rules and the size cap, then removes data no version refers to.
prune_result prune_history();

// Bytes the history folder holds.
std::uint64_t history_bytes();

// Keeps the note's text as an "external" version when another program put it there since the
// server last wrote or saw it (and the server's own text it replaced, when that is no version
// yet); called when a note is read for the editor and when the watcher sees it change.
void keep_outside_text(std::string_view vault_path);
// The same for callers that must not fail because of it (a read, the watcher): a failure is logged.
void keep_outside_text_quietly(std::string_view vault_path) noexcept;

// History follows a note or folder another program moved (vault paths); a note whose history
// already moved (the server's own rename) is left as it is.
void follow_move(std::string_view from, std::string_view to);

// Why versions are not being kept (disk full, a write error), or nullopt while they are. A write
// whose version cannot be kept still goes through, except the assistant's: its undo needs the
// version, so it is refused (SYSTEM error, nothing written). Set by the first such failure (which
// is logged once) and cleared by the next version kept.
std::optional<std::string> history_paused();

// ---- hooks the vault's writers call under the note's lock ----

// Runs `write` (which replaces the note at `resolved` with `next`), keeping the text it replaces.
void write_with_history(const fs::path &resolved, std::string_view next, const std::function<void()> &write);

// Keeps the text of the note at `resolved` before it is removed.
void keep_before_remove(const fs::path &resolved);

// Moves the history of a note, or of every note below a folder, to its new place.
void carry_history(const fs::path &from, const fs::path &to);

}  // namespace ossel::vault
