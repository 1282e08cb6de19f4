// In-process set-up for provider client tests: a temporary app root with a file secret store, a
// scripted fake service, and a recorder of the events a chat call delivers.
#pragma once
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "server/assistant/providers/dispatch.h"
#include "server/assistant/providers/http_stream.h"
#include "server/assistant/secrets.h"
#include "server/assistant/settings.h"
#include "server/frame/app_paths.h"
#include "server/frame/state.h"
#include "tests/support/fake_http.h"
#include "tests/support/temp_dir.h"

namespace ossel::test {

using ossel::assistant::providers::chat_event;
using ossel::assistant::providers::event_kind;
using json = nlohmann::ordered_json;

// Everything a chat call delivered, in order, plus the tool calls the runner saw.
struct chat_record {
  std::vector<chat_event> events;
  std::vector<std::pair<std::string, json>> tool_calls;
  std::string texts() const {
    std::string out;
    for (const auto &e : events)
      if (e.kind == event_kind::TEXT) out += e.text;
    return out;
  }
  std::vector<std::string> fragments() const {
    std::vector<std::string> out;
    for (const auto &e : events)
      if (e.kind == event_kind::TEXT) out.push_back(e.text);
    return out;
  }
  std::vector<std::string> tool_names() const {
    std::vector<std::string> out;
    for (const auto &e : events)
      if (e.kind == event_kind::TOOL) out.push_back(e.name);
    return out;
  }
  // A runner answering "<name> done".
  ossel::assistant::providers::tool_runner runner() {
    return [this](const std::string &name, const json &args) {
      tool_calls.emplace_back(name, args);
      return name + " done";
    };
  }
  ossel::assistant::providers::event_sink sink() {
    return [this](const chat_event &e) { events.push_back(e); };
  }
};

class provider_test : public ::testing::Test {
 protected:
  void SetUp() override {
    frame::set_app_root(tmp.path() / "app");
    frame::set_vault_root(tmp.path() / "vault");
    assistant::use_secret_store(assistant::make_file_store());
    // Short enough that a stalled reply ends the test quickly.
    assistant::providers::set_timeouts({std::chrono::seconds(5), std::chrono::seconds(2)});
  }
  void TearDown() override {
    assistant::providers::set_timeouts({});
    assistant::use_secret_store(nullptr);
  }

  static json base_messages() {
    return json::array({{{"role", "system"}, {"content", "You are Ossel."}}, {{"role", "user"}, {"content", "hi"}}});
  }
  static json tools() {
    return json::array({{{"type", "function"},
                         {"function", {{"name", "read_note"}, {"parameters", {{"type", "object"}}}}}}});
  }

  temp_dir tmp;
  fake_http service;
};

}  // namespace ossel::test
