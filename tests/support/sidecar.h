// Starts the real ossel-sidecar on a free port with its own app root, vault and home folder.
#pragma once
#include <httplib.h>
#include <sys/types.h>

#include <chrono>
#include <filesystem>
#include <map>
#include <memory>
#include <nlohmann/json.hpp>
#include <string>
#include <thread>

#include "tests/support/temp_dir.h"

namespace ossel::test {

// The access token every test server is started with (OSSEL_TOKEN) and every test client sends.
inline constexpr const char *test_token = "0123456789abcdef0123456789abcdef0123456789abcdef0123456789abcdef";
// The same as a raw request header line, for tests that write requests by hand.
inline std::string auth_header_line() { return std::string("Authorization: Bearer ") + test_token + "\r\n"; }

struct sidecar_options {
  bool installed = false;            // run from <root>/bin beside <root>/share/ossel/seed-vault
  bool seed_default_vault = true;    // development mode: create <app>/rivizoz so the vault exists
  std::string state_json;            // written to data/state.json before start when not empty
  std::map<std::string, std::string> env;  // extra environment (OSSEL_TOKEN is test_token unless set here)
  std::vector<std::string> args;     // extra arguments (the port is always given)
};

class sidecar {
 public:
  explicit sidecar(sidecar_options opts = {});
  ~sidecar();
  sidecar(const sidecar &) = delete;
  sidecar &operator=(const sidecar &) = delete;

  void start();
  void stop();             // SIGKILL and wait
  bool running() const { return _pid > 0; }
  int port() const { return _port; }
  pid_t pid() const { return _pid; }
  std::string base_url() const { return "http://127.0.0.1:" + std::to_string(_port); }
  httplib::Client client() const;  // sends the access token

  const fs::path &root() const { return _tmp.path(); }
  fs::path app_root() const;      // where data/ and the default vault live
  fs::path data_dir() const { return app_root() / "data"; }
  fs::path vault() const { return app_root() / "rivizoz"; }  // the default vault
  fs::path home() const { return root() / "home"; }
  std::string stderr_text() const;
  const sidecar_options &options() const { return _opts; }

  // Everything the server printed on its standard output since it last started.
  std::string output() const;
  // Waits until the output holds `text` (background work announces its end there); false when the
  // deadline passes or the server's output ended without it.
  bool wait_for_output(const std::string &text, std::chrono::milliseconds timeout = std::chrono::seconds(20)) const;

  // The output read so far, shared with the thread that reads it.
  struct output_state;

 private:
  sidecar_options _opts;
  temp_dir _tmp;
  fs::path _exe;
  pid_t _pid = -1;
  int _port = 0;
  std::shared_ptr<output_state> _out;
  std::thread _reader;
  int _wake = -1;  // write end of the pipe that ends the reader
};

// Parses a reply body as JSON (ordered); fails the test when it is not JSON.
nlohmann::ordered_json json_of(const httplib::Result &res);

// Environment that keeps a child off the network and out of the real home.
std::map<std::string, std::string> isolated_env(const fs::path &root);

}  // namespace ossel::test
