// The line and inline patterns of the page's markdown that the shared note reading (links, embeds,
// code, front matter) does not cover. Each rule is an enumerator: a misspelt rule does not build,
// and a value outside the list throws instead of quietly matching another rule.
#pragma once
#include "server/frame/pattern.h"

namespace ossel::pdf {

enum class md_rule {
  HEADER_KEY,  // a metadata header line: created, tags, private or privacy, then a colon
  LINK,        // [words](target)
  STRONG,      // **text**
  EMPHASIS,    // *text*
  HEADING,     // one to four "#", white space, the text
  TASK,        // a list item with a check box
  BULLET,      // a plain list item
};

// The compiled pattern of a rule; std::invalid_argument for a value that names no rule.
const frame::pattern &rule_pattern(md_rule rule);

}  // namespace ossel::pdf
