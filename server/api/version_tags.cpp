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

std::string body_tag(std::string_view body) { return '"' + vault::text_sha256(body) + '"'; }

std::string listing_tag() {
  const fs::path &root = frame::vault_root();
  std::string names;
  std::error_code ec;
  fs::recursive_directory_iterator it(root, fs::directory_options::skip_permission_denied, ec), end;
  for (; !ec && it != end; it.increment(ec)) {
    const std::string name = it->path().filename().string();
    std::error_code kind_ec;
    if (it->is_directory(kind_ec)) {
      if (name.starts_with(".") || it->is_symlink(kind_ec)) it.disable_recursion_pending();
      continue;
    }
    if (name.starts_with(".") || !frame::ends_with_icase_ascii(name, ".md")) continue;
    names += it->path().lexically_relative(root).generic_string();
    names += '\n';
  }
  return body_tag(names);
}

}  // namespace ossel::api
