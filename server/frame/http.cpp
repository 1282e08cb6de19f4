#include "server/frame/http.h"

#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <sstream>

#include "server/frame/boundary.h"
#include "server/frame/log.h"
#include "server/frame/state.h"

namespace ossel::frame {

router &router::get(const std::string &p, handler h) {
  _svr.Get(p, wrap(std::move(h)));
  return *this;
}
router &router::post(const std::string &p, handler h) {
  _svr.Post(p, wrap(std::move(h)));
  return *this;
}
router &router::patch(const std::string &p, handler h) {
  _svr.Patch(p, wrap(std::move(h)));
  return *this;
}
router &router::del(const std::string &p, handler h) {
  _svr.Delete(p, wrap(std::move(h)));
  return *this;
}

void reply_json(httplib::Response &res, const ordered_json &body, int status) {
  reply_json_text(res, dump_line(body), status);
}

void reply_json_text(httplib::Response &res, std::string text, int status) {
  res.status = status;
  // The library's set_content copies its argument; a reply of a large note is moved instead.
  res.body = std::move(text);
  res.headers.erase("Content-Type");
  res.set_header("Content-Type", json_type);
}

std::optional<int> status_of(fault_kind kind) {
  switch (kind) {
    case fault_kind::BAD_INPUT: return 400;
    case fault_kind::NOT_FOUND: return 404;
    case fault_kind::FAILED: return 500;
    default: return std::nullopt;
  }
}

handler wrap(handler h) {
  return [h = std::move(h)](const httplib::Request &req, httplib::Response &res) {
    try {
      h(req, res);
    } catch (const http_error &e) {
      reply_json(res, ordered_json{{"detail", e.detail}}, e.status);
    } catch (const validation_error &e) {
      reply_json(res, ordered_json{{"detail", e.problems}}, 422);
    } catch (const std::exception &e) {
      const auto *known = dynamic_cast<const domain_error *>(&e);
      if (const auto status = known ? status_of(known->fault) : std::nullopt)
        return reply_json(res, ordered_json{{"detail", e.what()}}, *status);
      log_error(req.method + " " + req.path + " failed: " + e.what());
      res.status = 500;
      res.set_content("Internal Server Error", "text/plain");
    }
  };
}

// ---- body reader -------------------------------------------------------------------------

namespace {
ordered_json _problem_entry(const char *where, const char *key, const std::string &msg, const std::string &type) {
  ordered_json loc = ordered_json::array({where});
  if (key) loc.push_back(key);
  return ordered_json{{"loc", loc}, {"msg", msg}, {"type", type}};
}
}  // namespace

body_reader::body_reader(const httplib::Request &req) {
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
  if (it == _body.end() || it->is_null()) return nullptr;
  return &*it;
}

std::string body_reader::str(const char *key) {
  auto v = opt_str(key);
  if (!v && !_find(key)) problem(key, "field required", "missing");
  return v.value_or("");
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

ordered_json body_reader::value(const char *key) {
  const auto *v = _find(key);
  if (!v) {
    problem(key, "field required", "missing");
    return nullptr;
  }
  return *v;
}

void body_reader::done() {
  if (!_problems.empty()) throw validation_error(_problems);
}

// ---- query reader ------------------------------------------------------------------------

void query_reader::_problem(const char *key, const std::string &msg, const std::string &type) {
  _problems.push_back(_problem_entry("query", key, msg, type));
}

std::optional<std::string> query_reader::opt_str(const char *key) {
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
  const long long n = std::strtoll(s.c_str(), &end, 10);
  if (s.empty() || *end != '\0' || errno == ERANGE || std::isspace(static_cast<unsigned char>(s[0]))) {
    _problem(key, "value is not a valid integer", "int_parsing");
    return std::nullopt;
  }
  return n;
}

std::int64_t query_reader::integer(const char *key) {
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
  for (char c : *v) s += static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  if (s == "true" || s == "1" || s == "yes" || s == "on") return true;
  if (s == "false" || s == "0" || s == "no" || s == "off") return false;
  _problem(key, "value is not a valid boolean", "bool_parsing");
  return std::nullopt;
}

void query_reader::done() {
  if (!_problems.empty()) throw validation_error(_problems);
}

std::string query_str(const httplib::Request &req, const char *key) {
  query_reader q(req);
  std::string value = q.str(key);
  q.done();
  return value;
}

void stream_headers(httplib::Response &res) {
  res.set_header("Cache-Control", "no-cache");
  res.set_header("X-Accel-Buffering", "no");
}

// ---- origins and hosts -------------------------------------------------------------------

namespace {

const std::vector<std::string> &_env_origins() {
  static const std::vector<std::string> origins = [] {
    std::vector<std::string> out;
    if (const char *v = std::getenv("OSSEL_ALLOWED_ORIGINS")) {
      std::stringstream ss(v);
      std::string item;
      while (std::getline(ss, item, ',')) {
        auto b = item.find_first_not_of(" \t");
        auto e = item.find_last_not_of(" \t");
        if (b != std::string::npos) out.push_back(item.substr(b, e - b + 1));
      }
    }
    return out;
  }();
  return origins;
}

bool _host_allowed(const std::string &host, int port) {
  const std::string p = std::to_string(port);
  for (std::string_view name : {"127.0.0.1", "localhost", "[::1]"}) {
    std::string allowed(name);
    allowed.append(1, ':').append(p);
    if (host == allowed) return true;
  }
  return false;
}

}  // namespace

bool origin_allowed(const std::string &origin) {
  static const char *builtin[] = {"app://localhost", "http://localhost:1420", "http://127.0.0.1:1420"};
  for (const char *o : builtin)
    if (origin == o) return true;
  for (const auto &o : _env_origins())
    if (origin == o) return true;
  const auto state = read_state();
  if (auto it = state.find("allowed_origins"); it != state.end() && it->is_array()) {
    for (const auto &o : *it)
      if (o.is_string() && o.get<std::string>() == origin) return true;
  }
  return false;
}

namespace {

// A declared body length past the limit; an unreadable length counts as too long.
bool _declared_too_long(const httplib::Request &req) {
  if (!req.has_header("Content-Length")) return false;
  const std::string text = req.get_header_value("Content-Length");
  if (text.empty() || text.size() > 19 || text.find_first_not_of("0123456789") != std::string::npos) return true;
  return std::stoull(text) > max_request_body;
}

bool _compressed(const httplib::Request &req) {
  if (!req.has_header("Content-Encoding")) return false;
  std::string enc;
  for (char c : req.get_header_value("Content-Encoding"))
    if (c != ' ' && c != '\t') enc += static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return !enc.empty() && enc != "identity";
}

struct refusal {
  int status;
  std::string detail;
};

// Why a request is refused before its body is read, or nothing when it may go on. Host and Origin
// come first; preflights carry no credentials by design, everything else needs the token.
std::optional<refusal> _refusal_for(const httplib::Request &req, int port) {
  // Any page the user visits can reach a loopback port: refuse foreign origins and rebound host names.
  if (!_host_allowed(req.get_header_value("Host"), port)) return refusal{403, "host not allowed"};
  if (req.has_header("Origin") && !origin_allowed(req.get_header_value("Origin")))
    return refusal{403, "origin not allowed"};
  if (req.method != "OPTIONS" && !token_matches(presented_token(req)))
    return refusal{401, "missing or wrong access token"};
  // The HTTP layer would inflate a compressed body whole before any route could weigh it.
  if (_compressed(req)) return refusal{415, "compressed request bodies are not accepted"};
  if (_declared_too_long(req))
    return refusal{413, "request body too large (limit " + std::to_string(max_request_body / (1024 * 1024)) + " MiB)"};
  return std::nullopt;
}

}  // namespace

void install_access_rules(httplib::Server &svr, const int &port) {
  // Bodies sent in chunks have no declared length; the HTTP layer stops reading them at the limit.
  svr.set_payload_max_length(max_request_body);
  // A client that waits for "100 Continue" before sending its body gets the refusal instead.
  svr.set_expect_100_continue_handler([&port](const httplib::Request &req, httplib::Response &res) {
    if (auto r = _refusal_for(req, port)) {
      refuse_and_close(res, r->status, r->detail);
      return r->status;
    }
    return 100;
  });
  // Runs after the request line and headers are read and before any of the body is: every
  // refusal here answers at once and closes the connection with the body unread.
  svr.set_pre_routing_handler([&port](const httplib::Request &req, httplib::Response &res) {
    using handled = httplib::Server::HandlerResponse;
    if (auto r = _refusal_for(req, port)) {
      refuse_and_close(res, r->status, r->detail);
      return handled::Handled;
    }
    if (req.has_header("Origin")) {
      const std::string origin = req.get_header_value("Origin");
      res.set_header("Access-Control-Allow-Origin", origin);
      res.set_header("Vary", "Origin");
      res.set_header("Access-Control-Allow-Credentials", "true");
      if (req.method == "OPTIONS") {
        res.set_header("Access-Control-Allow-Methods", "GET, POST, PUT, PATCH, DELETE, OPTIONS");
        const std::string asked = req.get_header_value("Access-Control-Request-Headers");
        res.set_header("Access-Control-Allow-Headers", asked.empty() ? "Content-Type" : asked);
        res.set_header("Access-Control-Max-Age", "600");
        res.status = 200;
        return handled::Handled;
      }
    }
    return handled::Unhandled;
  });
}

}  // namespace ossel::frame
