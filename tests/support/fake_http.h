// A scripted HTTP service on 127.0.0.1 (a free port) for tests of clients that call out: each route
// answers through a handler the test installs, and every request received is recorded.
#pragma once
#include <httplib.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <map>
#include <mutex>
#include <nlohmann/json.hpp>
#include <string>
#include <thread>
#include <vector>

namespace ossel::test {

struct recorded_request {
  std::string method;
  std::string path;
  std::string body;
  httplib::Headers headers;
  std::string header(const std::string &name) const;  // "" when absent
  nlohmann::ordered_json json() const;                // the body parsed (discarded when not JSON)
};

class fake_http {
 public:
  // `n` counts the calls of this method and path, from 0.
  using handler = std::function<void(const httplib::Request &, httplib::Response &, int n)>;

  fake_http();   // listening when the constructor returns
  ~fake_http();  // releases held streams, stops and joins
  fake_http(const fake_http &) = delete;
  fake_http &operator=(const fake_http &) = delete;

  // Installs (or replaces) the handler of one method ("GET", "POST") and exact path; unscripted
  // requests get 404.
  void on(const std::string &method, const std::string &path, handler h);

  int port() const { return _port; }
  std::string base_url() const { return "http://127.0.0.1:" + std::to_string(_port); }

  // Every request received so far, in order; or only those to `path`.
  std::vector<recorded_request> requests() const;
  std::vector<recorded_request> requests(const std::string &path) const;

  // Replies with `chunks`, each written (and flushed) on its own after `gap`. With `hold_open` the
  // connection then stays open, sending nothing, until the client leaves or the service stops.
  void stream(httplib::Response &res, const std::string &content_type, std::vector<std::string> chunks,
              std::chrono::milliseconds gap = std::chrono::milliseconds(0), bool hold_open = false);

  // Keeps a handler from answering until the service stops (a service that stalls).
  void stall();

  bool stopping() const { return _stopping.load(); }

 private:
  void _dispatch(const httplib::Request &req, httplib::Response &res);
  httplib::Server _svr;
  std::thread _thread;
  int _port = 0;
  std::atomic<bool> _stopping{false};
  mutable std::mutex _mutex;
  std::map<std::string, handler> _handlers;
  std::map<std::string, int> _counts;
  std::vector<recorded_request> _requests;
};

// A loopback port on which nothing listens (bound once, then closed).
int closed_port();

// Server-sent-event line "data: <json>\n\n".
std::string sse_data(const nlohmann::ordered_json &object);

}  // namespace ossel::test
