// Where the HTTP library meets the routes: requests become our own type on the way in (the body
// moved, not copied), replies go back the same way, and the access rules and the replies no route
// gives are installed here.
#include <httplib.h>

#include <cctype>
#include <charconv>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "server/frame/boundary.h"
#include "server/frame/front.h"
#include "server/frame/http.h"
#include "server/frame/state.h"

namespace ossel::frame {

namespace {

// The token of a request: "Authorization: Bearer <t>" or the query parameter token=<t>.
std::string presented_token(const httplib::Request &req) {
  const std::string auth = req.get_header_value("Authorization");
  static const std::string bearer = "Bearer ";
  if (auth.size() > bearer.size() && auth.compare(0, bearer.size(), bearer) == 0) return auth.substr(bearer.size());
  if (req.has_param("token")) return req.get_param_value("token");
  return {};
}

void refuse_and_close(httplib::Response &res, int status, const std::string &detail) {
  auto body = std::make_shared<std::string>(dump_line(ordered_json{{"detail", detail}}));
  res.status = status;
  res.set_header("Connection", "close");
  // A sized provider that writes the whole reply and then reports failure: the client gets a
  // complete answer, and the HTTP layer, seeing the failure, ends the connection instead of
  // reading the unread body as the next request.
  res.set_content_provider(
      body->size(), "application/json; charset=utf-8",
      [body](std::size_t offset, std::size_t length, httplib::DataSink &sink) {
        sink.write(body->data() + offset, length);
        return false;
      });
}

// ---- requests and replies ----------------------------------------------------------------

request _to_request(const httplib::Request &in) {
  request out;
  out.method = in.method;
  out.path = in.path;
  out.captures.reserve(in.matches.size());
  for (const auto &m : in.matches) out.captures.push_back(m.str());
  out.query.insert(in.params.begin(), in.params.end());
  out.headers.insert(in.headers.begin(), in.headers.end());
  // The library is done with the body once the route runs (the request object is its own, not
  // const): a large note is handed over, not copied.
  out.body = std::move(const_cast<httplib::Request &>(in).body);
  out.ranges.reserve(in.ranges.size());
  for (const auto &r : in.ranges) out.ranges.emplace_back(r.first, r.second);
  return out;
}

class library_sink final : public reply_sink {
 public:
  explicit library_sink(httplib::DataSink &sink) : _sink(sink) {}
  bool write(const char *data, std::size_t size) override { return _sink.write(data, size); }
  bool is_writable() const override { return _sink.is_writable(); }
  void done() override { _sink.done(); }

 private:
  httplib::DataSink &_sink;
};

void _set_content_type(httplib::Response &out, const std::string &type) {
  out.headers.erase("Content-Type");
  out.set_header("Content-Type", type);
}

void _apply(response &&r, const httplib::Request &in, httplib::Response &out) {
  out.status = r.status;
  for (auto &[name, value] : r.headers) out.set_header(name, value);
  if (r.ranges) {
    // The library cuts the reply to the request's ranges after the route returns.
    auto &asked = const_cast<httplib::Request &>(in).ranges;
    asked.clear();
    for (const auto &[first, last] : *r.ranges) asked.emplace_back(first, last);
  }
  if (const auto &chunks = r.chunks()) {
    httplib::ContentProviderResourceReleaser release;
    if (const auto &end = r.on_end()) release = end;
    out.set_chunked_content_provider(
        r.content_type,
        [chunks](std::size_t, httplib::DataSink &sink) {
          library_sink s(sink);
          return chunks(s);
        },
        std::move(release));
    return;
  }
  if (const auto &pieces = r.pieces()) {
    out.set_content_provider(r.provided_size(), r.content_type,
                             [pieces](std::size_t offset, std::size_t length, httplib::DataSink &sink) {
                               library_sink s(sink);
                               return pieces(offset, length, s);
                             });
    return;
  }
  out.body = std::move(r.body);
  if (!r.content_type.empty()) _set_content_type(out, r.content_type);
}

void _reply_detail(httplib::Response &out, int status, const std::string &detail) {
  out.status = status;
  out.body = dump_line(ordered_json{{"detail", detail}});
  _set_content_type(out, json_type);
}

std::string _too_large_text() {
  return "request body too large (limit " + std::to_string(max_request_body / (1024 * 1024)) + " MiB)";
}

// ---- origins and hosts -------------------------------------------------------------------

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

// The body length a request declares: nothing without one; an unreadable length reads as the
// largest there is, so it counts as too long.
std::optional<std::uint64_t> _declared_length(const httplib::Request &req) {
  if (!req.has_header("Content-Length")) return std::nullopt;
  const std::string text = req.get_header_value("Content-Length");
  std::uint64_t n = 0;
  const auto r = std::from_chars(text.data(), text.data() + text.size(), n);
  if (r.ec != std::errc{} || r.ptr != text.data() + text.size()) return UINT64_MAX;
  return n;
}

bool _declared_too_long(const httplib::Request &req) {
  const auto length = _declared_length(req);
  return length && *length > max_request_body;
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
    return refusal{413, _too_large_text()};
  return std::nullopt;
}

void _install_access_rules(httplib::Server &svr, const int &port) {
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
    // The HTTP layer grows the body as it reads it; one allocation of the declared size (already
    // checked against the limit) spares the copies of a large note's regrowth.
    if (const auto length = _declared_length(req))
      const_cast<httplib::Request &>(req).body.reserve(static_cast<std::size_t>(*length));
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

}  // namespace

void serve_routes(httplib::Server &svr, const router &routes, const int &port) {
  _install_access_rules(svr, port);
  // Failures the route wrapper does not see (a stream's writer, a non-standard throw).
  svr.set_exception_handler([](const httplib::Request &req, httplib::Response &res, std::exception_ptr ep) {
    std::string what = "unknown error";
    try {
      if (ep) std::rethrow_exception(ep);
    } catch (const std::exception &e) {
      what = e.what();
    } catch (...) {
    }
    response reply;
    reply_internal_error(req.method, req.path, what, reply);
    _apply(std::move(reply), req, res);
  });
  svr.set_error_handler([](const httplib::Request &, httplib::Response &res) {
    if (res.body.empty() && res.status == 404) _reply_detail(res, 404, "Not Found");
    // A chunked body that ran past the limit: what is left of it is never read.
    if (res.status == 413 || body_cut_at_limit()) refuse_and_close(res, 413, _too_large_text());
  });
  for (const auto &r : routes.routes()) {
    auto run = [h = r.run](const httplib::Request &in, httplib::Response &out) {
      const request req = _to_request(in);
      response res;
      h(req, res);
      _apply(std::move(res), in, out);
    };
    if (r.method == "GET") svr.Get(r.pattern, std::move(run));
    else if (r.method == "POST") svr.Post(r.pattern, std::move(run));
    else if (r.method == "PATCH") svr.Patch(r.pattern, std::move(run));
    else if (r.method == "DELETE") svr.Delete(r.pattern, std::move(run));
  }
}

}  // namespace ossel::frame
