/*
 * Implements the shared HTTP layer: header and query lookups on the request's multimaps, route
 * registration, JSON and 500 replies, the wrapper that turns exceptions into replies, and the body
 * and query readers. Each reader accessor records a {"loc","msg","type"} entry and returns a
 * default value instead of throwing. The caller reads every field first and then calls done(),
 * which throws one validation_error carrying all the entries, so the wrapper answers 422 with the
 * full list.
 */
#include "server/frame/http.h"

#include <cctype>
#include <cerrno>
#include <cstdlib>
#include <optional>

#include "server/frame/log.h"

namespace ossel::frame {

// Letters are compared after tolower, so "HOST" and "host" are equivalent keys in the multimap.
// When one name is a prefix of the other, the shorter sorts first: "Host" < "Host-X".
bool header_name_less::operator()(std::string_view a, std::string_view b) const {
  const std::size_t n = std::min(a.size(), b.size());
  for (std::size_t i = 0; i < n; ++i) {
    const int x = std::tolower(static_cast<unsigned char>(a[i]));
    const int y = std::tolower(static_cast<unsigned char>(b[i]));
    if (x != y) return x < y;
  }
  return a.size() < b.size();
}

bool request::has_header(std::string_view name) const { return headers.find(std::string(name)) != headers.end(); }

// The first of a repeated name (find() may land on any of them).
std::string request::get_header_value(std::string_view name) const {
  const auto range = headers.equal_range(std::string(name));
  return range.first == range.second ? std::string() : range.first->second;
}

bool request::has_param(std::string_view key) const { return query.find(std::string(key)) != query.end(); }

std::string request::get_param_value(std::string_view key) const {
  const auto range = query.equal_range(std::string(key));
  return range.first == range.second ? std::string() : range.first->second;
}

router &router::_add(const char *method, const std::string &pattern, handler h) {
  // The handler is wrapped once here, so every route's run already maps exceptions to replies.
  _routes.push_back(route{method, pattern, wrap(std::move(h))});
  return *this;
}

void reply_json(response &res, const ordered_json &body, int status) {
  reply_json_text(res, dump_line(body), status);
}

void reply_json_text(response &res, std::string text, int status) {
  res.status = status;
  // The library's set_content copies its argument; a reply of a large note is moved instead.
  res.set_content(std::move(text), json_type);
}

void reply_internal_error(const std::string &method, const std::string &path, const std::string &what,
                          response &res) {
  log_error(method + " " + path + " failed: " + what);
  res.status = 500;
  res.set_content("Internal Server Error", "text/plain");
}

std::optional<int> status_of(fault_kind kind) {
  switch (kind) {
    case fault_kind::BAD_INPUT:
    case fault_kind::BAD_PATH:
    case fault_kind::IS_A_FOLDER:
    case fault_kind::NOT_TEXT: return 400;
    case fault_kind::NOT_FOUND: return 404;
    case fault_kind::FAILED: return 500;
    // Kinds without a case here get no status and fall through to the logged 500 in wrap().
    default: return std::nullopt;
  }
}

handler wrap(handler h) {
  return [h = std::move(h)](const request &req, response &res) {
    // http_error and validation_error derive from std::runtime_error, so their handlers must come
    // before the std::exception catch, or they would be answered 500.
    try {
      h(req, res);
    } catch (const http_error &e) {
      reply_json(res, ordered_json{{"detail", e.detail}}, e.status);
    } catch (const validation_error &e) {
      reply_json(res, ordered_json{{"detail", e.problems}}, 422);
    } catch (const std::exception &e) {
      // A domain_error whose kind has a status is answered {"detail": what()}. Any other
      // exception, or an unmapped kind, is logged and answered with the plain 500.
      const auto *known = dynamic_cast<const domain_error *>(&e);
      if (const auto status = known ? status_of(known->fault) : std::nullopt)
        return reply_json(res, ordered_json{{"detail", e.what()}}, *status);
      reply_internal_error(req.method, req.path, e.what(), res);
    }
  };
}

// ---- body reader -------------------------------------------------------------------------

namespace {
// The location is [where] or [where, key]: ("query", "limit") gives {"loc":["query","limit"],...}.
ordered_json _problem_entry(const char *where, const char *key, const std::string &msg, const std::string &type) {
  ordered_json loc = ordered_json::array({where});
  if (key) loc.push_back(key);
  return ordered_json{{"loc", loc}, {"msg", msg}, {"type", type}};
}
}  // namespace

// Unlike the accessors, a malformed body or a non-object throws here at once, with a single
// problem entry.
body_reader::body_reader(const request &req) {
  auto parsed = parse_linear(req.body);
  if (!parsed) {
    throw validation_error(ordered_json::array({_problem_entry("body", nullptr, "invalid JSON body", "json_invalid")}));
  }
  _body = std::move(*parsed);
  if (!_body.is_object()) {
    throw validation_error(
        ordered_json::array({_problem_entry("body", nullptr, "body must be a JSON object", "model_type")}));
  }
}

void body_reader::problem(const char *key, const std::string &msg, const std::string &type) {
  _problems.push_back(_problem_entry("body", key, msg, type));
}

const ordered_json *body_reader::_find(const char *key) {
  auto it = _body.find(key);
  // A JSON null counts as absent, so every optional accessor returns nullopt for it.
  if (it == _body.end() || it->is_null()) return nullptr;
  return &*it;
}

std::string body_reader::str(const char *key) {
  auto v = opt_str(key);
  // When the key is present but not a string, opt_str has already noted string_type; the _find
  // check keeps "missing" from being added as well.
  if (!v && !_find(key)) problem(key, "field required", "missing");
  return v.value_or("");
}

std::string body_reader::take_str(const char *key) {
  auto it = _body.find(key);
  // Moving leaves an empty string in _body, so a second read of the same key returns "".
  if (it != _body.end() && it->is_string()) return std::move(it->get_ref<std::string &>());
  return str(key);
}

std::optional<std::string> body_reader::opt_str(const char *key) {
  const auto *v = _find(key);
  if (!v) return std::nullopt;
  if (!v->is_string()) {
    problem(key, "value is not a valid string", "string_type");
    return std::nullopt;
  }
  return v->get<std::string>();
}

std::int64_t body_reader::integer(const char *key) {
  if (!_find(key)) {
    problem(key, "field required", "missing");
    return 0;
  }
  return opt_int(key).value_or(0);
}

std::optional<std::int64_t> body_reader::opt_int(const char *key) {
  const auto *v = _find(key);
  if (!v) return std::nullopt;
  if (v->is_number_integer()) return v->get<std::int64_t>();
  if (v->is_number_float()) {
    const double d = v->get<double>();
    // An integral float is accepted: 3.0 gives 3, while 3.5 is noted as int_type.
    if (d == static_cast<double>(static_cast<std::int64_t>(d))) return static_cast<std::int64_t>(d);
  }
  problem(key, "value is not a valid integer", "int_type");
  return std::nullopt;
}

bool body_reader::boolean(const char *key) {
  if (!_find(key)) {
    problem(key, "field required", "missing");
    return false;
  }
  return opt_bool(key).value_or(false);
}

std::optional<bool> body_reader::opt_bool(const char *key) {
  const auto *v = _find(key);
  if (!v) return std::nullopt;
  if (!v->is_boolean()) {
    problem(key, "value is not a valid boolean", "bool_type");
    return std::nullopt;
  }
  return v->get<bool>();
}

// Returns a copy of the value; a missing or null field is noted and gives a JSON null.
ordered_json body_reader::value(const char *key) {
  const auto *v = _find(key);
  if (!v) {
    problem(key, "field required", "missing");
    return nullptr;
  }
  return *v;
}

void body_reader::done() {
  // Must run after all reads; until then, recorded problems reply nothing.
  if (!_problems.empty()) throw validation_error(_problems);
}

// ---- query reader ------------------------------------------------------------------------

void query_reader::_problem(const char *key, const std::string &msg, const std::string &type) {
  _problems.push_back(_problem_entry("query", key, msg, type));
}

std::optional<std::string> query_reader::opt_str(const char *key) {
  // A present but empty field ("?q=") gives "", not a missing problem.
  if (!_req.has_param(key)) return std::nullopt;
  return _req.get_param_value(key);
}

std::string query_reader::str(const char *key) {
  auto v = opt_str(key);
  if (!v) _problem(key, "field required", "missing");
  return v.value_or("");
}

std::optional<std::int64_t> query_reader::opt_int(const char *key) {
  auto v = opt_str(key);
  if (!v) return std::nullopt;
  const std::string s = *v;
  char *end = nullptr;
  errno = 0;
  // errno is cleared first so that ERANGE can only come from this call.
  const long long n = std::strtoll(s.c_str(), &end, 10);
  // strtoll skips leading spaces and stops at trailing text, so " 5", "12a", "" and overflow are
  // each refused here. A sign passes: "-3" gives -3.
  if (s.empty() || *end != '\0' || errno == ERANGE || std::isspace(static_cast<unsigned char>(s[0]))) {
    _problem(key, "value is not a valid integer", "int_parsing");
    return std::nullopt;
  }
  return n;
}

std::int64_t query_reader::integer(const char *key) {
  // Presence is checked here so that "limit=" reads as int_parsing, not missing.
  if (!_req.has_param(key)) {
    _problem(key, "field required", "missing");
    return 0;
  }
  return opt_int(key).value_or(0);
}

std::optional<bool> query_reader::opt_bool(const char *key) {
  auto v = opt_str(key);
  if (!v) return std::nullopt;
  std::string s;
  // Lower-cased first, so "TRUE" and "On" both read as true.
  for (char c : *v) s += static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  if (s == "true" || s == "1" || s == "yes" || s == "on") return true;
  if (s == "false" || s == "0" || s == "no" || s == "off") return false;
  _problem(key, "value is not a valid boolean", "bool_parsing");
  return std::nullopt;
}

void query_reader::done() {
  if (!_problems.empty()) throw validation_error(_problems);
}

std::string query_str(const request &req, const char *key) {
  query_reader q(req);
  std::string value = q.str(key);
  // Throws the 422 at once when the field is missing.
  q.done();
  return value;
}

void stream_headers(response &res) {
  // Keeps caches from storing the stream and asks a buffering proxy to pass each chunk on as it is
  // written.
  res.set_header("Cache-Control", "no-cache");
  res.set_header("X-Accel-Buffering", "no");
}

}  // namespace ossel::frame
