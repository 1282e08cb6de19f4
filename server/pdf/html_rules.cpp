/*
 * Maps each markdown rule to one compiled pattern. Each pattern is built on first use in a
 * function-local static and is returned by reference for the rest of the program's run. The header
 * keys are compiled with the "i" flag, and the three line rules with "s".
 */
#include "server/pdf/html_rules.h"

#include <stdexcept>
#include <string>

namespace ossel::pdf {

const frame::pattern &rule_pattern(md_rule rule) {
  // No default: the compiler names an enumerator left without its pattern.
  switch (rule) {
    case md_rule::HEADER_KEY: {
      // Only the key and its colon are matched, so "Tags: a, b" passes whatever follows when the
      // caller asks for a prefix match.
      static const frame::pattern p(R"(^\s*(created|tags|private|privacy)\s*:)", "i");
      return p;
    }
    case md_rule::LINK: {
      static const frame::pattern p(R"(\[([^\]]+)\]\(([^)]+)\))");
      return p;
    }
    case md_rule::STRONG: {
      static const frame::pattern p(R"(\*\*([^*]+)\*\*)");
      return p;
    }
    case md_rule::EMPHASIS: {
      static const frame::pattern p(R"(\*([^*]+)\*)");
      return p;
    }
    case md_rule::HEADING: {
      static const frame::pattern p(R"(^(#{1,4})\s+(.*)$)", "s");
      return p;
    }
    case md_rule::TASK: {
      static const frame::pattern p(R"(^\s*[-*+]\s+\[([ xX])\]\s+(.*)$)", "s");
      return p;
    }
    case md_rule::BULLET: {
      static const frame::pattern p(R"(^\s*[-*+]\s+(.*)$)", "s");
      return p;
    }
  }
  // Reached only by a value cast from an integer that names none of the enumerators, since every
  // listed case returns.
  throw std::invalid_argument("no markdown pattern for rule " + std::to_string(static_cast<int>(rule)));
}

}  // namespace ossel::pdf
