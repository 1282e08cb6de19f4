#include "server/graph/routes.h"

#include "server/graph/graph_data.h"

namespace ossel::graph {

namespace {

using frame::ordered_json;

void graph_route(const frame::request &req, frame::response &res) {
  frame::query_reader q(req);
  const auto max_nodes = q.opt_int("max_nodes").value_or(120);
  q.done();
  const graph_view v = build_graph_view(static_cast<long>(max_nodes));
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
  frame::reply_json(res, ordered_json{{"nodes", std::move(nodes)}, {"edges", std::move(edges)},
                                      {"total_nodes", v.graph.total}});
}

}  // namespace

void register_routes(frame::router &r) {
  r.get("/graph",          graph_route);
  r.get("/note/backlinks", backlinks_route);
}

}  // namespace ossel::graph
