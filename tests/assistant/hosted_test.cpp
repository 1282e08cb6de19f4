/*
 * These tests cover the hosted chat provider and its account routes against a fake_http service
 * whose base address is set through RIVIZOZ_BASE_OVERRIDE. The first group calls stream_chat_tools
 * directly with a saved session token and checks the request shape. It also checks how each
 * refused status becomes NeedsSignIn, OutOfCredits or http_status_error. The second group drives
 * the running server's /rivizoz routes and reads /settings back to see what was stored. The last
 * group covers device registration, which runs on a thread of its own, so those tests sync on the
 * server's output lines and on the service's own request count.
 */
#include <gtest/gtest.h>

#include <condition_variable>
#include <mutex>

#include "server/assistant/providers/hosted_client.h"
#include "tests/assistant/provider_fixture.h"
#include "tests/support/sidecar.h"

using namespace ossel::assistant;
using namespace ossel::assistant::providers;
using namespace ossel::test;

namespace {

// ---- chat client ---------------------------------------------------------------------------

class HostedClient : public provider_test {
 protected:
  // setenv changes the whole process, so TearDown must unset it; otherwise later tests would be
  // sent to a service that no longer exists.
  void SetUp() override {
    provider_test::SetUp();
    ::setenv("RIVIZOZ_BASE_OVERRIDE", (service.base_url() + "/").c_str(), 1);
    settings::save_args a;
    a.rivizoz_token = "tok-abc";
    settings::save(a);
  }
  void TearDown() override {
    ::unsetenv("RIVIZOZ_BASE_OVERRIDE");
    provider_test::TearDown();
  }
  json messages = base_messages();
  chat_record rec;
};

// The hosted service chooses the model itself, so o.model is left out of the body. The token
// travels as a Bearer header, and the tools are passed through unchanged.
TEST_F(HostedClient, SendsNoModelAndTheBearerToken) {
  service.on("POST", "/v1/chat/completions", [this](const httplib::Request &, httplib::Response &res, int) {
    service.stream(res, "text/event-stream",
                   {sse_data({{"choices", {{{"delta", {{"content", "hi"}}}}}}}), "data: [DONE]\n\n"});
  });
  chat_options o;
  o.model = "ignored/model";
  stream_chat_tools(messages, tools(), rec.runner(), rec.sink(), o);
  EXPECT_EQ(rec.texts(), "hi");
  const auto sent = service.requests("/v1/chat/completions");
  ASSERT_EQ(sent.size(), 1u);
  EXPECT_EQ(sent[0].header("Authorization"), "Bearer tok-abc");
  const auto body = sent[0].json();
  EXPECT_FALSE(body.contains("model"));
  // The first content part of the first message carries an "ephemeral" cache_control marker.
  EXPECT_EQ(body["messages"][0]["content"][0]["cache_control"]["type"], "ephemeral");
  EXPECT_EQ(body["tools"], tools());
  EXPECT_EQ(body["stream"], true);
}

TEST_F(HostedClient, RefusalsBecomeTypedErrors) {
  struct Case {
    const char *name;
    int status;
    const char *body;
    const char *kind;  // "sign-in", "credits", "http"
    const char *text;
  } cases[] = {
      {"expired session", 401, "{}", "sign-in", "Your rivizoz session expired. Sign in again in Settings."},
      {"service message", 402, R"({"message":"  You have 0 credits left.  "})", "credits", "You have 0 credits left."},
      {"json without message", 402, R"({"error":"x"})", "credits", "Your ossel credit balance is empty. Top up in Settings."},
      {"blank message", 402, R"({"message":"   "})", "credits", "Your ossel credit balance is empty. Top up in Settings."},
      {"not json", 402, "payment required", "credits", "Your ossel credit balance is empty. Top up in Settings."},
      {"server error", 500, "boom", "http", "ossel's hosted service failed (HTTP 500 Internal Server Error). Try again in a moment."},
      {"server error with text", 503, R"({"error":{"message":"overloaded"}})", "http", "ossel's hosted service says: overloaded"},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.name);
    // The handler is registered again for each case; it captures c by reference and is only called
    // while that case is running.
    service.on("POST", "/v1/chat/completions", [&](const httplib::Request &, httplib::Response &res, int) {
      res.status = c.status;
      res.set_content(c.body, "application/json");
    });
    std::string kind, text;
    try {
      json m = base_messages();
      stream_chat_tools(m, tools(), rec.runner(), rec.sink());
    } catch (const NeedsSignIn &e) {
      kind = "sign-in", text = e.what();
    } catch (const OutOfCredits &e) {
      kind = "credits", text = e.what();
    } catch (const http_status_error &e) {
      kind = "http", text = e.what();
    }
    EXPECT_EQ(kind, c.kind);
    EXPECT_EQ(text, c.text);
  }
  // A refused chat leaves the session token in place.
  EXPECT_EQ(settings::rivizoz_token(), "tok-abc");
}

// An empty saved token throws NeedsSignIn before any connection is made, which the empty request
// list confirms.
TEST_F(HostedClient, NoTokenFailsBeforeAnyRequest) {
  settings::save_args a;
  a.rivizoz_token = "";
  settings::save(a);
  try {
    stream_chat_tools(messages, tools(), rec.runner(), rec.sink());
    FAIL() << "no error";
  } catch (const NeedsSignIn &e) {
    EXPECT_STREQ(e.what(), "Not signed in to rivizoz. Open Settings and request a magic link.");
  }
  EXPECT_TRUE(service.requests().empty());
}

// ---- account routes through the real server -------------------------------------------------

struct account_server {
  // service is declared before s, and members are built in declaration order, so its base_url
  // exists when s's options are built in the initializer.
  fake_http service;
  sidecar s;
  explicit account_server(const std::string &state = "")
      : s([&] {
          sidecar_options o;
          o.env["RIVIZOZ_BASE_OVERRIDE"] = service.base_url();
          o.state_json = state;
          return o;
        }()) {}
  // Reads the server's settings view, which reports rivizoz_signed_in rather than the token
  // itself.
  json settings() { return json_of(s.client().Get("/settings")); }
};

httplib::Result post_json(const sidecar &s, const char *path, const json &body) {
  return s.client().Post(path, body.dump(), "application/json");
}

TEST(HostedRoutes, RequestCleansTheAddressAndReportsServiceFailures) {
  account_server a(R"({"rivizoz_token": "old-token"})");
  auto &svc = a.service;
  // The first request (n == 0) echoes the body it received, so the reply shows exactly what was
  // forwarded. The second is refused with 429 to check that refusals pass through.
  svc.on("POST", "/auth/request", [](const httplib::Request &req, httplib::Response &res, int n) {
    if (n == 1) {
      res.status = 429;
      res.set_content("slow down", "text/plain");
      return;
    }
    res.set_content(req.body, "application/json");
  });
  // The address is trimmed and lower-cased before it is forwarded, and a 32-character device_id is
  // sent with it.
  auto ok = post_json(a.s, "/rivizoz/request", {{"email", "  Ada@Example.COM "}});
  EXPECT_EQ(json_of(ok), json({{"ok", true}, {"email", "ada@example.com"}}));
  const auto sent = svc.requests("/auth/request").at(0).json();
  EXPECT_EQ(sent["email"], "ada@example.com");
  EXPECT_EQ(sent["device_id"].get<std::string>().size(), 32u);

  struct Case {
    const char *name;
    json body;
    int status;
    json detail;
  } cases[] = {
      {"service refuses", {{"email", "b@x.io"}}, 429, "slow down"},
      {"no at sign", {{"email", " nobody "}}, 400, "invalid email"},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.name);
    auto res = post_json(a.s, "/rivizoz/request", c.body);
    ASSERT_TRUE(res) << httplib::to_string(res.error());
    EXPECT_EQ(res->status, c.status);
    EXPECT_EQ(json_of(res)["detail"], c.detail);
  }
  // A body without an email field is refused with 422.
  auto missing = post_json(a.s, "/rivizoz/request", json::object());
  EXPECT_EQ(missing->status, 422);
  // Only the first, accepted request stored the address.
  EXPECT_EQ(a.settings()["rivizoz_email"], "ada@example.com");  // refusals stored nothing
}

TEST(HostedRoutes, SessionStoresNothingUntilReady) {
  account_server a(R"({"provider": "api", "rivizoz_token": "x"})");
  // The first poll is not ready yet still carries a token; the second is ready with a new token
  // and a mixed-case address.
  a.service.on("POST", "/auth/session", [](const httplib::Request &, httplib::Response &res, int n) {
    if (n == 0) res.set_content(R"({"ready": false, "token": "early"})", "application/json");
    else res.set_content(R"({"ready": true, "token": "tok-new", "email": "Ada@Example.com"})", "application/json");
  });
  // Signing out first clears the token from the starting state, so a false rivizoz_signed_in
  // afterwards shows the unready poll stored nothing.
  post_json(a.s, "/rivizoz/signout", json::object());
  EXPECT_EQ(json_of(post_json(a.s, "/rivizoz/session", json::object())), json({{"ready", false}}));
  auto st = a.settings();
  EXPECT_EQ(st["rivizoz_signed_in"], false);
  // The provider is left as it was until a poll comes back ready.
  EXPECT_EQ(st["provider"], "api");

  EXPECT_EQ(json_of(post_json(a.s, "/rivizoz/session", json::object())),
            json({{"ready", true}, {"email", "Ada@Example.com"}}));
  st = a.settings();
  EXPECT_EQ(st["rivizoz_signed_in"], true);
  // On a ready poll the address is stored lower-cased and the provider switches to rivizoz, while
  // the reply keeps the address as the service sent it.
  EXPECT_EQ(st["rivizoz_email"], "ada@example.com");
  EXPECT_EQ(st["provider"], "rivizoz");
  EXPECT_EQ(a.service.requests("/auth/session").at(0).json()["device_id"].get<std::string>().size(), 32u);
  // The token is a secret: it is nowhere in the state file.
  EXPECT_EQ(read_file(a.s.data_dir() / "state.json").find("tok-new"), std::string::npos);
}

TEST(HostedRoutes, BalanceAndCheckout) {
  account_server a(R"({"rivizoz_token": "tok-1"})");
  // Three successive balance calls: a normal answer, a 503, then a 401.
  a.service.on("GET", "/balance", [](const httplib::Request &, httplib::Response &res, int n) {
    if (n == 0) res.set_content(R"({"balance_cents": 250, "total_spent_cents": 50, "total_topped_up_cents": 300})", "application/json");
    else if (n == 1) { res.status = 503; res.set_content("maintenance", "text/plain"); }
    else { res.status = 401; res.set_content("{}", "application/json"); }
  });
  a.service.on("POST", "/checkout", [](const httplib::Request &, httplib::Response &res, int) {
    res.set_content(R"({"url": "https://pay.example/abc", "extra": [1]})", "application/json");
  });
  auto cli = a.s.client();
  EXPECT_EQ(json_of(cli.Get("/rivizoz/balance")),
            json({{"balance_cents", 250}, {"total_spent_cents", 50}, {"total_topped_up_cents", 300}}));
  // The checkout reply is passed back whole, unknown fields included; the request body sent is an
  // empty object.
  EXPECT_EQ(json_of(post_json(a.s, "/rivizoz/checkout", json::object())),
            json({{"url", "https://pay.example/abc"}, {"extra", {1}}}));
  const auto checkout = a.service.requests("/checkout").at(0);
  EXPECT_EQ(checkout.header("Authorization"), "Bearer tok-1");
  EXPECT_EQ(checkout.json(), json::object());
  EXPECT_EQ(a.service.requests("/balance").at(0).header("Authorization"), "Bearer tok-1");

  struct Case {
    const char *name;
    int status;
    const char *detail;
    bool signed_in_after;
  } cases[] = {
      {"service failure passes through", 503, "maintenance", true},
      {"expired session clears the token", 401, "session expired", false},
      {"then not signed in", 401, "not signed in", false},
  };
  // A 503 passes through with the token kept. A 401 clears the token and reports "session
  // expired". After that, the route answers 401 "not signed in".
  for (const auto &c : cases) {
    SCOPED_TRACE(c.name);
    auto res = cli.Get("/rivizoz/balance");
    ASSERT_TRUE(res);
    EXPECT_EQ(res->status, c.status);
    EXPECT_EQ(json_of(res)["detail"], c.detail);
    EXPECT_EQ(a.settings()["rivizoz_signed_in"], c.signed_in_after);
  }
  // Checkout is refused with 401 as well once the token is gone.
  auto checkout_out = post_json(a.s, "/rivizoz/checkout", json::object());
  EXPECT_EQ(checkout_out->status, 401);
  EXPECT_EQ(json_of(checkout_out)["detail"], "not signed in");
}

// Each account route turns a failed connection into 502, with a detail that begins "rivizoz
// unreachable: ".
TEST(HostedRoutes, UnreachableServiceIs502) {
  sidecar_options o;
  o.env["RIVIZOZ_BASE_OVERRIDE"] = "http://127.0.0.1:" + std::to_string(closed_port());
  o.state_json = R"({"rivizoz_token": "t"})";
  sidecar s(o);
  struct Case {
    const char *name;
    std::function<httplib::Result()> call;
  } cases[] = {
      {"request", [&] { return post_json(s, "/rivizoz/request", {{"email", "a@b.c"}}); }},
      {"session", [&] { return post_json(s, "/rivizoz/session", json::object()); }},
      {"balance", [&] { return s.client().Get("/rivizoz/balance"); }},
      {"checkout", [&] { return post_json(s, "/rivizoz/checkout", json::object()); }},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.name);
    auto res = c.call();
    ASSERT_TRUE(res);
    EXPECT_EQ(res->status, 502);
    EXPECT_EQ(json_of(res)["detail"].get<std::string>().rfind("rivizoz unreachable: ", 0), 0u);
  }
}

// Sign-out clears the token and the address locally and makes no request to the service.
TEST(HostedRoutes, SignOutForgetsTokenAndEmail) {
  account_server a(R"({"rivizoz_token": "t", "rivizoz_email": "a@b.c"})");
  EXPECT_EQ(a.settings()["rivizoz_signed_in"], true);
  EXPECT_EQ(json_of(post_json(a.s, "/rivizoz/signout", json::object())), json({{"ok", true}}));
  const auto st = a.settings();
  EXPECT_EQ(st["rivizoz_signed_in"], false);
  EXPECT_EQ(st["rivizoz_email"], "");
  EXPECT_TRUE(a.service.requests().empty());  // the service is not told
}

// ---- device registration at start-up -----------------------------------------------------------

// Registration runs on a thread of its own and ends with one "[ossel] device …" line on the
// server's output: tests wait for that line, then look.

TEST(DeviceRegistration, RunsBesideTheServerWithoutDelayingIt) {
  // The service answers only once the server has answered a request: a start-up that waited for
  // registration would time out on it and never store the token.
  fake_http svc;
  // These gate the service's reply: the handler waits up to 30 s until the test has had /health
  // answered, so a start-up that blocked on registration would stall here.
  std::mutex mu;
  std::condition_variable cv;
  bool server_answered = false;
  svc.on("POST", "/device/init", [&](const httplib::Request &, httplib::Response &res, int) {
    std::unique_lock<std::mutex> l(mu);
    cv.wait_for(l, std::chrono::seconds(30), [&] { return server_answered; });
    res.set_content(R"({"token": "dev-token", "email": "Device@Example.com"})", "application/json");
  });
  sidecar_options o;
  o.env["RIVIZOZ_BASE_OVERRIDE"] = svc.base_url();
  sidecar s(o);
  // This request succeeding while the registration call is still parked shows that start-up did
  // not wait for it.
  auto health = s.client().Get("/health");
  ASSERT_TRUE(health);
  {
    std::lock_guard<std::mutex> l(mu);
    server_answered = true;
  }
  cv.notify_all();
  // The token and the e-mail are two writes, both done before the line is printed.
  ASSERT_TRUE(s.wait_for_output("[ossel] device initialized as Device@Example.com")) << s.output();
  const auto st = json_of(s.client().Get("/settings"));
  EXPECT_EQ(st["rivizoz_signed_in"], true);
  // The address is stored lower-cased, though the output line prints it as received.
  EXPECT_EQ(st["rivizoz_email"], "device@example.com");
  const auto sent = svc.requests("/device/init");
  ASSERT_EQ(sent.size(), 1u);
  const auto state = json::parse(read_file(s.data_dir() / "state.json"));
  // The registration body is only the device id saved in state.json, and the token received is not
  // written to that file.
  EXPECT_EQ(sent[0].json(), json({{"device_id", state["device_id"]}}));
  EXPECT_FALSE(state.contains("rivizoz_token"));
}

TEST(DeviceRegistration, FailuresLeaveTheServerSignedOut) {
  fake_http svc;
  svc.on("POST", "/device/init", [](const httplib::Request &, httplib::Response &res, int) {
    res.status = 500;
    res.set_content("no", "text/plain");
  });
  sidecar_options o;
  o.env["RIVIZOZ_BASE_OVERRIDE"] = svc.base_url();
  sidecar s(o);
  // A refused registration logs its status and body, is tried once only, and leaves the server
  // signed out.
  ASSERT_TRUE(s.wait_for_output("[ossel] device/init failed: 500 no")) << s.output();
  EXPECT_EQ(svc.requests("/device/init").size(), 1u);
  EXPECT_EQ(json_of(s.client().Get("/settings"))["rivizoz_signed_in"], false);
}

TEST(DeviceRegistration, AStoredTokenSkipsIt) {
  fake_http svc;
  svc.on("POST", "/device/init", [](const httplib::Request &, httplib::Response &res, int) {
    res.set_content(R"({"token": "other"})", "application/json");
  });
  sidecar_options o;
  o.env["RIVIZOZ_BASE_OVERRIDE"] = svc.base_url();
  o.state_json = R"({"rivizoz_token": "kept"})";
  sidecar s(o);
  EXPECT_EQ(json_of(s.client().Get("/settings"))["rivizoz_signed_in"], true);
  // Registration has run its course once it says so: any call it made came before.
  ASSERT_TRUE(s.wait_for_output("[ossel] device already signed in")) << s.output();
  EXPECT_TRUE(svc.requests("/device/init").empty());
}

}  // namespace

namespace {

// Registration only happens when the provider is rivizoz. It does not happen at start-up with
// another provider, on saving other settings, or on choosing the same provider again. Switching to
// rivizoz makes exactly one call.
TEST(DeviceRegistration, OnlyWhileTheHostedServiceIsChosen) {
  struct Case {
    const char *name;
    const char *state_json;
    const char *provider;
  } cases[] = {
      {"a local model", R"({"provider": "local"})", "local"},
      {"an API key", R"({"provider": "api", "api_model": "m/one"})", "api"},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.name);
    fake_http svc;
    std::mutex mu;
    std::condition_variable cv;
    int calls = 0;
    // The handler counts calls under mu and notifies, so the test can wait for the request itself
    // as well as for the output line.
    svc.on("POST", "/device/init", [&](const httplib::Request &, httplib::Response &res, int) {
      res.set_content(R"({"token": "dev-token", "email": "d@example.com"})", "application/json");
      std::lock_guard<std::mutex> l(mu);
      ++calls;
      cv.notify_all();
    });
    sidecar_options o;
    o.env["RIVIZOZ_BASE_OVERRIDE"] = svc.base_url();
    o.state_json = c.state_json;
    sidecar s(o);
    // Whether to register is settled before the server answers anything.
    ASSERT_TRUE(s.client().Get("/health"));
    // Nothing was stored at start-up for these providers.
    EXPECT_EQ(json_of(s.client().Get("/settings"))["rivizoz_signed_in"], false);
    // Settings saved without choosing the hosted service, the same provider chosen again.
    EXPECT_EQ(post_json(s, "/settings", {{"api_model", "m/two"}})->status, 200);
    EXPECT_EQ(post_json(s, "/settings", {{"provider", c.provider}})->status, 200);
    EXPECT_TRUE(svc.requests().empty()) << svc.requests()[0].path;

    // Choosing it registers, once.
    EXPECT_EQ(post_json(s, "/settings", {{"provider", "rivizoz"}})->status, 200);
    std::unique_lock<std::mutex> l(mu);
    EXPECT_TRUE(cv.wait_for(l, std::chrono::seconds(10), [&] { return calls > 0; }));
    l.unlock();
    ASSERT_TRUE(s.wait_for_output("[ossel] device initialized as d@example.com")) << s.output();
    EXPECT_EQ(json_of(s.client().Get("/settings"))["rivizoz_signed_in"], true);
    // The switch made exactly one request, and none came before it.
    EXPECT_EQ(svc.requests().size(), 1u);
  }
}

}  // namespace
