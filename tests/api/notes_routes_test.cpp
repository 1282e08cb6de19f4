/*
 * Drives the note, folder, daily and rename routes of a running sidecar over HTTP and checks the
 * replies, the files on disk and the day's activity log. The NotesRoutes fixture starts one
 * sidecar per test, with a client and a save() helper that posts JSON to /note/save. A note's
 * version tag is the lowercase SHA-256 hex of its text, computed here with OpenSSL; it appears
 * quoted as the ETag and bare as the base a save names. The tests cover 304 answers, stale-base
 * 409 conflicts, 422 validation errors, path refusals, daily-note headers and many clients saving
 * one note at once.
 */
#include <gtest/gtest.h>
#include <openssl/evp.h>

#include <atomic>
#include <filesystem>
#include <functional>
#include <mutex>
#include <set>
#include <thread>

#include "server/frame/pattern.h"
#include "server/vault/clock.h"
#include "tests/support/activity_log.h"
#include "tests/support/sidecar.h"

namespace fs = std::filesystem;
using nlohmann::ordered_json;
using ossel::test::json_of;
using ossel::test::read_file;
using ossel::test::sidecar;
using ossel::test::write_file;

namespace {

// EVP_Digest writes n bytes (32 for SHA-256) into d. Each byte becomes two lowercase hex digits,
// high nibble first, so the result has 64 characters.
std::string sha256_hex(const std::string &text) {
  unsigned char d[EVP_MAX_MD_SIZE];
  unsigned int n = 0;
  EVP_Digest(text.data(), text.size(), d, &n, EVP_sha256(), nullptr);
  static const char *hex = "0123456789abcdef";
  std::string out;
  for (unsigned int i = 0; i < n; ++i) (out += hex[d[i] >> 4]) += hex[d[i] & 15];
  return out;
}

// Percent-encodes a whole value with httplib's own query-parameter encoder.
std::string q(const std::string &s) { return httplib::detail::encode_query_param(s); }

// Today's local date, used below to name the daily note and to find today's activity log.
std::string today() { return ossel::vault::iso_date(ossel::vault::local_now()); }

std::vector<std::string> keys_of(const ordered_json &j) {
  std::vector<std::string> out;
  for (auto it = j.begin(); it != j.end(); ++it) out.push_back(it.key());
  return out;
}

// Collects every file under root whose name starts with ".osseltmp-"; the tests expect none to be
// left once saves, refused or not, are done.
std::vector<std::string> tmp_files(const fs::path &root) {
  std::vector<std::string> out;
  for (const auto &e : fs::recursive_directory_iterator(root))
    if (e.path().filename().string().rfind(".osseltmp-", 0) == 0) out.push_back(e.path().string());
  return out;
}

// Reads today's log from System/Activity in the vault; the tests search it for lines like " · note
// edited · path".
std::string activity_today(const sidecar &s) { return ossel::test::activity_log(s.vault() / "System/Activity", today()); }

// s is declared before cli, so the sidecar is constructed first and s.client() in cli's
// initializer can use it.
class NotesRoutes : public ::testing::Test {
 protected:
  sidecar s;
  httplib::Client cli = s.client();

  httplib::Result save(const ordered_json &body) { return cli.Post("/note/save", body.dump(), "application/json"); }
};

TEST_F(NotesRoutes, ReadNote) {
  // The CRLF and the non-ASCII letter must come back byte for byte. Folder.md is a directory with
  // a note's name, for the 400 case below.
  write_file(s.vault() / "Notes/a.md", "héllo\r\nworld");
  fs::create_directories(s.vault() / "Folder.md");
  auto body = json_of(cli.Get("/note?path=" + q("Notes/a.md")));
  EXPECT_EQ(body, (ordered_json{{"path", "Notes/a.md"}, {"content", "héllo\r\nworld"}, {"conflicts", ordered_json::array()}}));
  EXPECT_EQ(keys_of(body), (std::vector<std::string>{"path", "content", "conflicts"}));
  // The reply echoes the path exactly as sent, backslash included.
  EXPECT_EQ(json_of(cli.Get("/note?path=" + q("Notes\\a.md")))["path"], "Notes\\a.md");

  struct Case {
    const char *name;
    std::string path;
    int status;
    const char *detail;
  } cases[] = {
      {"missing", "Notes/none.md", 404, "note not found: Notes/none.md"},
      {"a folder", "Folder.md", 400, "'Folder.md' is a folder, not a note"},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.name);
    auto res = cli.Get("/note?path=" + q(c.path));
    ASSERT_TRUE(res) << httplib::to_string(res.error());
    EXPECT_EQ(res->status, c.status);
    EXPECT_EQ(json_of(res), (ordered_json{{"detail", c.detail}}));
  }
}

// The open note is checked for outside changes by its version tag: the hash a save names as its base.
TEST_F(NotesRoutes, ReadNoteAnswers304WhileTheTagStillMatches) {
  const std::string text = "# a\nbody\n";
  write_file(s.vault() / "a.md", text);
  const std::string tag = '"' + sha256_hex(text) + '"';

  auto first = cli.Get("/note?path=a.md");
  ASSERT_TRUE(first) << httplib::to_string(first.error());
  EXPECT_EQ(first->status, 200);
  EXPECT_EQ(first->get_header_value("ETag"), tag);

  struct Case {
    const char *name;
    std::string if_none_match;
    int status;
  } cases[] = {
      {"the tag", tag, 304},
      {"weak form", "W/" + tag, 304},
      {"in a list", "\"other\", " + tag, 304},
      {"any", "*", 304},
      {"another tag", '"' + sha256_hex("# a\n") + '"', 200},
      {"unquoted hash", sha256_hex(text), 200},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.name);
    auto res = cli.Get("/note?path=a.md", httplib::Headers{{"If-None-Match", c.if_none_match}});
    ASSERT_TRUE(res) << httplib::to_string(res.error());
    EXPECT_EQ(res->status, c.status);
    EXPECT_EQ(res->get_header_value("ETag"), tag);
    if (c.status == 304) {
      EXPECT_TRUE(res->body.empty());
    } else {
      EXPECT_EQ(json_of(res)["content"], text);
    }
  }

  // Written from outside: the old tag no longer matches and the new text comes back in full.
  write_file(s.vault() / "a.md", text + "more\n");
  // Reusing the tag from before the outside write gives 200, the new text, and a new tag derived
  // from that text.
  auto changed = cli.Get("/note?path=a.md", httplib::Headers{{"If-None-Match", tag}});
  ASSERT_TRUE(changed) << httplib::to_string(changed.error());
  EXPECT_EQ(changed->status, 200);
  EXPECT_EQ(json_of(changed)["content"], text + "more\n");
  EXPECT_EQ(changed->get_header_value("ETag"), '"' + sha256_hex(text + "more\n") + '"');

  // A missing note is still a 404, whatever tag is asked about.
  auto gone = cli.Get("/note?path=none.md", httplib::Headers{{"If-None-Match", "*"}});
  ASSERT_TRUE(gone) << httplib::to_string(gone.error());
  EXPECT_EQ(gone->status, 404);
}

// The note listing's tag changes when a note is added, renamed or removed, not when one is saved.
TEST_F(NotesRoutes, NoteListingAnswers304UntilNotesComeOrGo) {
  write_file(s.vault() / "a.md", "a\n");
  write_file(s.vault() / "Sub/b.md", "b\n");
  // The first save of the day also starts the day's activity log, itself a note of the listing.
  ASSERT_TRUE(save({{"path", "Sub/b.md"}, {"content", "b\n"}}));
  // Sends If-None-Match only when a tag is given, and checks the body is empty on 304 and holds a
  // notes array on 200. It returns the ETag, or an empty string when no reply came, so later
  // checks fail instead of crashing.
  auto tag_now = [&](const std::string &asked, int expect) {
    auto res = asked.empty() ? cli.Get("/notes") : cli.Get("/notes", httplib::Headers{{"If-None-Match", asked}});
    EXPECT_TRUE(res) << httplib::to_string(res.error());
    if (!res) return std::string();
    EXPECT_EQ(res->status, expect);
    if (expect == 304) {
      EXPECT_TRUE(res->body.empty());
    } else {
      EXPECT_TRUE(json_of(res)["notes"].is_array());
    }
    EXPECT_FALSE(res->get_header_value("ETag").empty());
    return res->get_header_value("ETag");
  };
  const std::string t0 = tag_now("", 200);
  ASSERT_FALSE(t0.empty());
  EXPECT_EQ(tag_now(t0, 304), t0);

  // A save (through the server, an atomic replace) keeps the listing and its tag.
  auto saved = save({{"path", "Sub/b.md"}, {"content", "b changed\n"}});
  ASSERT_TRUE(saved) << httplib::to_string(saved.error());
  // Saving changed a note's bytes but not which notes exist, so t0 still matches.
  EXPECT_EQ(tag_now(t0, 304), t0);

  // Each change comes once right after a check (folders changed within the same moment) and once
  // after every folder's time was set an hour back and checked (folders the check trusts unread).
  const auto age_folders = [&] {
    const auto past = fs::file_time_type::clock::now() - std::chrono::hours(1);
    fs::last_write_time(s.vault(), past);
    for (const auto &e : fs::recursive_directory_iterator(s.vault()))
      if (e.is_directory()) fs::last_write_time(e.path(), past);
  };
  struct Step {
    const char *name;
    std::function<void()> change;
    bool lists_change;
  } steps[] = {
      {"added", [&] { write_file(s.vault() / "Sub/c.md", "c\n"); }, true},
      {"renamed", [&] { fs::rename(s.vault() / "Sub/c.md", s.vault() / "Sub/d.md"); }, true},
      {"removed", [&] { fs::remove(s.vault() / "a.md"); }, true},
      {"added two folders down", [&] { write_file(s.vault() / "Sub/Deep/e.md", "e\n"); }, true},
      {"folder renamed", [&] { fs::rename(s.vault() / "Sub/Deep", s.vault() / "Sub/Deeper"); }, true},
      {"folder removed", [&] { fs::remove_all(s.vault() / "Sub/Deeper"); }, true},
      {"a file that is no note added", [&] { write_file(s.vault() / "Sub/pic.png", "png"); }, false},
      {"a dot-folder's note added", [&] { write_file(s.vault() / ".hidden/f.md", "f\n"); }, false},
      {"added again", [&] { write_file(s.vault() / "Sub/g.md", "g\n"); }, true},
  };
  std::string last = t0;
  // Each step is run once without aging and once after aging. The 304 right after aging shows that
  // changing only folder times does not alter the tag. Steps that change the listing must give a
  // new tag that then answers 304 itself.
  for (const bool aged : {false, true}) {
    for (const auto &step : steps) {
      SCOPED_TRACE(std::string(step.name) + (aged ? ", folders aged" : ""));
      if (aged) {
        age_folders();
        EXPECT_EQ(tag_now(last, 304), last);
      }
      step.change();
      if (!step.lists_change) {
        EXPECT_EQ(tag_now(last, 304), last);
        continue;
      }
      const std::string next = tag_now(last, 200);
      EXPECT_NE(next, last);
      EXPECT_EQ(tag_now(next, 304), next);
      last = next;
    }
    // Back to the first shape for the second round.
    fs::remove(s.vault() / "Sub/d.md");
    fs::remove(s.vault() / "Sub/g.md");
    write_file(s.vault() / "a.md", "a\n");
    last = tag_now(last, 200);
  }
}

// "caf\xe9" is not valid UTF-8, yet reading it gives 200 and leaves the file's bytes unchanged.
// Refused paths such as ".." or an absolute path give 400. Every reply, refusals included, carries
// the JSON content type with charset. The final health check shows the server still answers after
// all of this.
TEST_F(NotesRoutes, RefusedPathsAndUnreadableTextAreAnsweredAndTheServerKeepsServing) {
  write_file(s.vault() / "latin1.md", "caf\xe9");
  struct Case {
    const char *target;
    int status;
  } cases[] = {{"/note?path=..%2Fx.md", 400}, {"/note?path=latin1.md", 200}, {"/note?path=%2Fetc%2Fpasswd", 400}};
  for (const auto &c : cases) {
    SCOPED_TRACE(c.target);
    auto res = cli.Get(c.target);
    ASSERT_TRUE(res) << httplib::to_string(res.error());
    EXPECT_EQ(res->status, c.status);
    EXPECT_EQ(res->get_header_value("Content-Type"), "application/json; charset=utf-8");
  }
  EXPECT_EQ(read_file(s.vault() / "latin1.md"), "caf\xe9");
  auto res = cli.Post("/folder?path=" + q("../outside"));
  ASSERT_TRUE(res);
  EXPECT_EQ(res->status, 400);
  EXPECT_FALSE(fs::exists(s.vault().parent_path() / "outside"));
  EXPECT_EQ(json_of(cli.Get("/health"))["ok"], true);
}

// Each 422 lists one entry per bad field, with loc naming where the field lives (body or query),
// msg and type. Several missing fields are reported together, path before content. The last check
// confirms no failed request created a.md.
TEST_F(NotesRoutes, MissingOrMistypedFieldsAre422) {
  struct Case {
    const char *name;
    std::string method, target, body;
    ordered_json detail;
  } cases[] = {
      {"save without fields", "POST", "/note/save", "{}",
       {{{"loc", {"body", "path"}}, {"msg", "field required"}, {"type", "missing"}},
        {{"loc", {"body", "content"}}, {"msg", "field required"}, {"type", "missing"}}}},
      {"save with a number for content", "POST", "/note/save", R"({"path": "a.md", "content": 5})",
       {{{"loc", {"body", "content"}}, {"msg", "value is not a valid string"}, {"type", "string_type"}}}},
      {"save with a non-string base", "POST", "/note/save", R"({"path": "a.md", "content": "", "base": 1})",
       {{{"loc", {"body", "base"}}, {"msg", "value is not a valid string"}, {"type", "string_type"}}}},
      {"save with a broken body", "POST", "/note/save", "{not json",
       {{{"loc", {"body"}}, {"msg", "invalid JSON body"}, {"type", "json_invalid"}}}},
      {"rename without new_name", "POST", "/note/rename", R"({"path": "a.md"})",
       {{{"loc", {"body", "new_name"}}, {"msg", "field required"}, {"type", "missing"}}}},
      {"read without path", "GET", "/note", "",
       {{{"loc", {"query", "path"}}, {"msg", "field required"}, {"type", "missing"}}}},
      {"delete without path", "DELETE", "/note", "",
       {{{"loc", {"query", "path"}}, {"msg", "field required"}, {"type", "missing"}}}},
      {"folder without path", "POST", "/folder", "",
       {{{"loc", {"query", "path"}}, {"msg", "field required"}, {"type", "missing"}}}},
      {"folder delete without path", "DELETE", "/folder", "",
       {{{"loc", {"query", "path"}}, {"msg", "field required"}, {"type", "missing"}}}},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.name);
    // POST carries the case's body; GET and DELETE send only the target.
    httplib::Result res = c.method == "GET"      ? cli.Get(c.target)
                          : c.method == "DELETE" ? cli.Delete(c.target)
                                                 : cli.Post(c.target, c.body, "application/json");
    ASSERT_TRUE(res) << httplib::to_string(res.error());
    EXPECT_EQ(res->status, 422);
    EXPECT_EQ(json_of(res), (ordered_json{{"detail", c.detail}}));
  }
  EXPECT_FALSE(fs::exists(s.vault() / "a.md"));
}

// The missing New folder is created by the save, and the reply body is pinned as raw text.
// Refusals are 400 with a "save failed:" prefix, write no activity line and leave no temporary
// file.
TEST_F(NotesRoutes, SaveCreatesFoldersAndRecordsAnEdit) {
  auto res = save({{"path", "New/Idea.md"}, {"content", "first\r\nline"}});
  ASSERT_TRUE(res);
  EXPECT_EQ(res->status, 200);
  EXPECT_EQ(res->body, R"({"path":"New/Idea.md","saved":true})");
  EXPECT_EQ(read_file(s.vault() / "New/Idea.md"), "first\r\nline");
  EXPECT_NE(activity_today(s).find(" \u00b7 note edited \u00b7 New/Idea.md\n"), std::string::npos);

  fs::create_directories(s.vault() / "Box.md");
  // Refused paths: the caller asked for something impossible (400), not a failed save.
  res = save({{"path", "Box.md"}, {"content", "x"}});
  ASSERT_TRUE(res);
  EXPECT_EQ(res->status, 400);
  EXPECT_EQ(json_of(res), (ordered_json{{"detail", "save failed: 'Box.md' is a folder, not a note"}}));
  res = save({{"path", "../x.md"}, {"content", "x"}});
  ASSERT_TRUE(res);
  EXPECT_EQ(res->status, 400);
  EXPECT_EQ(json_of(res), (ordered_json{{"detail", "save failed: path escapes the vault: '../x.md'"}}));
  EXPECT_EQ(activity_today(s).find("Box.md"), std::string::npos);
  EXPECT_TRUE(tmp_files(s.vault()).empty());
}

// The base is the hash of the text the editor had. A missing note counts as the empty text, so
// sha256("") creates a new note. A base naming a note that is gone gives 409 with missing:true and
// the empty text's hash, ready for a retry. An existing empty note with a stale base is an
// ordinary conflict, and an empty base string is a hash that matches nothing. Without a base the
// save is written unconditionally.
TEST_F(NotesRoutes, SaveWithBaseRefusesAChangedNote) {
  struct Case {
    const char *name;
    const char *path;
    std::optional<std::string> disk;  // text on disk before the save; nullopt: no note
    std::optional<std::string> base;  // nullopt: the save names no base
    int status;
    bool missing;                     // the 409 says the note is gone from disk
    std::optional<std::string> disk_after;
  } cases[] = {
      {"stale base", "n.md", "on disk", sha256_hex("what the editor had"), 409, false, "on disk"},
      {"matching base", "n.md", "on disk", sha256_hex("on disk"), 200, false, "mine"},
      {"new note: the empty text's hash creates it", "fresh.md", std::nullopt, sha256_hex(""), 200, false, "mine"},
      {"loaded note gone from disk", "other.md", std::nullopt, sha256_hex("x"), 409, true, std::nullopt},
      {"empty note on disk with a stale base is no vanished note", "e.md", "", sha256_hex("x"), 409, false, ""},
      {"empty base is no hash", "n.md", "on disk", "", 409, false, "on disk"},
      {"gone note without a base is written as before", "nobase.md", std::nullopt, std::nullopt, 200, false, "mine"},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.name);
    // Removing first makes the state on disk exactly what c.disk describes.
    fs::remove(s.vault() / c.path);
    if (c.disk) write_file(s.vault() / c.path, *c.disk);
    ordered_json req{{"path", c.path}, {"content", "mine"}};
    if (c.base) req["base"] = *c.base;
    auto res = save(req);
    ASSERT_TRUE(res);
    EXPECT_EQ(res->status, c.status);
    const auto body = json_of(res);
    if (c.status == 409 && c.missing) {
      EXPECT_EQ(body, (ordered_json{{"detail", "note is gone from disk"}, {"missing", true}, {"content", ""},
                                    {"base", sha256_hex("")}}));
    } else if (c.status == 409) {
      // A plain conflict returns the text on disk and its hash, so the client can merge and resave
      // with that hash as base.
      EXPECT_EQ(keys_of(body), (std::vector<std::string>{"detail", "content", "base"}));
      EXPECT_EQ(body["detail"], "note changed on disk");
      EXPECT_EQ(body["content"], c.disk.value_or(""));
      EXPECT_EQ(body["base"], sha256_hex(c.disk.value_or("")));
    } else {
      EXPECT_EQ(body, (ordered_json{{"path", c.path}, {"saved", true}}));
    }
    if (c.disk_after) {
      EXPECT_EQ(read_file(s.vault() / c.path), *c.disk_after);
    } else {
      EXPECT_FALSE(fs::exists(s.vault() / c.path));
    }
  }
  // A refused save is no edit.
  EXPECT_EQ(activity_today(s).find("other.md"), std::string::npos);
}

// Deleting a second time answers 200 with removed:false. A folder named like a note is refused
// with a detail and left in place.
TEST_F(NotesRoutes, DeleteNoteTwice) {
  write_file(s.vault() / "gone.md", "x");
  auto first = cli.Delete("/note?path=gone.md");
  ASSERT_TRUE(first);
  EXPECT_EQ(first->body, R"({"ok":true,"removed":true})");
  auto second = cli.Delete("/note?path=gone.md");
  ASSERT_TRUE(second);
  EXPECT_EQ(second->status, 200);
  EXPECT_EQ(second->body, R"({"ok":true,"removed":false})");
  EXPECT_FALSE(fs::exists(s.vault() / "gone.md"));
  EXPECT_NE(activity_today(s).find(" \u00b7 note deleted \u00b7 gone.md\n"), std::string::npos);
  fs::create_directories(s.vault() / "dir.md");
  EXPECT_EQ(cli.Delete("/note?path=dir.md")->body, R"({"detail":"'dir.md' is a folder, not a note"})");
  EXPECT_TRUE(fs::is_directory(s.vault() / "dir.md"));
}

// Leading and trailing spaces and slashes are trimmed, and a backslash counts as a separator, so
// "a/b\\" makes a/b. An existing folder is accepted again. A path that trims to nothing gives
// "path required", and an existing note at the path is refused without touching it.
TEST_F(NotesRoutes, CreateFolder) {
  struct Case {
    const char *name;
    std::string path;
    int status;
    ordered_json body;
    const char *made;  // folder that exists afterwards
  } cases[] = {
      {"cleaned", " /Projects/ ", 200, {{"ok", true}, {"path", "Projects"}}, "Projects"},
      {"nested", "a/b\\", 200, {{"ok", true}, {"path", "a/b"}}, "a/b"},
      {"existing folder", "Projects", 200, {{"ok", true}, {"path", "Projects"}}, "Projects"},
      {"only slashes", "//", 400, {{"detail", "path required"}}, nullptr},
      {"only spaces", "   ", 400, {{"detail", "path required"}}, nullptr},
      {"a note is in the way", "note.md", 400, {{"detail", "invalid folder path"}}, nullptr},
  };
  write_file(s.vault() / "note.md", "x");
  for (const auto &c : cases) {
    SCOPED_TRACE(c.name);
    auto res = cli.Post("/folder?path=" + q(c.path));
    ASSERT_TRUE(res);
    EXPECT_EQ(res->status, c.status);
    EXPECT_EQ(json_of(res), c.body);
    if (c.made) {
      EXPECT_TRUE(fs::is_directory(s.vault() / c.made));
    }
  }
  EXPECT_NE(activity_today(s).find(" \u00b7 folder created \u00b7 Projects\n"), std::string::npos);
  EXPECT_EQ(read_file(s.vault() / "note.md"), "x");
}

// The vault root, given as "." or "/", is refused, and only that the detail is a string is
// checked. Deleting a note's path as a folder reports removed:false and keeps the note. The second
// "Old" case shows a repeated delete answers 200.
TEST_F(NotesRoutes, DeleteFolder) {
  write_file(s.vault() / "Old/deep/n.md", "x");
  write_file(s.vault() / "keep.md", "k");
  struct Case {
    const char *name;
    std::string path;
    int status;
    ordered_json body;
  } cases[] = {
      {"empty path", "", 400, {{"detail", "bad path: empty vault path"}}},
      {"escape", "../x", 400, {{"detail", "bad path: path escapes the vault: '../x'"}}},
      {"the vault root", ".", 400, {}},
      {"the vault root by slash", "/", 400, {}},
      {"a folder with content", "Old", 200, {{"ok", true}, {"removed", true}}},
      {"already gone", "Old", 200, {{"ok", true}, {"removed", false}}},
      {"a note is no folder", "keep.md", 200, {{"ok", true}, {"removed", false}}},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.name);
    auto res = cli.Delete("/folder?path=" + q(c.path));
    ASSERT_TRUE(res);
    EXPECT_EQ(res->status, c.status);
    const auto body = json_of(res);
    if (c.body.empty()) {
      EXPECT_TRUE(body["detail"].is_string());
    } else {
      EXPECT_EQ(body, c.body);
    }
  }
  EXPECT_FALSE(fs::exists(s.vault() / "Old"));
  EXPECT_EQ(read_file(s.vault() / "keep.md"), "k");
  EXPECT_NE(activity_today(s).find(" \u00b7 folder deleted \u00b7 Old\n"), std::string::npos);
}

// Cases run in order and share the vault: a.md becomes b.md first. The new name is trimmed, so " a
// " renames Notes/a.md to itself, still answers 200 and is logged. A name holding a folder, an
// existing target or an empty name is refused, and "taken" never appears in the log.
TEST_F(NotesRoutes, RenameNote) {
  write_file(s.vault() / "a.md", "A");
  write_file(s.vault() / "Notes/a.md", "N");
  write_file(s.vault() / "Notes/taken.md", "T");
  struct Case {
    const char *name;
    const char *path;
    const char *new_name;
    int status;
    ordered_json body;
  } cases[] = {
      {"root note", "a.md", "b", 200, {{"path", "b.md"}, {"relinked_notes", 0}}},
      {"same name", "Notes/a.md", " a ", 200, {{"path", "Notes/a.md"}, {"relinked_notes", 0}}},
      {"slash in the name", "Notes/a.md", "x/y", 400, {{"detail", "rename failed: a name cannot hold a folder: 'x/y'"}}},
      {"target exists", "Notes/a.md", "taken", 400, {{"detail", "rename refused"}}},
      {"empty name", "Notes/a.md", "  ", 400, {{"detail", "empty name"}}},
      {"missing note", "Notes/none.md", "z", 404, {{"detail", "not found: Notes/none.md"}}},
      {"a folder", "Notes", "z", 400, {{"detail", "rename failed: 'Notes' is a folder, not a note"}}},
      {"escape", "../a.md", "z", 400, {{"detail", "rename failed: path escapes the vault: '../a.md'"}}},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.name);
    auto res = cli.Post("/note/rename", ordered_json{{"path", c.path}, {"new_name", c.new_name}}.dump(),
                        "application/json");
    ASSERT_TRUE(res);
    EXPECT_EQ(res->status, c.status);
    EXPECT_EQ(json_of(res), c.body);
  }
  EXPECT_EQ(read_file(s.vault() / "b.md"), "A");
  EXPECT_EQ(read_file(s.vault() / "Notes/a.md"), "N");
  EXPECT_EQ(read_file(s.vault() / "Notes/taken.md"), "T");
  const std::string log = activity_today(s);
  EXPECT_NE(log.find(" \u00b7 note renamed \u00b7 a.md \u2192 b.md\n"), std::string::npos);
  EXPECT_NE(log.find(" \u00b7 note renamed \u00b7 Notes/a.md \u2192 Notes/a.md\n"), std::string::npos);
  EXPECT_EQ(log.find("taken"), std::string::npos);
}

TEST_F(NotesRoutes, TodaysDaily) {
  const std::string root_daily = today() + ".md";
  // With no Dailies folder, the daily path is today's date at the vault root, and it does not
  // exist yet.
  EXPECT_EQ(json_of(cli.Get("/daily")), (ordered_json{{"path", root_daily}, {"exists", false}, {"merged_copies", ordered_json::array()}}));

  fs::create_directories(s.vault() / "Dailies");
  const std::string path = "Dailies/" + today() + ".md";
  // Once a Dailies folder exists, the daily is created there. The first creation reports
  // created:true, and its text is exactly a created line with date and time and an empty tags
  // line, followed by a blank line.
  auto created = json_of(cli.Post("/note/create-daily"));
  EXPECT_EQ(created, (ordered_json{{"path", path}, {"upgraded", false}, {"created", true}}));
  const std::string text = read_file(s.vault() / path);
  ossel::frame::pattern header(R"(^created : \d\d/\d\d/\d{4} \d{1,2}:\d\d[ap]m\ntags : \n\n$)");
  EXPECT_TRUE(header.full_match(text)) << text;
  EXPECT_EQ(json_of(cli.Get("/daily")), (ordered_json{{"path", path}, {"exists", true}, {"merged_copies", ordered_json::array()}}));

  // Creating again leaves the text as it was and omits the created key.
  EXPECT_EQ(json_of(cli.Post("/note/create-daily")), (ordered_json{{"path", path}, {"upgraded", false}}));
  EXPECT_EQ(read_file(s.vault() / path), text);

  // Header lines that are missing are put in front of the existing text, which is kept whole as
  // the suffix. Field names match regardless of case and spacing, as "Created:" and "TAGS : x"
  // show. Only lines before the first blank line count as the header.
  struct Case {
    const char *name;
    const char *before;
    const char *added;  // pattern of the lines put in front; nullptr when nothing is missing
  } cases[] = {
      {"no header", "- [ ] call", R"(created : [^\n]+\ntags : \n)"},
      {"tags missing", "Created: yesterday\n\nbody", R"(tags : \n)"},
      {"created missing", "tags :#a\n", R"(created : [^\n]+\n)"},
      {"fields after the first blank line do not count", "\ncreated : x\ntags : \n",
       R"(created : [^\n]+\ntags : \n)"},
      {"both present", "TAGS : x\ncreated :y\n", nullptr},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.name);
    write_file(s.vault() / path, c.before);
    const auto body = json_of(cli.Post("/note/create-daily"));
    const std::string after = read_file(s.vault() / path);
    EXPECT_EQ(body, (ordered_json{{"path", path}, {"upgraded", c.added != nullptr}}));
    const std::string before = c.before;
    ASSERT_GE(after.size(), before.size());
    EXPECT_EQ(after.substr(after.size() - before.size()), before);
    const std::string front = after.substr(0, after.size() - before.size());
    if (c.added) {
      EXPECT_TRUE(ossel::frame::pattern(c.added).full_match(front)) << front;
    } else {
      EXPECT_EQ(front, "");
    }
  }
  // No activity line for creating a daily.
  EXPECT_EQ(activity_today(s), "");

  // With a folder at the daily's path, creation fails with 500 rather than the 400 other routes
  // give for a folder.
  fs::remove(s.vault() / path);
  fs::create_directories(s.vault() / path);
  auto res = cli.Post("/note/create-daily");
  ASSERT_TRUE(res);
  EXPECT_EQ(res->status, 500);
  EXPECT_EQ(json_of(res), (ordered_json{{"detail", "create failed: '" + path + "' is a folder, not a note"}}));
}

// Many clients saving, appending (read, change, save with base) and reading one note at once:
// nothing torn, nothing lost, no 500, no temporary file left behind.
TEST_F(NotesRoutes, ConcurrentSavesAppendsAndReads) {
  // 4 appenders each add 12 lines to shared.md through base-checked saves. 3 savers each write a
  // 200000-character text to whole.md 15 times. 2 readers loop over both notes until the writers
  // are done.
  constexpr int kAppenders = 4, kAppends = 12, kSavers = 3, kSaves = 15;
  std::vector<std::string> whole_texts;
  for (int t = 0; t < kSavers; ++t) whole_texts.push_back(std::string(200000, static_cast<char>('a' + t)) + "\n");
  const std::set<std::string> allowed(whole_texts.begin(), whole_texts.end());

  std::atomic<bool> done{false};
  std::atomic<int> bad_status{0}, torn{0}, conflicts{0};
  std::mutex m;
  std::vector<std::string> problems;
  auto note_problem = [&](const std::string &p) {
    std::lock_guard<std::mutex> g(m);
    if (problems.size() < 10) problems.push_back(p);
  };
  const ossel::frame::pattern lines_only(R"(^(a[0-9]+-[0-9]+\n)*$)");

  std::vector<std::thread> threads;
  for (int t = 0; t < kAppenders; ++t) {
    threads.emplace_back([&, t] {
      auto c = s.client();
      std::string current;  // starts as the missing note, i.e. the empty text
      for (int k = 0; k < kAppends; ++k) {
        const std::string line = "a" + std::to_string(t) + "-" + std::to_string(k) + "\n";
        for (;;) {
          // Optimistic loop: send the known text plus the new line, with the known text's hash as
          // base. On 409, adopt the content the server returned and try again.
          auto res = c.Post("/note/save",
                            ordered_json{{"path", "shared.md"}, {"content", current + line}, {"base", sha256_hex(current)}}
                                .dump(),
                            "application/json");
          // Anything other than 200 or 409, or no reply, is counted and ends this appender, since
          // its idea of the text can no longer be trusted.
          if (!res || (res->status != 200 && res->status != 409)) {
            ++bad_status;
            note_problem("append: " + (res ? std::to_string(res->status) + " " + res->body : "no reply"));
            return;
          }
          if (res->status == 200) {
            current += line;
            break;
          }
          ++conflicts;
          const auto body = ordered_json::parse(res->body);
          current = body["content"];
          // The next attempt uses this content's hash as its base, so a 409 whose base does not
          // match its content would be a conflict the client could never resolve.
          if (body["base"] != sha256_hex(current)) note_problem("409 base does not match its content");
        }
      }
    });
  }
  for (int t = 0; t < kSavers; ++t) {
    threads.emplace_back([&, t] {
      auto c = s.client();
      for (int k = 0; k < kSaves; ++k) {
        auto res = c.Post("/note/save", ordered_json{{"path", "whole.md"}, {"content", whole_texts[t]}}.dump(),
                          "application/json");
        if (!res || res->status != 200) {
          ++bad_status;
          note_problem("save: " + (res ? std::to_string(res->status) : "no reply"));
        }
      }
    });
  }
  std::vector<std::thread> readers;
  for (int t = 0; t < 2; ++t) {
    readers.emplace_back([&] {
      auto c = s.client();
      while (!done) {
        for (const char *path : {"shared.md", "whole.md"}) {
          auto res = c.Get(std::string("/note?path=") + path);
          if (!res || (res->status != 200 && res->status != 404)) {
            ++bad_status;
            note_problem(std::string("read ") + path + ": " + (res ? std::to_string(res->status) : "no reply"));
            continue;
          }
          if (res->status != 200) continue;
          const std::string content = ordered_json::parse(res->body)["content"];
          // A read of whole.md must be one of the three full texts, never a mix. A read of
          // shared.md must consist only of complete appended lines.
          const bool ok = std::string(path) == "whole.md" ? allowed.count(content) > 0
                                                          : lines_only.full_match(content).has_value();
          if (!ok) {
            ++torn;
            note_problem(std::string("torn read of ") + path);
          }
        }
      }
    });
  }
  for (auto &th : threads) th.join();
  // done is set only after every writer has joined, so the readers keep reading through the whole
  // write phase.
  done = true;
  for (auto &th : readers) th.join();

  EXPECT_EQ(bad_status, 0);
  EXPECT_EQ(torn, 0);
  // note_problem keeps at most the first 10 problems, each reported as its own failure.
  for (const auto &p : problems) ADD_FAILURE() << p;
  const std::string shared = read_file(s.vault() / "shared.md");
  for (int t = 0; t < kAppenders; ++t)
    for (int k = 0; k < kAppends; ++k) {
      const std::string line = "a" + std::to_string(t) + "-" + std::to_string(k) + "\n";
      EXPECT_NE(shared.find(line), std::string::npos) << "lost " << line;
    }
  // Every line present plus a total size equal to the sum of all line lengths means no line was
  // lost or duplicated. For example, each appender adds 10 lines of 5 characters and 2 of 6, which
  // is 62, so the total is 4 × 62 = 248.
  EXPECT_EQ(shared.size(), [&] {
    std::size_t n = 0;
    for (int t = 0; t < kAppenders; ++t)
      for (int k = 0; k < kAppends; ++k) n += ("a" + std::to_string(t) + "-" + std::to_string(k) + "\n").size();
    return n;
  }());
  EXPECT_EQ(allowed.count(read_file(s.vault() / "whole.md")), 1u);
  // Covers both notes after all the concurrent replaces: no temporary file may remain anywhere in
  // the vault.
  EXPECT_TRUE(tmp_files(s.vault()).empty());
  // Each appender started from a stale text at least once, so the base rule was exercised.
  EXPECT_GT(conflicts, 0);
}

}  // namespace
