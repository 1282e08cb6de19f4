// Notes, folders and daily routes: read, save, delete, rename, privacy, folders, today's daily.
#pragma once
#include "server/frame/http.h"
#include "server/vault/known_text.h"

#include <optional>
#include <string>
#include <string_view>

namespace ossel::api {
void register_notes_routes(frame::router &r);

// The reply of a conflict-safe save: 409 with the text on disk and its hash when `conflict` holds
// it, otherwise `activity` goes to the activity log and the saved reply follows.
void reply_save(frame::response &res, const std::string &path, std::optional<vault::current_text> conflict,
                std::string_view activity);
}  // namespace ossel::api
