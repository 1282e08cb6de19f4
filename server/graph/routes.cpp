#include "server/graph/routes.h"

#include <sys/resource.h>
#include <unistd.h>

#include <atomic>
#include <cstdint>
#include <mutex>
#include <string>
#include <thread>

#include "server/graph/graph_data.h"

namespace ossel::graph {

namespace {

using frame::ordered_json;

// The size the graph view asks for.
constexpr std::int64_t kDefaultNodes = 120;

// The last reply and what it was built from. Reading every note of a large vault takes seconds;
// listing it and looking at each note's size and times takes a fraction of that, and tells
// whether the last reply still holds.
struct last_reply {
  std::mutex lock;
  std::uint64_t fingerprint = 0;
  std::int64_t max_nodes = -1;
  std::string body;
};

// Never destroyed: the build in the background may still be stopping while the program exits.
last_reply &_last() {
  static auto *last = new last_reply;
  return *last;
}

std::string _graph_json(long max_nodes, const std::atomic<bool> *cancel) {
  const graph_view v = build_graph_view(max_nodes, cancel);
  ordered_json nodes = ordered_json::array();
  for (const auto &key : v.graph.keys) {
    const auto path = v.shortest_path.find(key);
    nodes.push_back(ordered_json{{"id", key},
                                 {"degree", v.graph.degree.at(key)},
                                 {"group", node_group(key)},
                                 {"path", path != v.shortest_path.end() ? path->second : key + ".md"}});
  }
  ordered_json edges = ordered_json::array();
  for (const auto &[from, to] : v.graph.edges) edges.push_back(ordered_json{{"from", from}, {"to", to}});
  // "total_nodes": how many there were before the trim, so a partial graph can say so.
  return frame::dump_line(ordered_json{{"nodes", std::move(nodes)}, {"edges", std::move(edges)},
                                       {"total_nodes", v.graph.total}});
}

// The reply for `max_nodes`: the last one while the notes are as they were, else built afresh.
std::string _reply_for(std::int64_t max_nodes, const std::atomic<bool> *cancel) {
  auto &last = _last();
  // Taken before the notes are read: a note changed during the build changes the next fingerprint.
  const notes_print print = notes_fingerprint(cancel);
  if (print.settled) {
    std::lock_guard<std::mutex> hold(last.lock);
    if (last.max_nodes == max_nodes && last.fingerprint == print.value) return last.body;
  }
  std::string body = _graph_json(static_cast<long>(max_nodes), cancel);
  std::lock_guard<std::mutex> hold(last.lock);
  if (print.settled) {
    last.fingerprint = print.value;
    last.max_nodes = max_nodes;
    last.body = body;
  } else {
    last.max_nodes = -1;  // nothing kept stands for the vault as it is now
  }
  return body;
}

void graph_route(const frame::request &req, frame::response &res) {
  frame::query_reader q(req);
  const auto max_nodes = q.opt_int("max_nodes").value_or(kDefaultNodes);
  q.done();
  frame::reply_json_text(res, _reply_for(max_nodes, nullptr));
}

// Builds the default reply once, at a low priority; stopped and joined when the program ends.
struct warmer {
  std::atomic<bool> stop{false};
  std::thread thread;
  ~warmer() {
    stop = true;
    if (thread.joinable()) thread.join();
  }
};

}  // namespace

void warm_in_background() {
  static warmer w;
  if (w.thread.joinable()) return;
  w.thread = std::thread([] {
    ::setpriority(PRIO_PROCESS, static_cast<id_t>(::gettid()), 10);  // its readers inherit it
    try {
      _reply_for(kDefaultNodes, &w.stop);
    } catch (...) {  // stopped, or the vault unreadable: the first request builds the reply itself
    }
  });
}

void register_routes(frame::router &r) {
  r.get("/graph",          graph_route);
  r.get("/note/backlinks", backlinks_route);
}

}  // namespace ossel::graph
