// Note export to PDF: the note's page printed by a headless Edge (or a Chromium-family browser)
// into System/Exports. The export route and the assistant's export_pdf tool are handed an
// exporter at start-up; tests hand the tools one of their own.
#pragma once
#include <string>
#include <string_view>

#include "server/frame/domain_error.h"

namespace ossel::pdf {

// A refused or failed export: the route answers it by its kind, the tool reports its text.
struct export_error : frame::domain_error {
  using frame::domain_error::domain_error;
};

// What prints a note to PDF.
class note_exporter {
 public:
  virtual ~note_exporter() = default;
  // Prints the note at `vault_path` (blanks around it ignored) into System/Exports and returns
  // the PDF's vault path; refusals and failures are export_errors.
  virtual std::string export_note(std::string_view vault_path) = 0;
};

// The exporter that runs the browser found on this system.
class browser_exporter final : public note_exporter {
 public:
  std::string export_note(std::string_view vault_path) override;
};

// The file-name part of an export: "My Plan" → "My_Plan"; "note" when nothing is left.
std::string safe_export_name(std::string_view title);

}  // namespace ossel::pdf
