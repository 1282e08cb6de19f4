// POST /chat and GET /chatlog. A chat reply is a stream of JSON lines written as each event
// arrives; both sides of the exchange go to the day's chat log, also when the client leaves early.
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <exception>
#include <memory>
#include <mutex>
#include <stdexcept>
#include <thread>
#include <utility>

#include "server/assistant/builtin_commands.h"
#include "server/assistant/chat.h"
#include "server/assistant/commands.h"
#include "server/assistant/providers/dispatch.h"
#include "server/assistant/providers/service_errors.h"
#include "server/assistant/tools.h"
#include "server/assistant/verbs.h"
#include "server/frame/text.h"
#include "server/vault/logs.h"
#include "server/vault/paths.h"

namespace ossel::assistant::chat {

namespace {

constexpr const char *NDJSON = "application/x-ndjson";

// The client closed the connection; ends the provider call.
struct client_gone : std::runtime_error {
  client_gone() : std::runtime_error("the client closed the connection") {}
};

std::string _line(const ordered_json &object) { return frame::dump_line(object) + "\n"; }

// What one model reply needs once the route handler has returned.
struct pending_reply {
  tools::panel *host = nullptr;
  ordered_json messages;
  std::string retained;
};

// While the model is silent nothing is written, so a client that left would go unnoticed until the
// model speaks again. After this much silence a blank line (which readers skip) probes the
// connection; a closed one raises the abort flag and the model call stops reading.
constexpr auto PROBE_AFTER = std::chrono::milliseconds(700);

// Serialises the writes of the reply and of the probe thread, and owns the abort flag.
class reply_writer {
 public:
  explicit reply_writer(frame::reply_sink &sink) : _sink(sink), _probe([this] { _probe_loop(); }) {}
  ~reply_writer() {
    {
      std::lock_guard<std::mutex> g(_mutex);
      _finished = true;
    }
    _wake.notify_all();
    _probe.join();
  }
  reply_writer(const reply_writer &) = delete;
  reply_writer &operator=(const reply_writer &) = delete;

  void write(const ordered_json &line) {
    const std::string text = _line(line);
    std::lock_guard<std::mutex> g(_mutex);
    if (_gone || !_sink.write(text.data(), text.size())) {
      _gone = true;
      throw client_gone();
    }
    _last = std::chrono::steady_clock::now();
  }
  const std::atomic<bool> *abort_flag() const { return &_abort; }

 private:
  void _probe_loop() {
    std::unique_lock<std::mutex> g(_mutex);
    while (!_finished) {
      _wake.wait_for(g, PROBE_AFTER / 2);
      if (_finished || _gone) continue;
      if (std::chrono::steady_clock::now() - _last < PROBE_AFTER) continue;
      if (!_sink.write("\n", 1)) {
        _gone = true;
        _abort = true;
      }
      _last = std::chrono::steady_clock::now();
    }
  }

  frame::reply_sink &_sink;
  std::mutex _mutex;
  std::condition_variable _wake;
  bool _finished = false;
  bool _gone = false;
  std::atomic<bool> _abort{false};
  std::chrono::steady_clock::time_point _last = std::chrono::steady_clock::now();
  std::thread _probe;
};

void _run_model_reply(pending_reply &p, frame::reply_sink &sink) {
  {
    reply_writer out(sink);
    providers::chat_options options;
    options.abort = out.abort_flag();
    try {
      providers::stream_chat_tools(
          p.messages, tools::TOOLS(), [&p](const std::string &name, const ordered_json &args) {
            return tools::execute(name, args, *p.host);
          },
          [&](const providers::chat_event &e) {
            if (e.kind == providers::event_kind::TEXT) {
              out.write({{"type", "text"}, {"chunk", e.text}});
              p.retained += e.text;
            } else {
              // The model got the whole result; the panel only needs a glimpse.
              out.write({{"type", "tool"},
                         {"name", e.name},
                         {"args", e.args},
                         {"result", frame::utf8_prefix(e.result, STREAM_RESULT_MAX_CHARS)}});
            }
          },
          options);
    } catch (const client_gone &) {
      // Nobody is listening any more; what was said so far is still logged below.
    } catch (const providers::chat_aborted &) {
      // The client left while the model was silent; the model call has stopped reading.
    } catch (const std::exception &e) {
      try {
        out.write({{"type", "error"}, {"message", e.what()}, {"kind", providers::error_kind(e)}});
      } catch (const client_gone &) {
        // The client left as the error happened.
      }
    }
  }
  const std::string said(frame::trim(p.retained));
  if (!said.empty()) vault::save_chat_turn("ossel", said);
}

void chat_route(const frame::request &req, frame::response &res, tools::panel &host, verb_session &verbs) {
  ChatReq r = parse_chat_req(req);
  const auto now = day::now_local();

  const ChatMessage *last_user = nullptr;
  for (auto it = r.messages.rbegin(); it != r.messages.rend(); ++it)
    if (it->role == "user") {
      last_user = &*it;
      break;
    }

  if (last_user) {
    // The verbs and the built-in commands act on the user's own words, before any model and
    // without one.
    auto ev = run_builtin_command(last_user->content, now);
    if (!ev) ev = verbs.offer(last_user->content, now);
    if (ev) {
      if (!last_user->content.empty()) vault::save_chat_turn("you", last_user->content);
      if (!ev->reply.empty()) vault::save_chat_turn("ossel", ev->reply);
      std::string body;
      for (const auto &line : ev->lines()) body += _line(line);
      frame::stream_headers(res);
      res.set_content(body, NDJSON);
      return;
    }
  }

  // Built only when a model will read it: the recent-changes part refreshes note snapshots, and
  // lines offered to no model would otherwise never be offered again.
  auto pending = std::make_shared<pending_reply>();
  pending->host = &host;
  pending->messages = ordered_json::array();
  pending->messages.push_back({{"role", "system"}, {"content", build_static_prefix()}});
  pending->messages.push_back({{"role", "system"}, {"content", build_dynamic_prefix(r.activeNotePath, now)}});
  for (auto &m : conversation_messages(recent_history(r.messages))) pending->messages.push_back(std::move(m));

  if (last_user) {
    std::optional<std::string> expansion;
    try {
      expansion = commands::expand_message(last_user->content, r.activeNotePath, day::to_vault_time(now));
    } catch (const std::exception &) {
      // An unreadable command file: the message goes to the model as typed.
    }
    if (!expansion) expansion = builtin_prompt(last_user->content);
    if (expansion) pending->messages.back() = {{"role", "user"}, {"content", *expansion}};
    if (!last_user->content.empty()) vault::save_chat_turn("you", last_user->content);
  }

  frame::stream_headers(res);
  res.stream(NDJSON, [pending](frame::reply_sink &sink) {
    _run_model_reply(*pending, sink);
    sink.done();
    return true;
  });
}

void chatlog_route(const frame::request &req, frame::response &res) {
  frame::query_reader q(req);
  const auto date = q.opt_str("date");
  q.done();
  const std::string day(frame::trim(date.value_or("")));
  std::vector<vault::chat_turn> turns;
  try {
    turns = day.empty() ? vault::load_chat_for_date(vault::local_now()) : vault::load_chat_for_date(day);
  } catch (const frame::domain_error &e) {
    if (e.fault == frame::fault_kind::BAD_PATH) throw frame::http_error(400, std::string(e.what()));
    // Anything else reads as a day without a log.
  }
  ordered_json list = ordered_json::array();
  for (const auto &t : turns) list.push_back({{"role", t.role}, {"content", t.content}});
  frame::reply_json(res, {{"turns", std::move(list)}});
}

}  // namespace

// ---- request body ----------------------------------------------------------------------------

ChatReq parse_chat_req(const frame::request &req) {
  frame::body_reader b(req);
  ChatReq r;
  const auto messages = b.value("messages");
  r.activeNotePath = b.opt_str("activeNotePath");
  if (!messages.is_null() && !messages.is_array()) b.problem("messages", "value is not a valid list", "list_type");
  if (messages.is_array()) {
    for (std::size_t i = 0; i < messages.size(); ++i) {
      const auto &m = messages[i];
      const std::string where = "messages." + std::to_string(i);
      if (!m.is_object()) {
        b.problem("messages", where + ": value is not a valid object", "dict_type");
        continue;
      }
      ChatMessage cm;
      for (const char *key : {"role", "content"}) {
        const auto it = m.find(key);
        if (it == m.end())
          b.problem("messages", where + "." + key + ": field required", "missing");
        else if (!it->is_string())
          b.problem("messages", where + "." + key + ": value is not a valid string", "string_type");
        else
          (std::string_view(key) == "role" ? cm.role : cm.content) = it->get<std::string>();
      }
      if (const auto it = m.find("images"); it != m.end() && !it->is_null()) {
        if (!it->is_array()) {
          b.problem("messages", where + ".images: value is not a valid list", "list_type");
        } else {
          for (const auto &img : *it) {
            if (!img.is_string()) {
              b.problem("messages", where + ".images: value is not a valid string", "string_type");
              break;
            }
            cm.images.push_back(img.get<std::string>());
          }
        }
      }
      // Only a user's message carries pictures to the model.
      if (cm.role != "user") cm.images.clear();
      r.messages.push_back(std::move(cm));
    }
  }
  b.done();
  return r;
}

void register_chat_routes(frame::router &r, tools::panel &host) {
  // The app holds one conversation; its verb state lives as long as the route.
  auto verbs = std::make_shared<verb_session>();
  r.post("/chat", [&host, verbs](const frame::request &req, frame::response &res) {
    chat_route(req, res, host, *verbs);
  });
  r.get ("/chatlog", chatlog_route);
}

}  // namespace ossel::assistant::chat
