#include "server/day/event_route.h"

#include <chrono>
#include <memory>
#include <string>
#include <vector>

#include "server/day/events.h"
#include "server/frame/boundary.h"
#include "server/frame/http.h"
#include "server/frame/json_text.h"

namespace ossel::day {

namespace chr = std::chrono;

namespace {

constexpr auto kKeepAlive = chr::seconds(25);
// How often an idle stream wakes to let the server notice a client that went away.
constexpr auto kPollSlice = chr::milliseconds(500);

std::string _json_text(const std::string &s) {
  return frame::ordered_json(s).dump(-1, ' ', true, frame::ordered_json::error_handler_t::replace);
}

struct stream_state {
  std::shared_ptr<event_queue> queue;
  std::shared_ptr<frame::stream_ticket> ticket;
  std::vector<reminder_event> replay;
  std::string since;
  bool started = false;
  chr::steady_clock::time_point last_sent;
};

// `data: {"kind": "fire", "rid": "…", …}` and two line feeds; non-ASCII as \u escapes.
std::string _event_frame(const reminder_event &e) {
  std::string out = "data: {\"kind\": " + _json_text(e.kind);
  if (e.kind == "fire" || e.kind == "missed" || e.kind == "expire") out += ", \"rid\": " + _json_text(e.rid);
  if (e.kind == "fire" || e.kind == "missed") out += ", \"text\": " + _json_text(e.text);
  if (e.kind == "fire") out += ", \"at\": " + _json_text(e.at);
  if (e.kind == "missed") out += ", \"scheduled_at\": " + _json_text(e.scheduled_at);
  if (e.kind == "vault") {
    out += ", \"paths\": " + frame::ordered_json(e.paths).dump(-1, ' ', true, frame::ordered_json::error_handler_t::replace);
    out += ", \"folders\": " + frame::ordered_json(e.folders).dump(-1, ' ', true, frame::ordered_json::error_handler_t::replace);
  }
  return out + "}\n\n";
}

bool _send(frame::reply_sink &sink, const std::string &text) { return sink.write(text.data(), text.size()); }

}  // namespace

void reminder_events_route(const frame::request &req, frame::response &res) {
  frame::query_reader q(req);
  auto since = q.opt_str("since").value_or("");
  q.done();
  auto st = std::make_shared<stream_state>();
  // Registered before the buffer is copied, so an event broadcast in between is never lost.
  st->queue = open_event_stream();
  st->ticket = frame::open_event_stream_ticket();
  st->replay = recent_events();
  st->since = std::move(since);
  frame::stream_headers(res);
  res.stream(
      // Exactly this type: the HTTP layer leaves it uncompressed, and a compressed event stream
      // never reaches a browser that sends Accept-Encoding.
      "text/event-stream",
      [st](frame::reply_sink &sink) {
        if (!st->started) {
          st->started = true;
          std::string first = _event_frame({"open", "", "", "", ""});
          for (const auto &e : st->replay) {
            const auto t = event_time(e);
            if (!st->since.empty() && !t.empty() && t <= st->since) continue;
            first += _event_frame(e);
          }
          st->replay.clear();
          st->last_sent = chr::steady_clock::now();
          return _send(sink, first);
        }
        // A newer stream took this one's place: end it cleanly; a live page reconnects.
        if (st->ticket->ended) {
          sink.done();
          return true;
        }
        if (auto e = st->queue->pop(kPollSlice)) {
          std::string text = _event_frame(*e);
          // Whatever else is already waiting goes out in the same write.
          while (auto more = st->queue->pop(chr::milliseconds(0))) text += _event_frame(*more);
          st->last_sent = chr::steady_clock::now();
          return _send(sink, text);
        }
        if (chr::steady_clock::now() - st->last_sent >= kKeepAlive) {
          st->last_sent = chr::steady_clock::now();
          return _send(sink, ": keepalive\n\n");
        }
        return sink.is_writable();
      },
      [st](bool) { close_event_stream(st->queue); });
}

}  // namespace ossel::day
