// The server's outer gate: the access token, request body limits and the threads that serve
// connections. Everything here runs before a route sees the request.
#pragma once
#include <atomic>
#include <cstddef>
#include <filesystem>
#include <memory>
#include <string>

namespace ossel::frame {

// The largest legitimate body is a 50 MiB media upload sent as base64 inside JSON: 4/3 of it is
// 66.7 MiB, plus the JSON around it; 72 MiB leaves a margin and refuses anything far beyond.
inline constexpr std::size_t max_request_body = 72u * 1024 * 1024;

// Event streams open at once; a new one past this ends the oldest, so a reloaded page's fresh
// stream is always served. Far more than windows and tabs a person keeps open.
inline constexpr std::size_t max_event_streams = 128;

// Requests run at once, each on a thread of its own (heads are read before, without a thread).
// A held stream or a client that stalls mid-body costs one thread, never the service; past the
// cap requests wait their turn. Threads are started up front for the usual load and kept.
inline constexpr std::size_t max_connection_threads = 1024;
inline constexpr std::size_t started_connection_threads = 128;

// The token every request must carry: OSSEL_TOKEN when set and non-empty, else a fresh random
// one written to `<data_dir>/session-token` (owner-only). Returns where it came from, for the log.
std::string establish_access_token(const std::filesystem::path &data_dir);

// True when `presented` is the server's token (compared in constant time over digests).
bool token_matches(const std::string &presented);

// One long-lived stream's place among the open ones; `ended` turns true when a newer stream
// took its place and the stream should finish.
struct stream_ticket {
  std::atomic<bool> ended{false};
};
std::shared_ptr<stream_ticket> open_event_stream_ticket();

}  // namespace ossel::frame
