#include "server/frame/boundary.h"

#include <openssl/crypto.h>
#include <openssl/sha.h>

#include <cstdlib>
#include <list>
#include <mutex>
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

}  // namespace ossel::frame
