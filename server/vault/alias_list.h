// The aliases every note's front matter lists, for the link picker and the note switcher. Kept
// per note with the size and time of the file it was read from, so a repeated listing reads only
// the notes that changed since.
#pragma once
#include <string>
#include <utility>
#include <vector>

namespace ossel::vault {

// (vault path, aliases) of each note that lists any, in walk order.
std::vector<std::pair<std::string, std::vector<std::string>>> list_aliases();

}  // namespace ossel::vault
