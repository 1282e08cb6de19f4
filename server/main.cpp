// ossel-sidecar: folders, state, vault, routes, command line, start-up work, then serve. Every
// route table, every start-up step and every link between subsystems is set up here.
#include <fcntl.h>
#include <malloc.h>
#include <sys/resource.h>
#include <unistd.h>

#include <csignal>
#include <cstdio>
#include <iostream>
#include <thread>

#include "server/api/history_routes.h"
#include "server/api/routes.h"
#include "server/assistant/providers/hosted_client.h"
#include "server/assistant/routes.h"
#include "server/assistant/tools.h"
#include "server/day/routes.h"
#include "server/day/events.h"
#include "server/day/scheduler.h"
#include "server/frame/app_paths.h"
#include "server/frame/atomic_file.h"
#include "server/frame/boundary.h"
#include "server/frame/front.h"
#include "server/frame/log.h"
#include "server/frame/startup.h"
#include "server/frame/state.h"
#include "server/graph/routes.h"
#include "server/pdf/exporter.h"
#include "server/vault/watcher.h"

namespace frame = ossel::frame;

namespace {

// A windowed launch may have no standard streams: point missing ones at the null device.
void _ensure_std_streams() {
  for (int fd = 0; fd <= 2; ++fd) {
    if (::fcntl(fd, F_GETFD) == -1) {
      const int nul = ::open("/dev/null", fd == 0 ? O_RDONLY : O_WRONLY);
      if (nul >= 0 && nul != fd) {
        ::dup2(nul, fd);
        ::close(nul);
      }
    }
  }
}

// A stalled client may wait this long between two pieces of its request body before it is
// dropped (its head has a deadline of its own); streams that are writing no longer read.
constexpr int kReadTimeoutSeconds = 5;

// Every held connection is a descriptor: allow as many as the system lets this user have.
void _raise_descriptor_limit() {
  rlimit lim{};
  if (::getrlimit(RLIMIT_NOFILE, &lim) == 0 && lim.rlim_cur < lim.rlim_max) {
    lim.rlim_cur = lim.rlim_max;
    ::setrlimit(RLIMIT_NOFILE, &lim);
  }
}

}  // namespace

int main(int argc, char **argv) {
  _ensure_std_streams();
  std::signal(SIGPIPE, SIG_IGN);
  // Requests land on many worker threads; without a cap glibc gives busy threads their own
  // arenas and keeps freed memory in each, so resident memory creeps up request by request.
  mallopt(M_ARENA_MAX, 2);
  // A large note passes through several buffers of its size per request. Left to the defaults,
  // each comes fresh from the system and is returned at once, so every request pays a page fault
  // per 4 KiB of it (most of a 5 MB save's time); kept in the heap they are reused instead.
  mallopt(M_MMAP_THRESHOLD, 32 * 1024 * 1024);
  mallopt(M_TRIM_THRESHOLD, 64 * 1024 * 1024);

  std::string error;
  std::string token_source;
  auto cl = frame::parse_command_line(argc, argv, error);
  if (!cl) {
    std::fprintf(stderr, "%sossel-sidecar: error: %s\n", frame::usage_text(), error.c_str());
    return 2;
  }
  if (cl->help) {
    std::fputs(frame::usage_text(), stdout);
    return 0;
  }

  try {
    const auto dir = frame::program_dir();
    const auto mode = frame::detect_run_mode(dir);
    frame::set_app_root(frame::app_root_for(mode, dir));
    frame::make_app_folders_private();

    const auto state = frame::read_state();
    const auto def = frame::default_vault();
    if (mode == frame::run_mode::INSTALLED)
      frame::seed_default_vault(frame::resource_dir_for(mode, dir) / "seed-vault", def);
    std::string notes_folder;
    if (auto it = state.find("notes_folder"); it != state.end() && it->is_string()) notes_folder = *it;
    frame::set_vault_root(frame::choose_vault_root(notes_folder, def));
    token_source = frame::establish_access_token(frame::data_dir());
  } catch (const std::exception &e) {
    frame::log_error(std::string("start-up failed: ") + e.what());
    return 1;
  }

  // One exporter prints for the export route and the assistant's export_pdf tool; the tools
  // reach it, reminders and tasks through this panel. Both outlive the server.
  ossel::pdf::browser_exporter pdf_exporter;
  ossel::assistant::tools::panel tools_panel(&pdf_exporter);

  _raise_descriptor_limit();
  // Heads are read by one event thread; event streams and chat replies hold a thread each for
  // minutes, so a request never waits behind them.
  frame::front_server svr;
  svr.set_read_timeout(kReadTimeoutSeconds, 0);
  int port = 0;
  ossel::api::enable_history_and_trash();
  frame::router r;
  ossel::api::register_routes(r, pdf_exporter);
  ossel::day::register_routes(r);
  ossel::graph::register_routes(r);
  ossel::assistant::register_routes(r, tools_panel);
  frame::serve_routes(svr, r, port);

  port = cl->port;
  if (port == 0) {
    port = svr.bind_to_any_port("127.0.0.1");
  } else if (!svr.bind_to_port("127.0.0.1", port)) {
    port = -1;
  }
  if (port < 0 || !svr.widen_backlog()) {
    frame::log_error("cannot listen on 127.0.0.1:" + std::to_string(cl->port));
    return 1;
  }

  // Before the first request: half-written temporary files of a crashed run are swept before
  // anything reads the folders, then stored reminders go back on their timers.
  try {
    frame::sweep_temp_files(frame::vault_root());
    frame::sweep_temp_files(frame::data_dir());
    ossel::api::expire_trash_and_prune_history();
    ossel::day::reschedule_pending_on_startup();
    // Changes other programs make reach the page at once over the event stream.
    ossel::vault::start_vault_watcher([](const ossel::vault::vault_change &c) {
      ossel::day::broadcast_vault_change(c.paths, c.folders);
    });
    ossel::graph::warm_in_background();
  } catch (const std::exception &e) {
    frame::log_error(std::string("start-up step failed: ") + e.what());
    return 1;
  }
  // Registering with the hosted service runs beside the server, never in front of the first
  // request, and only while that service is the chosen provider.
  ossel::assistant::providers::start_rivizoz_registration();

  std::printf("ossel-sidecar listening on http://127.0.0.1:%d (vault %s)\n", port,
              frame::vault_root().string().c_str());
  // Where a person running the server alone finds the token (never the token itself).
  if (token_source != "OSSEL_TOKEN") std::printf("ossel-sidecar access token in %s\n", token_source.c_str());
  std::fflush(stdout);
  return svr.listen_after_bind() ? 0 : 1;
}
