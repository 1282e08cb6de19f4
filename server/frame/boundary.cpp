#include "server/frame/boundary.h"

#include <openssl/crypto.h>
#include <openssl/sha.h>

#include <cstdlib>
#include <stdexcept>

#include "server/frame/atomic_file.h"
#include "server/frame/json_text.h"

namespace ossel::frame {

namespace {

// Written once at start, before the first request is accepted; read-only afterwards.
std::string g_token_digest;

std::string _digest(const std::string &text) {
  unsigned char out[SHA256_DIGEST_LENGTH];
  SHA256(reinterpret_cast<const unsigned char *>(text.data()), text.size(), out);
  return std::string(reinterpret_cast<const char *>(out), sizeof out);
}

}  // namespace

std::string establish_access_token(const std::filesystem::path &data_dir) {
  std::string token;
  std::string source;
  if (const char *env = std::getenv("OSSEL_TOKEN"); env && *env) {
    token = env;
    source = "OSSEL_TOKEN";
  } else {
    token = random_hex(64);  // 32 bytes from the system's random source
    const auto file = data_dir / "session-token";
    write_file_atomic(file, token + "\n", {file_mode::OWNER_ONLY});
    source = file.string();
  }
  g_token_digest = _digest(token);
  return source;
}

bool token_matches(const std::string &presented) {
  if (g_token_digest.empty() || presented.empty()) return false;
  // Digests have one length whatever was sent, so the comparison leaks neither length nor prefix.
  const std::string d = _digest(presented);
  return CRYPTO_memcmp(d.data(), g_token_digest.data(), d.size()) == 0;
}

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

// ---- event stream tickets ---------------------------------------------------------------

std::shared_ptr<stream_ticket> open_event_stream_ticket() {
  static std::mutex lock;
  static std::list<std::weak_ptr<stream_ticket>> open;  // oldest first
  auto t = std::make_shared<stream_ticket>();
  std::lock_guard<std::mutex> hold(lock);
  open.remove_if([](const auto &w) { return w.expired(); });
  open.push_back(t);
  while (open.size() > max_event_streams) {
    if (auto oldest = open.front().lock()) oldest->ended = true;
    open.pop_front();
  }
  return t;
}

// ---- connection threads -----------------------------------------------------------------

void connection_threads::enqueue(std::function<void()> fn) {
  std::lock_guard<std::mutex> hold(_lock);
  if (_stopping) return;
  _jobs.push_back(std::move(fn));
  if (_jobs.size() > _idle && _threads.size() < _cap) {
    _threads.emplace_back([this] { _run(); });
  } else {
    _wake.notify_one();
  }
}

void connection_threads::_run() {
  std::unique_lock<std::mutex> hold(_lock);
  for (;;) {
    ++_idle;
    _wake.wait(hold, [this] { return _stopping || !_jobs.empty(); });
    --_idle;
    if (_jobs.empty()) return;  // stopping with nothing left
    auto job = std::move(_jobs.front());
    _jobs.pop_front();
    hold.unlock();
    job();
    hold.lock();
  }
}

void connection_threads::shutdown() {
  std::list<std::thread> threads;
  {
    std::lock_guard<std::mutex> hold(_lock);
    if (_stopping && _threads.empty()) return;
    _stopping = true;
    threads.swap(_threads);
  }
  _wake.notify_all();
  for (auto &t : threads)
    if (t.joinable()) t.join();
}

}  // namespace ossel::frame
