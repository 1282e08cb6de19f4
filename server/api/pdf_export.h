// Note export to PDF: the note's markdown as a small HTML page with a fixed style sheet, printed
// by a headless Edge (or a Chromium-family browser) into System/Exports.
#pragma once
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "server/frame/domain_error.h"
#include "server/frame/http.h"

namespace ossel::api {

// A refused or failed export, shared by the route (which answers it by its kind) and the tool.
struct export_error : frame::domain_error {
  using frame::domain_error::domain_error;
};

void register_pdf_routes(frame::router &r);

// Prints one note into System/Exports and returns the PDF's vault path; refusals and failures are
// export_errors.
std::string export_note_pdf(std::string_view vault_path);

// The whole HTML page for a note: metadata header dropped, markdown blocks and inline marks converted.
std::string note_to_html(std::string_view title, std::string_view text);

// True for the only link targets a PDF keeps as links: http, https and mailto addresses.
bool is_web_link(std::string_view target);

// The inline rules over one already-escaped piece of text.
std::string _inline_html(std::string_view escaped);

// "&", "<" and ">" escaped, in that order.
std::string _escape_html(std::string_view text);

// The browser that prints the page, searched in the fixed install paths and the PATH folders.
std::optional<std::filesystem::path> find_browser();

// "My Plan" → "My_Plan"; "note" when nothing is left.
std::string _safe_export_name(std::string_view title);

}  // namespace ossel::api
