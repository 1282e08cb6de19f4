#include "server/api/version_tags.h"

#include <filesystem>
#include <system_error>

#include "server/frame/app_paths.h"
#include "server/frame/text.h"
#include "server/vault/notes.h"

namespace ossel::api {

namespace fs = std::filesystem;

bool etag_matches(std::string_view header, std::string_view tag) {
  const auto bare = [](std::string_view t) { return t.starts_with("W/") ? t.substr(2) : t; };
  while (!header.empty()) {
    const auto comma = header.find(',');
    const std::string_view one = frame::trim(header.substr(0, comma));
    if (one == "*" || (!one.empty() && bare(one) == bare(tag))) return true;
    if (comma == std::string_view::npos) break;
    header.remove_prefix(comma + 1);
  }
  return false;
}

namespace {

void _add_folder(std::string &out, const fs::path &dir, std::string_view rel) {
  std::error_code ec;
  const auto t = fs::last_write_time(dir, ec);
  out += rel;
  out += '\t';
  out += ec ? std::string("?") : std::to_string(t.time_since_epoch().count());
  out += '\n';
}

}  // namespace

std::string body_tag(std::string_view body) { return '"' + vault::text_sha256(body) + '"'; }

std::string folder_stamp() {
  const fs::path &root = frame::vault_root();
  std::string stamp;
  _add_folder(stamp, root, "");
  std::error_code ec;
  fs::recursive_directory_iterator it(root, fs::directory_options::skip_permission_denied, ec), end;
  for (; !ec && it != end; it.increment(ec)) {
    std::error_code kind_ec;
    if (!it->is_directory(kind_ec) || it->is_symlink(kind_ec)) continue;
    const std::string name = it->path().filename().string();
    if (name.starts_with(".")) {
      it.disable_recursion_pending();  // dot-folders hold no notes of the listing
      continue;
    }
    _add_folder(stamp, it->path(), it->path().lexically_relative(root).generic_string());
  }
  return vault::text_sha256(stamp);
}

}  // namespace ossel::api
