// libFuzzer target over vault path resolution and the note lock key. The first byte picks the
// vault root and a respelling; the rest is the vault path. Besides crashes and sanitizer
// reports it traps when:
//  - an accepted path does not lie strictly inside the vault (or is not the root itself),
//  - an accepted path, or the text it came from, holds a control character,
//  - the result differs from a plain segment-stack resolution written independently here,
//  - two spellings of one path resolve differently or would take different note locks.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <optional>
#include <string>
#include <vector>

#include "server/frame/app_paths.h"
#include "server/frame/file_lock.h"
#include "server/frame/text.h"
#include "server/vault/paths.h"

namespace vault = ossel::vault;
namespace frame = ossel::frame;

namespace {

void check(bool ok) {
  if (!ok) std::abort();
}

// Roots in normal form, and one spelled with "..", "." and a trailing separator.
const char *const ROOTS[] = {"/srv/vault", "/tmp/ossel fuzz/v\xc3\xa4ult", "/srv/x/../vault/./", "/"};
const char *const NORMAL_ROOTS[] = {"/srv/vault", "/tmp/ossel fuzz/v\xc3\xa4ult", "/srv/vault", "/"};

bool control_in(const std::string &s) {
  for (unsigned char c : s)
    if (c < 0x20 || c == 0x7F) return true;
  return false;
}

// What resolution must give, by a segment stack: nullopt when the path must be refused.
std::optional<std::string> expected(const std::string &root, const std::string &raw) {
  std::string p(frame::trim(raw));
  if (p.empty() || control_in(raw)) return std::nullopt;
  for (auto &c : p)
    if (c == '\\') c = '/';
  std::vector<std::string> stack;
  auto push_all = [&](const std::string &s) {
    std::size_t i = 0;
    while (i <= s.size()) {
      std::size_t j = s.find('/', i);
      if (j == std::string::npos) j = s.size();
      const std::string seg = s.substr(i, j - i);
      if (seg == "..") {
        if (!stack.empty()) stack.pop_back();
      } else if (!seg.empty() && seg != ".") {
        stack.push_back(seg);
      }
      i = j + 1;
    }
  };
  if (p[0] != '/') push_all(root);
  push_all(p);
  std::string out;
  for (const auto &s : stack) out += "/" + s;
  if (out.empty()) out = "/";
  const bool inside = out == root || root == "/" || out.compare(0, root.size() + 1, root + "/") == 0;
  if (!inside) return std::nullopt;
  return out;
}

std::optional<std::string> resolve(const std::string &p) {
  try {
    return vault::abs_path(p).string();
  } catch (const frame::domain_error &e) {
    check(e.fault == frame::fault_kind::BAD_PATH);
    return std::nullopt;
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size) {
  if (size == 0) return 0;
  const std::uint8_t flags = data[0];
  const std::string path(reinterpret_cast<const char *>(data + 1), size - 1);
  const std::size_t which = flags % 4;
  frame::set_vault_root(ROOTS[which]);
  const std::string root = NORMAL_ROOTS[which];

  const auto got = resolve(path);
  const auto want = expected(root, path);
  check(got.has_value() == want.has_value());
  if (!got) return 0;
  check(*got == *want);
  check(!control_in(path) && !control_in(*got));
  check(*got == root || root == "/" || got->compare(0, root.size() + 1, root + "/") == 0);
  check(got->find("/./") == std::string::npos && got->find("/../") == std::string::npos &&
        got->find("//") == std::string::npos);
  check(frame::lock_key(*got) == *got);

  // Other spellings of a relative path name the same file and take the same lock.
  std::string trimmed(frame::trim(path));
  if (trimmed[0] == '/' || trimmed[0] == '\\') return 0;
  std::string alt;
  switch ((flags >> 2) % 5) {
    case 0: alt = "./" + trimmed; break;
    case 1: alt = "zz/../" + trimmed; break;
    case 2:
      alt = trimmed;
      for (auto &c : alt)
        if (c == '/') c = '\\';
      break;
    case 3: alt = " " + trimmed + "\xe3\x80\x80"; break;  // an ideographic space is white space too
    default:
      for (char c : trimmed) alt += c == '/' ? std::string("//") : std::string(1, c);
  }
  const auto again = resolve(alt);
  check(again.has_value() && *again == *got);
  check(frame::lock_key(*again) == frame::lock_key(*got));
  check(frame::lock_key(*got + "/") == frame::lock_key(*got));
  return 0;
}
