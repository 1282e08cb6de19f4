// A private note never reaches a model: a scripted model tries every way in (reading, both
// searches, activity, task candidates, writing, a command's placeholder) while the note is also
// the active note, in today's activity and among the recently edited notes. Every request the
// model received is then searched for the note's words.
#include <gtest/gtest.h>

#include <ctime>

#include "tests/assistant/chat_support.h"

using namespace ossel::test;

namespace {

constexpr const char *SECRET_WORD = "PLUM42";
constexpr const char *SECRET_NOTE =
    "created : 05/24/2026 4:16pm\ntags : #plumtag\nprivacy : locked\n\nPLUM42 is the safe code\n- [ ] hide PLUM42 "
    "ring\n- [ ] hide PLUM42 cake\n#plumtag PLUM42\n";

// "2026-05-24 4:49 PM" for now, as activity lines carry it.
std::string stamp_now() {
  const auto t = std::time(nullptr);
  std::tm tm{};
  localtime_r(&t, &tm);
  char date[16];
  std::strftime(date, sizeof date, "%Y-%m-%d", &tm);
  const int h = tm.tm_hour % 12 == 0 ? 12 : tm.tm_hour % 12;
  char out[40];
  std::snprintf(out, sizeof out, "%s %d:%02d %s", date, h, tm.tm_min, tm.tm_hour < 12 ? "AM" : "PM");
  return out;
}

TEST(Privacy, NoPathCarriesAPrivateNoteToTheModel) {
  fake_http model;
  sidecar s(api_options(model));
  write_file(s.vault() / "Secret.md", SECRET_NOTE);
  write_file(s.vault() / "Open.md", "plum pudding #plumtag\n- [ ] open task\n");
  write_file(s.data_dir() / "commands" / "peek.md", "Look at: {{active_note}}\n");
  const std::string now = stamp_now();
  const std::string date = now.substr(0, 10);
  write_file(s.vault() / "System" / "Activity" / (date + ".md"),
             now + " \u00b7 note edited \u00b7 Secret.md\n" +                              //
                 now + " \u00b7 note moved \u00b7 Old.md \u2192 Secret.md\n" +             //
                 now + " \u00b7 task completed \u00b7 hide PLUM42 ring  (in Secret.md)\n" +  //
                 now + " \u00b7 note edited \u00b7 Open.md\n");

  std::vector<std::string> round1;
  const std::vector<std::pair<std::string, json>> calls = {
      {"read_note", {{"path", "Secret.md"}}},
      {"search_notes", {{"query", "plum42"}}},
      {"search_notes", {{"query", "#plumtag"}}},
      {"read_activity", {{"date", date}}},
      {"complete_task", {{"match", "hide"}, {"path", "Secret.md"}}},
      {"append_to_note", {{"path", "Secret.md"}, {"content", "more"}}},
      {"edit_note", {{"path", "Secret.md"}, {"old_string", "is the"}, {"new_string", "x"}}},
      {"open_inline_note", {{"path", "Secret.md"}}},
  };
  for (std::size_t i = 0; i < calls.size(); ++i)
    round1.push_back(tool_call_chunk("c" + std::to_string(i), calls[i].first, calls[i].second, static_cast<int>(i)));
  round1.push_back(DONE);
  script(model, {round1, {text_chunk("done"), DONE}});

  const auto lines = post_chat(s, chat_body({user("dig into my secrets")}, "Secret.md"));
  ASSERT_EQ(lines.size(), calls.size() + 1);
  post_chat(s, chat_body({user("/peek")}, "Secret.md"));

  const auto sent = model.requests("/chat/completions");
  ASSERT_EQ(sent.size(), 3u);
  const std::string all = everything_sent(model);
  EXPECT_EQ(all.find(SECRET_WORD), std::string::npos) << all.substr(all.find(SECRET_WORD) - std::min<std::size_t>(all.find(SECRET_WORD), 300), 400);
  EXPECT_EQ(all.find("safe code"), std::string::npos);
  EXPECT_EQ(read_file(s.vault() / "Secret.md"), SECRET_NOTE);

  // The context names the open private note but shows nothing of it, and its activity is gone.
  const std::string dynamic = sent[0].json()["messages"][1]["content"];
  EXPECT_NE(dynamic.find("OSSEL ACTIVE NOTE VIEW: Secret.md"), std::string::npos);
  EXPECT_EQ(dynamic.find("note edited \u00b7 Secret.md"), std::string::npos);
  EXPECT_EQ(dynamic.find("Old.md"), std::string::npos);
  EXPECT_NE(dynamic.find("note edited \u00b7 Open.md"), std::string::npos);  // the others stay

  // Each tool answered with its refusal rather than the content.
  EXPECT_EQ(lines[0]["result"].get<std::string>().rfind("[private] Secret.md", 0), 0u);
  EXPECT_EQ(lines[1]["result"], "No results for: plum42");
  EXPECT_EQ(lines[2]["result"], "Matches:\n- Open.md");
  EXPECT_EQ(lines[4]["result"].get<std::string>().rfind("complete_task REFUSED", 0), 0u);
  EXPECT_EQ(lines[5]["result"].get<std::string>().rfind("append_to_note REFUSED", 0), 0u);
  EXPECT_EQ(lines[6]["result"].get<std::string>().rfind("edit_note REFUSED", 0), 0u);
  EXPECT_EQ(lines[7]["result"], "Opened inline: Secret.md");
  // The command ran, with the private note left out of its placeholder.
  EXPECT_EQ(sent[2].json()["messages"].back()["content"].get<std::string>().rfind("Look at:", 0), 0u);
}

TEST(Privacy, RecentChangesOfferOpenNotesAndNeverPrivateOnes) {
  fake_http model;
  sidecar s(api_options(model));
  const std::string now = stamp_now();
  write_file(s.vault() / "Secret.md", SECRET_NOTE);
  write_file(s.vault() / "Open.md", "first line\nsecond line\n");
  write_file(s.vault() / "System" / "Activity" / (now.substr(0, 10) + ".md"),
             now + " \u00b7 note edited \u00b7 Secret.md\n" + now + " \u00b7 note edited \u00b7 Open.md\n");
  script(model, {{text_chunk("ok"), DONE}});
  post_chat(s, chat_body({user("anything new?")}));
  post_chat(s, chat_body({user("and now?")}));
  const auto sent = model.requests("/chat/completions");
  ASSERT_EQ(sent.size(), 2u);
  const std::string first = sent[0].json()["messages"][1]["content"];
  EXPECT_NE(first.find("RECENT NOTE CHANGES"), std::string::npos);
  EXPECT_NE(first.find("Open.md:\n  + first line\n  + second line"), std::string::npos);
  EXPECT_EQ(everything_sent(model).find(SECRET_WORD), std::string::npos);
  // Offered once, then the snapshot holds them.
  EXPECT_EQ(sent[1].json()["messages"][1]["content"].get<std::string>().find("RECENT NOTE CHANGES"), std::string::npos);
}

}  // namespace
