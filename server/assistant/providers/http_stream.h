// Outbound HTTP for the model services and the hosted service, through libcurl: streamed replies
// handed on piece by piece as they arrive, and small whole-reply calls with one overall timeout.
#pragma once
#include <atomic>
#include <chrono>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace ossel::assistant::providers {

// Connect timeout and the longest wait for more reply data; zero means the model answer limit
// (service_errors.h), read at each request.
struct stream_timeouts {
  std::chrono::milliseconds connect{0};
  std::chrono::milliseconds idle{0};
};
stream_timeouts current_timeouts();
// Replaces the process's timeouts (tests shorten them); the defaults follow the answer limit.
void set_timeouts(const stream_timeouts &t);

struct http_request {
  std::string method = "POST";  // "POST" or "GET"
  std::string url;
  std::vector<std::string> headers;  // "Name: value"
  std::string body;                  // sent for POST
};

// What a streamed request ended with. `status` is the final status; for 400 and above the body
// is not handed on but kept in `error_body` (its first 64 KiB).
struct stream_result {
  int status = 0;
  std::string reason;
  std::string error_body;
};

// Receives each piece of a reply body; returning false stops reading (a normal end).
using byte_sink = std::function<bool(std::string_view)>;

// Sends `req` and hands the body of a successful reply to `sink` as it arrives. Throws
// connection_error (unreachable), model_timeout (silent longer than the idle limit), chat_aborted (the abort flag was raised) or whatever
// `sink` throws.
stream_result stream_request(const http_request &req, const byte_sink &sink, const std::atomic<bool> *abort = nullptr);

struct http_reply {
  int status = 0;
  std::string reason;
  std::string body;
};

// Sends `req` and returns the whole reply; `timeout` bounds the whole exchange. Throws
// connection_error when the service cannot be reached or the timeout passes.
http_reply call(const http_request &req, std::chrono::milliseconds timeout);

// "HTTP error 500 Internal Server Error": the status and its reason (the standard one when the
// service sent none).
std::string status_text(int status, const std::string &reason);

}  // namespace ossel::assistant::providers
