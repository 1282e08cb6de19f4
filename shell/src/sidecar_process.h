// The local server's process: a free port, the program beside the shell, start, and forced stop.
#pragma once
#include <sys/types.h>

#include <atomic>
#include <cstdint>
#include <filesystem>
#include <mutex>
#include <optional>
#include <stdexcept>
#include <string>

namespace ossel::shell {

namespace fs = std::filesystem;

// Start-up failure: what was being done, and why it failed.
struct startup_error : std::runtime_error {
  startup_error(const std::string &context, const std::string &cause)
      : std::runtime_error(cause.empty() ? context : context + ": " + cause) {}
};

struct child_process {
  pid_t pid = -1;
};

// The one server of this run. The token and then the port are written once before the page can
// ask for them (the port last, as the signal that both are there), so readers take no lock; the
// process slot is emptied under the lock by whoever stops the server.
struct sidecar_record {
  std::mutex lock;
  std::optional<child_process> child;
  std::string token;
  std::atomic<std::uint16_t> port{0};
};

// A fresh access token for this launch: 32 random bytes as 64 lower-case hex digits.
std::string make_access_token();

// Binds 127.0.0.1:0, reads the port the system chose and closes the socket again.
std::uint16_t pick_free_port();

// The server program in the folder of `own_exe` (the running program when empty).
fs::path locate_sidecar(const fs::path &own_exe = {});

// Starts `program --port <port>` with standard input from the null device and the shell's own
// standard output and error. The child dies with the shell, even when the shell is killed.
// The access token travels in the environment (OSSEL_TOKEN): other users can read a process's
// command line, never its environment.
child_process spawn_sidecar(const fs::path &program, std::uint16_t port, const std::string &token);

// Takes the process out of the record, kills it at once and waits for it; a second call does nothing.
void stop_sidecar(sidecar_record &record);

}  // namespace ossel::shell
