// The scheduler and event stream seen from outside: the real server, its wall clock set by the test;
// and the cap on how many streams stay open.
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <filesystem>
#include <memory>
#include <thread>

#include "server/frame/boundary.h"
#include "tests/day/day_support.h"
#include "tests/support/activity_log.h"

namespace fs = std::filesystem;
namespace frame = ossel::frame;
using namespace std::chrono_literals;
using nlohmann::ordered_json;
using ossel::test::event_reader;
using ossel::test::fake_clock;
using ossel::test::faked_options;
using ossel::test::json_of;
using ossel::test::read_file;
using ossel::test::sidecar;
using ossel::test::temp_dir;
using ossel::test::write_file;

namespace {

ordered_json post(const sidecar &s, const char *path, const ordered_json &body) {
  return json_of(s.client().Post(path, body.dump(), "application/json"));
}

ordered_json stored(const sidecar &s) { return ordered_json::parse(read_file(s.data_dir() / "reminders.json")); }

std::string activity(const sidecar &s, const char *date) {
  return ossel::test::activity_log(s.vault() / "System" / "Activity", date);
}

// The server process, found by its own copy of the program.
int pid_of(const sidecar &s) {
  const auto exe = fs::weakly_canonical(s.root() / "app" / "ossel-sidecar");
  for (const auto &e : fs::directory_iterator("/proc")) {
    std::error_code ec;
    if (fs::read_symlink(e.path() / "exe", ec) == exe) return std::stoi(e.path().filename().string());
  }
  return -1;
}

// The fire and then the expiry of a one-shot reminder without length, `text` as given.
void expect_fire_and_expire(event_reader &ev, const char *text) {
  SCOPED_TRACE(text);
  auto fire = ev.next();
  ASSERT_TRUE(fire);
  EXPECT_EQ((*fire)["kind"], "fire");
  EXPECT_EQ((*fire)["text"], text);
  auto expire = ev.next();
  ASSERT_TRUE(expire);
  EXPECT_EQ(*expire, (ordered_json{{"kind", "expire"}, {"rid", (*fire)["rid"]}}));
}

// Waits for a condition nothing announces (the kernel's view of a process), up to five seconds.
template <class F>
bool settles(F done) {
  const auto deadline = std::chrono::steady_clock::now() + 5s;
  while (!done()) {
    if (std::chrono::steady_clock::now() > deadline) return false;
    std::this_thread::sleep_for(20ms);
  }
  return true;
}

std::vector<std::size_t> ended(const std::vector<std::shared_ptr<frame::stream_ticket>> &tickets) {
  std::vector<std::size_t> out;
  for (std::size_t i = 0; i < tickets.size(); ++i)
    if (tickets[i] && tickets[i]->ended) out.push_back(i);
  return out;
}

std::size_t count_entries(const fs::path &dir) {
  std::size_t n = 0;
  std::error_code ec;
  for (auto it = fs::directory_iterator(dir, ec); !ec && it != fs::directory_iterator(); it.increment(ec)) ++n;
  return n;
}

// A server whose clock starts at `start` (local time) and runs on.
struct faked_server {
  explicit faked_server(const char *start, const std::string &store = "") : clock(clk / "clock") {
    clock.set(start);
    auto o = faked_options(clk / "clock");
    if (!store.empty()) {
      s = std::make_unique<sidecar>(o);
      s->stop();
      write_file(s->data_dir() / "reminders.json", store);
      clock.set(start);
      s->start();
    } else {
      s = std::make_unique<sidecar>(o);
    }
  }
  temp_dir clk;
  fake_clock clock;
  std::unique_ptr<sidecar> s;
};

}  // namespace

TEST(EventStream, FireThenExpireForAReminderWithoutLength) {
  faked_server f("2026-05-24T09:59:00");
  auto &s = *f.s;
  event_reader ev(s.port());
  ASSERT_EQ(ev.next(), (ordered_json{{"kind", "open"}}));
  EXPECT_EQ(ev.raw(), "data: {\"kind\": \"open\"}\n\n");

  auto added = post(s, "/day/add", {{"date", "2026-05-24"}, {"text", "stretch at 10am"}});
  EXPECT_EQ(added["kind"], "reminder");
  EXPECT_EQ(added["text"], "stretch");
  EXPECT_EQ(added["when"], "2026-05-24T10:00");
  EXPECT_EQ(added["status"], "reminder set \u2014 stretch \u00b7 in 0m (10:00 AM)");
  const std::string rid = stored(s)[0]["id"];
  f.clock.set("2026-05-24T09:59:58");

  auto fire = ev.next();
  ASSERT_TRUE(fire);
  EXPECT_EQ((*fire)["kind"], "fire");
  EXPECT_EQ((*fire)["rid"], rid);
  EXPECT_EQ((*fire)["text"], "stretch");
  EXPECT_EQ(std::string((*fire)["at"]).substr(0, 18), "2026-05-24T10:00:0");
  auto expire = ev.next();
  ASSERT_TRUE(expire);
  EXPECT_EQ(*expire, (ordered_json{{"kind", "expire"}, {"rid", rid}}));
  EXPECT_NE(ev.raw().find("data: {\"kind\": \"fire\", \"rid\": \"" + rid + "\", \"text\": \"stretch\", \"at\": \""),
            std::string::npos);

  EXPECT_EQ(read_file(s.data_dir() / "reminders.json"), "[]");
  const auto log = activity(s, "2026-05-24");
  EXPECT_NE(log.find("\u00b7 reminder set \u00b7 stretch \u00b7 2026-05-24 10:00\n"), std::string::npos) << log;
  EXPECT_NE(log.find("2026-05-24 10:00 AM \u00b7 reminder fired \u00b7 stretch\n"), std::string::npos) << log;
}

TEST(EventStream, LengthKeepsItPendingAndDailyMovesOnAfterAClockJump) {
  faked_server f("2026-05-24T09:59:00");
  auto &s = *f.s;
  event_reader ev(s.port());
  ASSERT_TRUE(ev.next());
  auto added = post(s, "/day/add",
                    {{"date", "2026-05-24"}, {"text", "standup"}, {"time", "10:00"}, {"length", "30 min"}, {"daily", true}});
  ASSERT_EQ(added["kind"], "reminder");
  const std::string rid = stored(s)[0]["id"];
  f.clock.set("2026-05-24T09:59:59");
  auto fire = ev.next();
  ASSERT_TRUE(fire);
  EXPECT_EQ((*fire)["kind"], "fire");

  // Fired but not over: still listed, no longer upcoming.
  auto list = json_of(s.client().Get("/reminders"))["reminders"];
  ASSERT_EQ(list.size(), 1u);
  EXPECT_EQ(list[0]["end_when"], "2026-05-24T10:30");
  EXPECT_TRUE(json_of(s.client().Get("/upcoming"))["items"].empty());
  // A reminder due a minute before the end comes first: timers run in due order, so an early
  // expiry of the standup would be on the stream before it.
  ASSERT_EQ(post(s, "/day/add", {{"date", "2026-05-24"}, {"text", "wrap up at 10:29am"}})["kind"], "reminder");
  f.clock.set("2026-05-24T10:29:00");
  expect_fire_and_expire(ev, "wrap up");

  // The machine wakes up just before the end: the expiry comes from the wall clock, not an elapsed wait.
  f.clock.set("2026-05-24T10:29:59");
  auto expire = ev.next();
  ASSERT_TRUE(expire);
  EXPECT_EQ(*expire, (ordered_json{{"kind", "expire"}, {"rid", rid}}));
  auto rec = stored(s)[0];
  EXPECT_EQ(rec["id"], rid);
  EXPECT_EQ(rec["when"], "2026-05-25T10:00");
  EXPECT_EQ(rec["end_when"], "2026-05-25T10:30");
  EXPECT_EQ(rec["recur"], "daily");
}

TEST(EventStream, ClockSetBackDoesNotFireEarlyAndForwardFiresAtOnce) {
  faked_server f("2026-05-24T08:59:00");
  auto &s = *f.s;
  event_reader ev(s.port());
  ASSERT_TRUE(ev.next());
  auto added = post(s, "/day/add", {{"date", "2026-05-24"}, {"text", "tea at 9:01am"}});
  EXPECT_EQ(added["status"], "reminder set \u2014 tea \u00b7 in 1m (9:01 AM)") << "two minutes ahead, less a moment";
  // An hour back, with a reminder a moment ahead: its firing proves the scheduler went by the
  // clock set back while the tea waited.
  f.clock.set("2026-05-24T07:59:59");
  ASSERT_EQ(post(s, "/day/add", {{"date", "2026-05-24"}, {"text", "kettle at 8am"}})["kind"], "reminder");
  expect_fire_and_expire(ev, "kettle");
  // Ten seconds before the tea, with a reminder already due: the scheduler looks at the clock there.
  ASSERT_EQ(post(s, "/day/add", {{"date", "2026-05-24"}, {"text", "cups at 9am"}})["kind"], "reminder");
  f.clock.set("2026-05-24T09:00:50");
  expect_fire_and_expire(ev, "cups");
  f.clock.set("2026-05-24T09:05:00");
  auto fire = ev.next();
  ASSERT_TRUE(fire);
  EXPECT_EQ((*fire)["kind"], "fire");
  EXPECT_EQ((*fire)["text"], "tea");
  // A firing carries its own moment: one before the jump to 9:05 was early.
  EXPECT_GE(std::string((*fire)["at"]), "2026-05-24T09:05:00") << "fired before its time";
}

TEST(EventStream, RestartReportsMissedOnceAndMovesDailyOnSilently) {
  faked_server f("2026-05-24T12:00:00", R"([
  {"id": "0000aaaa", "when": "2026-05-23T09:00", "text": "call the bank"},
  {"id": "0000bbbb", "when": "2026-05-21T08:45", "text": "stretch", "recur": "daily", "end_when": "2026-05-21T09:30"},
  {"id": "0000cccc", "when": "2026-05-21T11:30", "text": "lunch walk", "recur": "daily", "end_when": "2026-05-21T12:30"},
  {"id": "0000dddd", "when": "2026-05-24T18:00", "text": "later"}
])");
  auto &s = *f.s;
  event_reader ev(s.port());
  ASSERT_TRUE(ev.next());
  auto missed = ev.next();
  ASSERT_TRUE(missed);
  EXPECT_EQ(*missed, (ordered_json{{"kind", "missed"},
                                   {"rid", "0000aaaa"},
                                   {"text", "call the bank"},
                                   {"scheduled_at", "2026-05-23T09:00:00"}}));
  // A file written now is a marker: whatever was replayed came before its event.
  write_file(s.vault() / "marker.md", "x");
  auto rest = ev.until_vault_path("marker.md");
  ASSERT_TRUE(rest);
  EXPECT_EQ(rest->size(), 0u) << "daily reminders are never reported missed: " << ordered_json(*rest).dump();

  const auto recs = stored(s);
  ASSERT_EQ(recs.size(), 3u);
  EXPECT_EQ(recs[0]["id"], "0000bbbb");
  EXPECT_EQ(recs[0]["when"], "2026-05-25T08:45");
  EXPECT_EQ(recs[0]["end_when"], "2026-05-25T09:30");
  // Its end still ahead, this occurrence is kept, but it does not fire late.
  EXPECT_EQ(recs[1]["when"], "2026-05-24T11:30");
  EXPECT_EQ(recs[1]["end_when"], "2026-05-24T12:30");
  EXPECT_EQ(recs[2]["id"], "0000dddd");
  const auto log = activity(s, "2026-05-24");
  EXPECT_NE(log.find("reminder missed \u00b7 call the bank\n"), std::string::npos) << log;
  EXPECT_EQ(log.find("stretch"), std::string::npos) << log;

  // Reported once: the next start has nothing to replay.
  ev.disconnect();
  s.stop();
  s.start();
  event_reader again(s.port());
  ASSERT_TRUE(again.next());
  write_file(s.vault() / "marker-again.md", "x");
  rest = again.until_vault_path("marker-again.md");
  ASSERT_TRUE(rest);
  EXPECT_EQ(rest->size(), 0u) << ordered_json(*rest).dump();
}

TEST(EventStream, ReplayHonoursSinceAsPlainText) {
  faked_server f("2026-05-24T09:59:00");
  auto &s = *f.s;
  for (int i = 0; i < 31; ++i) {
    char text[32];
    std::snprintf(text, sizeof text, "r%02d at 10am", i);
    ASSERT_EQ(post(s, "/day/add", {{"date", "2026-05-24"}, {"text", text}})["kind"], "reminder");
  }
  event_reader first(s.port());
  ASSERT_TRUE(first.next());
  f.clock.set("2026-05-24T09:59:59");
  std::vector<ordered_json> fires;
  std::size_t expires = 0;
  while (fires.size() < 31 || expires < 31) {  // all settled: no event is still on its way
    auto e = first.next();
    ASSERT_TRUE(e) << fires.size() << " fire and " << expires << " expire events";
    if ((*e)["kind"] == "fire") fires.push_back(*e);
    if ((*e)["kind"] == "expire") ++expires;
  }
  EXPECT_EQ(fires.front()["text"], "r00");

  // A new client gets the last 30, oldest first.
  event_reader late(s.port());
  ASSERT_TRUE(late.next());
  for (int i = 1; i <= 30; ++i) {
    auto e = late.next();
    ASSERT_TRUE(e);
    EXPECT_EQ(*e, fires[i]);
  }
  // Only what is later than `since` is replayed; events of the same second count as seen.
  const std::string since = fires[15]["at"];
  event_reader resumed(s.port(), since);
  ASSERT_TRUE(resumed.next());
  for (int i = 1; i <= 30; ++i) {
    if (std::string(fires[i]["at"]) <= since) continue;
    auto e = resumed.next();
    ASSERT_TRUE(e);
    EXPECT_EQ(*e, fires[i]);
  }
  write_file(s.vault() / "marker.md", "x");
  auto rest = resumed.until_vault_path("marker.md");
  ASSERT_TRUE(rest);
  EXPECT_EQ(rest->size(), 0u) << ordered_json(*rest).dump();
}

TEST(EventStream, SixtyFourStreamsLeaveOtherRoutesServingAndAllGetTheEvent) {
  faked_server f("2026-05-24T09:59:00");
  auto &s = *f.s;
  std::vector<std::unique_ptr<event_reader>> readers;
  for (int i = 0; i < 64; ++i) {
    readers.push_back(std::make_unique<event_reader>(s.port()));
    ASSERT_TRUE(readers.back()->next()) << "stream " << i << " did not open";
  }
  auto health = s.client().Get("/health");
  ASSERT_TRUE(health) << httplib::to_string(health.error());
  EXPECT_EQ(health->status, 200);
  ASSERT_EQ(post(s, "/day/add", {{"date", "2026-05-24"}, {"text", "all hands at 10am"}})["kind"], "reminder");
  f.clock.set("2026-05-24T09:59:59");
  for (auto &r : readers) {
    auto e = r->next();
    ASSERT_TRUE(e);
    EXPECT_EQ((*e)["kind"], "fire");
  }
}

TEST(EventStream, ClientThatGoesAwayIsUnregistered) {
  sidecar s;
  const int pid = pid_of(s);
  ASSERT_GT(pid, 0);
  const auto fds = "/proc/" + std::to_string(pid) + "/fd";
  const auto tasks = "/proc/" + std::to_string(pid) + "/task";
  std::size_t with_warm = 0;
  {
    event_reader warm(s.port());  // the first stream may start pool threads
    ASSERT_TRUE(warm.next());
    with_warm = count_entries(fds);
  }
  // The server has let go of the first stream once its connection's descriptor is gone.
  ASSERT_TRUE(settles([&] { return count_entries(fds) < with_warm; })) << count_entries(fds) << " descriptors open";
  const auto fd_base = count_entries(fds);
  const auto task_base = count_entries(tasks);
  {
    std::vector<std::unique_ptr<event_reader>> readers;
    for (int i = 0; i < 8; ++i) {
      readers.push_back(std::make_unique<event_reader>(s.port()));
      ASSERT_TRUE(readers.back()->next());
    }
    EXPECT_GE(count_entries(fds), fd_base + 8);
  }  // every client hangs up here
  EXPECT_TRUE(settles([&] { return count_entries(fds) <= fd_base; }))
      << count_entries(fds) << " descriptors open, " << fd_base << " before";
  EXPECT_EQ(count_entries(tasks), task_base);
}

TEST(EventStream, HeadersAndFramingOnTheWire) {
  sidecar s;
  const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
  ASSERT_GE(fd, 0);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_port = htons(static_cast<uint16_t>(s.port()));
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  ASSERT_EQ(::connect(fd, reinterpret_cast<sockaddr *>(&addr), sizeof addr), 0);
  timeval wait{5, 0};  // a stream held back by compression must fail the test, not hang it
  ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &wait, sizeof wait);
  const std::string req = "GET /reminders/events HTTP/1.1\r\nHost: 127.0.0.1:" + std::to_string(s.port()) + "\r\nAccept-Encoding: gzip, deflate, br\r\n" + ossel::test::auth_header_line() + "\r\n";
  ASSERT_EQ(::send(fd, req.data(), req.size(), 0), static_cast<ssize_t>(req.size()));
  std::string got;
  char buf[1024];
  while (got.find("\r\n\r\n") == std::string::npos || got.find("}\n\n") == std::string::npos) {
    const ssize_t n = ::recv(fd, buf, sizeof buf, 0);
    ASSERT_GT(n, 0) << got;
    got.append(buf, static_cast<std::size_t>(n));
  }
  ::close(fd);
  EXPECT_EQ(got.rfind("HTTP/1.1 200 OK\r\n", 0), 0u) << got;
  // A browser asks for compression; events must still arrive as plain text at once.
  EXPECT_NE(got.find("Content-Type: text/event-stream\r\n"), std::string::npos) << got;
  EXPECT_EQ(got.find("Content-Encoding"), std::string::npos) << got;
  EXPECT_NE(got.find("Cache-Control: no-cache\r\n"), std::string::npos) << got;
  EXPECT_NE(got.find("data: {\"kind\": \"open\"}\n\n"), std::string::npos) << got;
}

TEST(EventStream, IdleStreamGetsAKeepAliveAfterTwentyFiveSeconds) {
  sidecar s;
  event_reader ev(s.port());
  ASSERT_TRUE(ev.next());  // the "open" frame
  const auto opened = std::chrono::steady_clock::now();
  const std::string after_open = ev.raw();
  std::string raw;
  for (int i = 0; i < 400; ++i) {  // up to 40 s
    raw = ev.raw();
    if (raw.size() > after_open.size()) break;
    std::this_thread::sleep_for(100ms);
  }
  const auto waited = std::chrono::steady_clock::now() - opened;
  // Nothing else was sent on the idle stream, and not before its quiet time ran out.
  EXPECT_EQ(raw.substr(after_open.size()), ": keepalive\n\n");
  EXPECT_GE(waited, 24s);
}

// Past the cap on open event streams a new stream ends exactly the oldest one still open.
TEST(EventStreamCap, ANewStreamPastTheCapEndsExactlyTheOldestStillOpen) {
  std::vector<std::shared_ptr<frame::stream_ticket>> open;
  // Filling the cap pushes out whatever this process opened before.
  for (std::size_t i = 0; i < frame::max_event_streams; ++i) open.push_back(frame::open_event_stream_ticket());
  EXPECT_EQ(ended(open), std::vector<std::size_t>{});

  open.push_back(frame::open_event_stream_ticket());
  EXPECT_EQ(ended(open), std::vector<std::size_t>{0});

  // A stream that closed by itself frees its place: the next one ends nobody.
  open[3].reset();
  open.push_back(frame::open_event_stream_ticket());
  EXPECT_EQ(ended(open), std::vector<std::size_t>{0});

  // Then the oldest still open goes, skipping the one that closed.
  open.push_back(frame::open_event_stream_ticket());
  open.push_back(frame::open_event_stream_ticket());
  open.push_back(frame::open_event_stream_ticket());
  EXPECT_EQ(ended(open), (std::vector<std::size_t>{0, 1, 2, 4}));
}
