// The HTTP layer shared by every subsystem's routes: the route table, the one error wrapper,
// request readers that collect 422 problems, and JSON replies.
#pragma once
#include <cstdint>
#include <functional>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "server/frame/domain_error.h"
#include "server/frame/http_types.h"
#include "server/frame/json_text.h"

namespace ossel::frame {

// A refusal: the status and the {"detail": text} body.
struct http_error : std::runtime_error {
  int status;
  ordered_json detail;
  http_error(int status, const std::string &text) : std::runtime_error(text), status(status), detail(text) {}
  http_error(int status, const char *text) : http_error(status, std::string(text)) {}
  http_error(int status, ordered_json detail_value)
      : std::runtime_error("refused"), status(status), detail(std::move(detail_value)) {}
};

// 422: the request did not fit its shape; `problems` is the detail list.
struct validation_error : std::runtime_error {
  ordered_json problems;
  explicit validation_error(ordered_json p) : std::runtime_error("invalid request"), problems(std::move(p)) {}
};

// One route: its method, its path pattern (a regular expression over the whole path) and its
// handler, already inside the wrapper.
struct route {
  std::string method;
  std::string pattern;
  handler run;
};

// The route table: one line per route; every handler runs through the wrapper.
class router {
 public:
  router &get(const std::string &pattern, handler h) { return _add("GET", pattern, std::move(h)); }
  router &post(const std::string &pattern, handler h) { return _add("POST", pattern, std::move(h)); }
  router &patch(const std::string &pattern, handler h) { return _add("PATCH", pattern, std::move(h)); }
  router &del(const std::string &pattern, handler h) { return _add("DELETE", pattern, std::move(h)); }
  const std::vector<route> &routes() const { return _routes; }

 private:
  router &_add(const char *method, const std::string &pattern, handler h);
  std::vector<route> _routes;
};

// The status a domain error of this kind is answered with, {"detail": its text}; nothing for a
// failure no route answers for (500 with the plain-text body, logged).
std::optional<int> status_of(fault_kind kind);

// The reply to a failure no route answers for: logged once with the request's method and path,
// answered 500 with a plain-text body that tells nothing about it.
void reply_internal_error(const std::string &method, const std::string &path, const std::string &what,
                          response &res);

// Turns typed errors into replies: refusals, domain errors by their kind, 422 lists, and 500 plain
// text for the rest (logged once).
handler wrap(handler h);

// The content type of every JSON reply. The HTTP library compresses bodies whose type is exactly
// "application/json" (brotli at its slowest setting: ~450 ms for a 300 kB folder listing); over
// loopback that only costs time, and the charset form is left alone.
inline constexpr const char *json_type = "application/json; charset=utf-8";

void reply_json(response &res, const ordered_json &body, int status = 200);
// The same for JSON text already written (dump_line's form).
void reply_json_text(response &res, std::string text, int status = 200);

// Reads the JSON body of a request; every accessor notes a problem instead of throwing,
// and done() throws one validation_error listing them all.
class body_reader {
 public:
  explicit body_reader(const request &req);
  std::string str(const char *key);
  // str() moving the text out of the body instead of copying it (a note's text): read it once.
  std::string take_str(const char *key);
  std::optional<std::string> opt_str(const char *key);  // absent or null → nullopt
  std::int64_t integer(const char *key);
  std::optional<std::int64_t> opt_int(const char *key);
  bool boolean(const char *key);
  std::optional<bool> opt_bool(const char *key);
  // Any JSON value, checked only for presence.
  ordered_json value(const char *key);
  const ordered_json &body() const { return _body; }
  void problem(const char *key, const std::string &msg, const std::string &type);
  void done();

 private:
  const ordered_json *_find(const char *key);
  ordered_json _body;
  ordered_json _problems = ordered_json::array();
};

// The same for query-string fields.
class query_reader {
 public:
  explicit query_reader(const request &req) : _req(req) {}
  std::string str(const char *key);
  std::optional<std::string> opt_str(const char *key);
  std::int64_t integer(const char *key);
  std::optional<std::int64_t> opt_int(const char *key);
  std::optional<bool> opt_bool(const char *key);
  void done();

 private:
  const request &_req;
  ordered_json _problems = ordered_json::array();
  void _problem(const char *key, const std::string &msg, const std::string &type);
};

// One required query field read alone (a 422 when it is missing).
std::string query_str(const request &req, const char *key);

// Starts a chunked streaming reply of newline-delimited JSON or server-sent events.
void stream_headers(response &res);

// Origins allowed besides the built-in ones: state.json "allowed_origins" and OSSEL_ALLOWED_ORIGINS.
bool origin_allowed(const std::string &origin);

}  // namespace ossel::frame
