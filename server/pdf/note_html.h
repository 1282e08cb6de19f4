// A note as the small HTML page the PDF is printed from: the metadata header dropped, markdown
// blocks and inline marks converted, links read the way the rest of the server reads them.
#pragma once
#include <string>
#include <string_view>

namespace ossel::pdf {

// The whole page for a note: the escaped title as its heading, then the note's body.
std::string note_to_html(std::string_view title, std::string_view text);

// The inline marks of one piece of a note's text (a paragraph line, a heading's or an item's
// text), escaped: wiki links and embeds as their names, web links as anchors, strong and
// emphasised text, code spans left as written.
std::string inline_html(std::string_view raw);

// "&", "<" and ">" escaped, in that order; quotes are left alone.
std::string escape_html(std::string_view text);

// True for the only link targets a PDF keeps as links: http, https and mailto addresses.
bool is_web_link(std::string_view target);

}  // namespace ossel::pdf
