/*
 * Tests with_privacy on note text and the /note/privacy route through a sidecar server. The pure
 * cases pin where the line goes: the first lowercase privacy line set to locked or sharable is
 * rewritten in place; failing that it goes into front matter as a YAML key above the closing
 * fence, or at the end of a leading header of "key : value" rows. A note with neither gets a new
 * header and blank line, in the note's own line-ending style. The route test sends refusals first
 * and checks the file is untouched, then writes twice.
 */
#include <gtest/gtest.h>

#include "server/vault/note_ops.h"
#include "tests/support/sidecar.h"

using ossel::vault::with_privacy;
using ossel::test::json_of;
using ossel::test::read_file;
using ossel::test::sidecar;
using ossel::test::write_file;

TEST(Privacy, LineIsReplacedOrInsertedIntoTheHeader) {
  // A line counts as a privacy line only if it is lowercase and its value is locked or sharable.
  // Key-like prose or a URL does not make a header, and with front matter a privacy line below it
  // is body text.
  struct Case {
    const char *name;
    const char *before;
    const char *value;
    const char *after;
  } cases[] = {
      {"after the header, before the blank line", "created : 05/24/2026 4:16pm\ntags : \n\nBody", "locked",
       "created : 05/24/2026 4:16pm\ntags : \nprivacy : locked\n\nBody"},
      {"existing line replaced alone", "created : 05/24/2026 4:16pm\ntags : \nprivacy : locked\n\nBody", "sharable",
       "created : 05/24/2026 4:16pm\ntags : \nprivacy : sharable\n\nBody"},
      {"first privacy line anywhere, spacing kept around it", "a\r\nprivacy:locked  \nb\nprivacy : locked\n", "sharable",
       "a\r\nprivacy : sharable\nb\nprivacy : locked\n"},
      {"no header: a new header and its blank line", "# Title\nbody", "locked", "privacy : locked\n\n# Title\nbody"},
      {"no header, CRLF", "a\r\nb", "locked", "privacy : locked\r\n\r\na\r\nb"},
      {"a URL and Key: value prose are body", "https://example.com/a\nNote: read this\n", "locked",
       "privacy : locked\n\nhttps://example.com/a\nNote: read this\n"},
      {"header with CRLF", "tags : #a\r\n\r\nx", "locked", "tags : #a\r\nprivacy : locked\r\n\r\nx"},
      {"header to the end with its final newline", "tags : #a\n", "locked", "tags : #a\nprivacy : locked\n"},
      {"empty note", "", "locked", "privacy : locked\n"},
      {"header to the end", "created : x\ntags : #a", "sharable", "created : x\ntags : #a\nprivacy : sharable"},
      {"rows running into text are body", "created : x\nsee:\nbody", "locked",
       "privacy : locked\n\ncreated : x\nsee:\nbody"},
      {"other values are not privacy lines", "privacy : private\n\nx", "locked", "privacy : private\nprivacy : locked\n\nx"},
      {"capitalised line is not replaced", "Privacy : locked\n\nx", "sharable", "Privacy : locked\nprivacy : sharable\n\nx"},
      {"front matter: added above its closing fence", "---\ntags:\n  - a\n---\n# T\n", "locked",
       "---\ntags:\n  - a\nprivacy: locked\n---\n# T\n"},
      {"front matter: its key replaced, CRLF kept", "---\r\nprivacy: \"locked\"\r\nx: 1\r\n---\r\nb", "sharable",
       "---\r\nprivacy: sharable\r\nx: 1\r\n---\r\nb"},
      {"front matter: a privacy line in the body is left alone", "---\na: 1\n---\nprivacy : locked\n", "sharable",
       "---\na: 1\nprivacy: sharable\n---\nprivacy : locked\n"},
      {"front matter: empty block", "---\n---\nbody", "locked", "---\nprivacy: locked\n---\nbody"},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(with_privacy(c.before, c.value), c.after);
  }
}

// Every refusal is sent before any write, so the file check after them proves that no refusal
// touched the note.
TEST(Privacy, RouteWritesTheNoteAndRefusesBadInput) {
  sidecar s;
  const std::string note = "created : 05/24/2026 4:16pm\ntags : \n\nBody\n";
  write_file(s.vault() / "Notes" / "a.md", note);
  auto cli = s.client();

  struct Case {
    const char *name;
    const char *query;
    int status;
    const char *detail;
  } refusals[] = {
      {"unknown value", "/note/privacy?path=Notes/a.md&value=private", 400, "value must be 'locked' or 'sharable'"},
      {"value with case", "/note/privacy?path=Notes/a.md&value=Locked", 400, "value must be 'locked' or 'sharable'"},
      {"missing note", "/note/privacy?path=Notes/b.md&value=locked", 404, "note not found: Notes/b.md"},
      {"folder", "/note/privacy?path=Notes&value=locked", 400, "'Notes' is a folder, not a note"},
  };
  for (const auto &c : refusals) {
    SCOPED_TRACE(c.name);
    auto res = cli.Post(c.query, "", "text/plain");
    ASSERT_TRUE(res) << httplib::to_string(res.error());
    EXPECT_EQ(res->status, c.status);
    EXPECT_EQ(json_of(res)["detail"], c.detail);
  }
  // A request with no value at all gets 422, unlike a bad value, which gets 400.
  EXPECT_EQ(cli.Post("/note/privacy?path=Notes/a.md", "", "text/plain")->status, 422);
  // A path that climbs out of the vault is refused with 400.
  EXPECT_EQ(cli.Post("/note/privacy?path=../outside.md&value=locked", "", "text/plain")->status, 400);
  EXPECT_EQ(read_file(s.vault() / "Notes" / "a.md"), note);

  auto locked = cli.Post("/note/privacy?path=Notes/a.md&value=locked", "", "text/plain");
  ASSERT_TRUE(locked);
  // The reply is exactly this JSON, with the path and the value that was stored.
  EXPECT_EQ(locked->body, R"({"path":"Notes/a.md","privacy":"locked"})");
  EXPECT_EQ(read_file(s.vault() / "Notes" / "a.md"), "created : 05/24/2026 4:16pm\ntags : \nprivacy : locked\n\nBody\n");
  // A second write rewrites the existing line instead of adding a second one.
  ASSERT_EQ(cli.Post("/note/privacy?path=Notes/a.md&value=sharable", "", "text/plain")->status, 200);
  EXPECT_EQ(read_file(s.vault() / "Notes" / "a.md"), "created : 05/24/2026 4:16pm\ntags : \nprivacy : sharable\n\nBody\n");
}
