/*
 * Exercises the media routes of a running sidecar over HTTP: listing and counting the attachments
 * folder, base64 upload with its naming and refusals, byte-range serving, lookup and delete, the
 * base64 file reader with its size limit, and starting the system opener. Each test starts its own
 * sidecar with a fresh vault and talks to it through s.client(). Files are written straight into
 * the vault or a temp folder, then checked through the routes and on disk. The base64 codec from
 * media_base64.h is also tested directly, against the same cases the upload route refuses.
 */
#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <thread>

#include "server/api/media_base64.h"
#include "server/frame/pattern.h"
#include "tests/support/sidecar.h"

namespace fs = std::filesystem;
using ossel::api::base64_decode;
using ossel::api::base64_encode;
using ossel::test::json_of;
using ossel::test::read_file;
using ossel::test::sidecar;
using ossel::test::sidecar_options;
using ossel::test::temp_dir;
using ossel::test::write_file;

namespace {

// Produces 263 bytes, each value 0–255 once plus the first seven again. Since 263 = 87 × 3 + 2,
// the encoded form ends in one '=' of padding.
std::string all_bytes() {
  std::string s;
  for (int i = 0; i < 256; ++i) s += static_cast<char>(i);
  return s + s.substr(0, 7);  // a length that needs padding
}

// Builds route?path= and percent-encodes every byte except ASCII letters, digits and / . - _ as
// %XY in uppercase hex. For example, a space becomes %20 and ';' becomes %3B, so names holding
// spaces or shell characters arrive unchanged.
std::string query(const char *route, const std::string &path) {
  std::string q = std::string(route) + "?path=";
  static const char *hex = "0123456789ABCDEF";
  for (unsigned char c : path) {
    if (std::isalnum(c) || c == '/' || c == '.' || c == '-' || c == '_') {
      q += static_cast<char>(c);
    } else {
      ((q += '%') += hex[c >> 4]) += hex[c & 15];
    }
  }
  return q;
}

// A sparse file of exactly `size` bytes: no disk space, no time.
void sparse_file(const fs::path &p, std::uint64_t size) {
  // An empty file grown with resize_file gets exactly the asked size without any bytes being
  // written by the test.
  write_file(p, "");
  fs::resize_file(p, size);
}

}  // namespace

// Only three of the six files are listed. The counts show a.png as the one image and b.MP4 as the
// one video, with the extension matched regardless of case. So the dot file and the nested
// sub/d.png are left out, and the third item is a file of neither kind.
TEST(MediaRoutes, ListsAndCountsTheAttachmentsFolder) {
  sidecar s;
  const auto dir = s.vault() / "System" / "Media";
  for (const char *f : {"a.png", "b.MP4", "c.txt", ".hidden.png", "Thumbs.db", "sub/d.png"}) write_file(dir / f, "x");
  auto cli = s.client();

  auto list = json_of(cli.Get("/media/list"));
  EXPECT_EQ(list["folder"], "System/Media");
  ASSERT_EQ(list["items"].size(), 3u);
  const auto &first = list["items"][0];
  std::vector<std::string> members;
  for (const auto &[k, v] : first.items()) members.push_back(k);
  // The member order of each item is part of what the route promises, so it is compared as a
  // sequence, not as a set.
  EXPECT_EQ(members, (std::vector<std::string>{"rel_path", "basename", "kind", "mtime", "size"}));
  EXPECT_TRUE(first["mtime"].is_number());
  // Each file holds the single byte "x", hence a size of 1.
  EXPECT_EQ(first["size"], 1);

  struct Case {
    const char *kind;
    std::size_t count;
  } filters[] = {{"images", 1}, {"videos", 1}, {"audio", 0}, {"pictures", 3}};
  for (const auto &c : filters) {
    SCOPED_TRACE(c.kind);
    EXPECT_EQ(json_of(cli.Get(std::string("/media/list?kind=") + c.kind))["items"].size(), c.count);
  }

  auto counts = cli.Get("/media/counts");
  ASSERT_TRUE(counts) << httplib::to_string(counts.error());
  // Compared as raw text, which pins key order and spacing. "all" is 3 while the three kinds add
  // up to 2, because the non-media item counts only in "all".
  EXPECT_EQ(counts->body, R"({"all":3,"images":1,"videos":1,"audio":0})");

  // The folder setting is read at every request.
  write_file(s.data_dir() / "state.json", R"({"attachments_folder": "Assets/Pictures"})");
  // No restart happens between writing state.json and this request, so the new folder must be
  // picked up per request. A folder that does not exist gives an empty list and is not created.
  list = json_of(cli.Get("/media/list"));
  EXPECT_EQ(list["folder"], "Assets/Pictures");
  EXPECT_TRUE(list["items"].empty());
  EXPECT_FALSE(fs::exists(s.vault() / "Assets"));
}

TEST(MediaRoutes, UploadRoundTripIsByteExact) {
  sidecar s;
  auto cli = s.client();
  const std::string bytes = all_bytes();
  std::string b64 = base64_encode(bytes);
  // Inserts a newline after every 76 characters; the step of 77 skips over the newline just added,
  // which mimics MIME-wrapped base64.
  for (std::size_t i = 76; i < b64.size(); i += 77) b64.insert(i, "\n");  // wrapped lines are skipped

  auto up = cli.Post("/media/upload", nlohmann::json{{"filename", " Holiday photo.JPG "}, {"data", b64}}.dump(),
                     "application/json");
  ASSERT_TRUE(up) << httplib::to_string(up.error());
  ASSERT_EQ(up->status, 200) << up->body;
  const std::string path = json_of(up)["path"];
  // Expected shape: the trimmed stem with its inner space turned into a hyphen, then a timestamp
  // (a four-digit year and five two-digit fields), then four hex digits, with the extension
  // lower-cased.
  const ossel::frame::pattern shape(R"(System/Media/Holiday-photo-\d{4}(-\d\d){5}-[0-9a-f]{4}\.jpg)");
  EXPECT_TRUE(shape.full_match(path)) << path;
  EXPECT_EQ(read_file(s.vault() / path), bytes);

  // The Content-Type of image/jpeg follows from the saved .jpg extension, and Content-Length must
  // equal all 263 bytes.
  auto file = cli.Get(query("/media/file", path));
  ASSERT_TRUE(file);
  EXPECT_EQ(file->status, 200);
  EXPECT_EQ(file->body, bytes);
  EXPECT_EQ(file->get_header_value("Content-Type"), "image/jpeg");
  EXPECT_EQ(file->get_header_value("Content-Length"), std::to_string(bytes.size()));
  EXPECT_EQ(file->get_header_value("Accept-Ranges"), "bytes");

  // /file/read-base64 takes an absolute filesystem path, not a vault path, and reports the file
  // name and MIME type next to the data.
  auto read = json_of(cli.Get(query("/file/read-base64", (s.vault() / path).string())));
  EXPECT_EQ(read["mime"], "image/jpeg");
  EXPECT_EQ(read["name"], fs::path(path).filename().string());
  EXPECT_EQ(base64_decode(read["data"].get<std::string>()), bytes);
}

// "QUJD" decodes to "ABC" (see the Base64 test). A missing or empty extension falls back to .png.
// ".env" is treated as all extension, so the stem becomes "screenshot". Slashes in stem or
// extension become hyphens. Characters outside the alphabet are skipped before decoding. Data with
// no bytes left after decoding, such as only padding, is refused as empty.
TEST(MediaRoutes, UploadNamesAndRefusals) {
  sidecar s;
  auto cli = s.client();
  struct Case {
    const char *name;
    nlohmann::json body;
    int status;
    const char *path_shape;  // pattern of the saved path on success
    const char *detail;      // refusal text otherwise
  } cases[] = {
      {"no extension", {{"filename", "clip"}, {"data", "QUJD"}}, 200, R"(System/Media/clip-[-0-9]{19}-[0-9a-f]{4}\.png)", ""},
      {"dot file", {{"filename", ".env"}, {"data", "QUJD"}}, 200, R"(System/Media/screenshot-[-0-9]{19}-[0-9a-f]{4}\.env)", ""},
      {"empty extension", {{"filename", "x."}, {"data", "QUJD"}}, 200, R"(System/Media/x-[-0-9]{19}-[0-9a-f]{4}\.png)", ""},
      {"separators in the extension", {{"filename", "a.png/../../../evil"}, {"data", "QUJD"}}, 200,
       R"(System/Media/a\.png-\.\.-\.\.-\.-[-0-9]{19}-[0-9a-f]{4}\.-evil)", ""},
      {"separators in the stem", {{"filename", "../../x.png"}, {"data", "QUJD"}}, 200,
       R"(System/Media/..-..-x-[-0-9]{19}-[0-9a-f]{4}\.png)", ""},
      {"junk characters skipped", {{"filename", "j.bin"}, {"data", "Q!U*J D\n"}}, 200, R"(System/Media/j-.*\.bin)", ""},
      {"wrong padding", {{"filename", "x"}, {"data", "QUJDRA"}}, 400, nullptr, "bad base64: Incorrect padding"},
      {"one character too many", {{"filename", "x"}, {"data", "QUJDR"}}, 400, nullptr,
       "bad base64: Invalid base64-encoded string: number of data characters (5) cannot be 1 more than a multiple of 4"},
      {"empty data", {{"filename", "x"}, {"data", ""}}, 400, nullptr, "empty data"},
      {"only padding", {{"filename", "x"}, {"data", "===="}}, 400, nullptr, "empty data"},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.name);
    auto res = cli.Post("/media/upload", c.body.dump(), "application/json");
    ASSERT_TRUE(res) << httplib::to_string(res.error());
    ASSERT_EQ(res->status, c.status) << res->body;
    const auto body = json_of(res);
    if (c.status != 200) {
      EXPECT_EQ(body["detail"], c.detail);
      continue;
    }
    const std::string path = body["path"];
    EXPECT_TRUE(ossel::frame::pattern(c.path_shape).full_match(path)) << path;
    EXPECT_TRUE(fs::is_regular_file(s.vault() / path));
    // Every accepted name, however many ".." parts it carries, must land directly in System/Media.
    EXPECT_EQ(fs::path(s.vault() / path).parent_path(), s.vault() / "System" / "Media");
  }
  // A body missing the data field fails validation with 422, not the 400 used for bad base64.
  auto missing = cli.Post("/media/upload", R"({"filename": "x"})", "application/json");
  ASSERT_TRUE(missing);
  EXPECT_EQ(missing->status, 422);
}

TEST(MediaRoutes, ServesByteRanges) {
  sidecar s;
  std::string bytes;
  for (int i = 0; i < 1000; ++i) bytes += static_cast<char>('a' + i % 26);
  write_file(s.vault() / "System" / "Media" / "clip.mp4", bytes);
  auto cli = s.client();
  struct Case {
    const char *name;
    const char *range;
    int status;
    const char *content_range;
    std::size_t from, length;  // expected slice of the file
  } cases[] = {
      {"middle", "bytes=100-199", 206, "bytes 100-199/1000", 100, 100},
      {"open end", "bytes=990-", 206, "bytes 990-999/1000", 990, 10},
      {"suffix", "bytes=-10", 206, "bytes 990-999/1000", 990, 10},
      {"end past the file", "bytes=900-5000", 206, "bytes 900-999/1000", 900, 100},
      {"start past the file", "bytes=1000-", 416, "bytes */1000", 0, 0},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.name);
    auto res = cli.Get("/media/file?path=System/Media/clip.mp4", {{"Range", c.range}});
    ASSERT_TRUE(res) << httplib::to_string(res.error());
    EXPECT_EQ(res->status, c.status);
    EXPECT_EQ(res->get_header_value("Content-Range"), c.content_range);
    if (c.status == 206) {
      EXPECT_EQ(res->body, bytes.substr(c.from, c.length));
      EXPECT_EQ(res->get_header_value("Content-Type"), "video/mp4");
    }
  }
  // The server keeps serving after a refused range.
  EXPECT_EQ(cli.Get("/media/file?path=System/Media/clip.mp4")->body, bytes);
}

// A path under Attachments/ resolves to the file in System/Media. secret.png lies in s.root(),
// outside the vault, so "../secret.png" must not reach it. A folder path is answered as not found,
// like a missing file.
TEST(MediaRoutes, FileLookupAndDelete) {
  sidecar s;
  write_file(s.vault() / "System" / "Media" / "x.png", "png");
  write_file(s.root() / "secret.png", "secret");
  auto cli = s.client();

  auto old = cli.Get("/media/file?path=Attachments/x.png");
  ASSERT_TRUE(old);
  EXPECT_EQ(old->status, 200);
  EXPECT_EQ(old->body, "png");

  for (const char *p : {"Attachments/y.png", "../secret.png", "System/Media"}) {
    SCOPED_TRACE(p);
    auto res = cli.Get(query("/media/file", p));
    ASSERT_TRUE(res);
    EXPECT_EQ(res->status, 404);
    EXPECT_EQ(json_of(res)["detail"], std::string("not found: ") + p);
  }

  auto first = cli.Delete("/media/file?path=Attachments/x.png");
  ASSERT_TRUE(first);
  EXPECT_EQ(first->body, R"({"ok":true,"removed":true})");
  EXPECT_FALSE(fs::exists(s.vault() / "System" / "Media" / "x.png"));
  EXPECT_EQ(cli.Delete("/media/file?path=Attachments/x.png")->body, R"({"ok":true,"removed":false})");
  EXPECT_EQ(cli.Delete("/media/file?path=../secret.png")->body, R"({"ok":true,"removed":false})");
  EXPECT_TRUE(fs::exists(s.root() / "secret.png"));
}

// 52'428'800 bytes is the largest size read: the file of that size is answered, and one byte more
// gives 413 before any reading. The path is sent with leading spaces and a trailing newline, which
// the route trims.
TEST(ReadBase64, LimitIsCheckedBeforeReading) {
  sidecar s;
  temp_dir files;
  sparse_file(files / "at-limit.bin", 52'428'800);
  sparse_file(files / "over-limit.bin", 52'428'801);
  fs::create_directories(files / "folder");
  auto cli = s.client();

  auto ok = cli.Get(query("/file/read-base64", "  " + (files / "at-limit.bin").string() + "\n"));
  ASSERT_TRUE(ok) << httplib::to_string(ok.error());
  ASSERT_EQ(ok->status, 200);
  // 50 MiB of zero bytes (two left over after the last full group) encode as "AAAA…AAA=";
  // the reply is too big to parse quickly here.
  const std::string head = R"({"name":"at-limit.bin","mime":"application/octet-stream","data":")";
  // 52428800 = 17476266 × 3 + 2. That gives 17476266 full groups of four characters, plus one
  // padded group of four for the last two bytes.
  const std::size_t encoded = 52'428'800u / 3 * 4 + 4;
  // The two extra characters are the closing quote and brace after the data.
  ASSERT_EQ(ok->body.size(), head.size() + encoded + 2);
  EXPECT_EQ(ok->body.substr(0, head.size()), head);
  EXPECT_EQ(ok->body.substr(ok->body.size() - 7), "AAAA=\"}");
  // After the head, the first character other than 'A' is the '=' three places from the end.
  EXPECT_EQ(ok->body.find_first_not_of('A', head.size()), ok->body.size() - 3);

  struct Case {
    const char *name;
    std::string path;
    int status;
    std::string detail;
  } cases[] = {
      {"one byte over", (files / "over-limit.bin").string(), 413, "too large: 52428801 bytes"},
      {"folder", (files / "folder").string(), 404, "not found: " + (files / "folder").string()},
      {"missing", (files / "nope.bin").string(), 404, "not found: " + (files / "nope.bin").string()},
      {"blank", "   ", 404, "not found: "},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.name);
    auto res = cli.Get(query("/file/read-base64", c.path));
    ASSERT_TRUE(res) << httplib::to_string(res.error());
    EXPECT_EQ(res->status, c.status);
    EXPECT_EQ(json_of(res)["detail"], c.detail);
  }
}

TEST(MediaOpen, StartsTheOpenerWithThePathAsOneArgument) {
  temp_dir bin;
  const auto out = bin / "opened.txt";
  write_file(bin / "xdg-open", "#!/bin/sh\nprintf '%s\\n' \"$#\" \"$1\" > " + out.string() + ".tmp && mv " +
                                   out.string() + ".tmp " + out.string() + "\n");
  fs::permissions(bin / "xdg-open", fs::perms::owner_all);
  sidecar_options o;
  o.env["PATH"] = bin.path().string() + ":/usr/bin:/bin";
  sidecar s(o);
  const std::string name = "a b;$(touch pwned).png";
  write_file(s.vault() / "System" / "Media" / name, "x");
  auto cli = s.client();

  auto res = cli.Post(query("/media/open", "Attachments/" + name), "", "text/plain");
  ASSERT_TRUE(res);
  EXPECT_EQ(res->body, R"({"ok":true})");
  // The opener may still be running when the reply arrives, so the test polls for up to 250 × 20
  // ms = 5 s.
  for (int i = 0; i < 250 && !fs::exists(out); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(20));
  EXPECT_EQ(read_file(out), "1\n" + (s.vault() / "System" / "Media" / name).string() + "\n");
  EXPECT_FALSE(fs::exists(s.vault() / "System" / "Media" / "pwned"));
  EXPECT_FALSE(fs::exists(s.app_root() / "pwned"));

  auto missing = cli.Post("/media/open?path=System/Media/none.png", "", "text/plain");
  ASSERT_TRUE(missing);
  EXPECT_EQ(missing->status, 404);
  EXPECT_EQ(json_of(missing)["detail"], "not found: System/Media/none.png");
}

// PATH names only an empty folder, so starting the opener fails, and the system error text comes
// back in a 500.
TEST(MediaOpen, MissingOpenerIsAClearFailure) {
  temp_dir empty;
  sidecar_options o;
  o.env["PATH"] = empty.path().string();
  sidecar s(o);
  write_file(s.vault() / "System" / "Media" / "x.png", "x");
  auto res = s.client().Post("/media/open?path=System/Media/x.png", "", "text/plain");
  ASSERT_TRUE(res);
  EXPECT_EQ(res->status, 500);
  EXPECT_EQ(json_of(res)["detail"], "open failed: No such file or directory");
}

// The decoder skips characters outside the alphabet, including the URL-safe '-' and '_'. It stops
// after the first complete padding and refuses input whose data characters do not end on a full
// group. Refusals throw std::invalid_argument, and empty input decodes to empty.
TEST(Base64, DecodesLikeTheStandardLenientDecoder) {
  struct Case {
    const char *name;
    const char *text;
    const char *decoded;  // nullptr: refused
  } cases[] = {
      {"plain", "QUJD", "ABC"},
      {"padding", "QUI=", "AB"},
      {"double padding", "QQ==", "A"},
      {"line breaks and junk", "Q U\nI=\r\n", "AB"},
      {"url-safe characters are skipped", "QQ-_==", "A"},
      {"data after complete padding ignored", "QQ==QUJD", "A"},
      {"missing padding", "QQ", nullptr},
      {"short padding", "QQ=", nullptr},
      {"lone character", "QUJDR", nullptr},
      {"empty", "", ""},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.name);
    if (c.decoded) {
      EXPECT_EQ(base64_decode(c.text), c.decoded);
    } else {
      EXPECT_THROW(base64_decode(c.text), std::invalid_argument);
    }
  }
  // Round-trips every byte value; "AB" encoding to "QUI=" mirrors the padding case above.
  const std::string bytes = all_bytes();
  EXPECT_EQ(base64_decode(base64_encode(bytes)), bytes);
  EXPECT_EQ(base64_encode("AB"), "QUI=");
}
