// Scripts the shell runs in the page to hand it events from the desktop.
#pragma once
#include <string>
#include <vector>

namespace ossel::shell {

// window.dispatchEvent of `ossel-file-drop` with {detail: {paths}}; the paths are embedded as JSON
// with every non-ASCII character escaped, so no file name can break out of the string. Names that
// are not valid UTF-8 cannot be handed to the page and are left out.
std::string file_drop_script(const std::vector<std::string> &paths);

}  // namespace ossel::shell
