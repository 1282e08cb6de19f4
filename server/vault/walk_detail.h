// The walk with both notes and folders reported, for the vault store's own listings.
#pragma once
#include <functional>
#include <string>

namespace ossel::vault {

struct walk_visitor {
  std::function<void(const std::string &vault_path)> on_note;    // every note, in walk order
  std::function<void(const std::string &vault_path)> on_folder;  // every non-dot folder below the root
};

void walk_vault(const walk_visitor &v);

}  // namespace ossel::vault
