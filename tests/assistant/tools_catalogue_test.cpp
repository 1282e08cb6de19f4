// The catalogue as the model receives it, and the table it is read from, against a file written by
// hand from the tool texts.
#include <gtest/gtest.h>

#include <filesystem>

#include "server/assistant/tools_table.h"
#include "tests/support/temp_dir.h"

using namespace ossel::assistant::tools;
using json = nlohmann::ordered_json;

namespace {

// Reads the hand-written reference from the source tree, which the build must name in
// OSSEL_SOURCE_DIR; parsing into ordered_json keeps each object's member order.
json golden() {
  const auto path = std::filesystem::path(OSSEL_SOURCE_DIR) / "tests" / "assistant" / "golden" / "tools.json";
  return json::parse(ossel::test::read_file(path));
}

// Compares the entries as pretty-printed text, so a moved key fails even when the values still
// compare equal; the size check stops the loop from indexing past the shorter list.
TEST(ToolCatalogue, MatchesTheGoldenFileExactly) {
  const json expected = golden();
  const json &actual = TOOLS();
  ASSERT_EQ(actual.size(), expected.size());
  for (std::size_t i = 0; i < expected.size(); ++i) {
    SCOPED_TRACE(expected[i]["function"]["name"].get<std::string>());
    // Member order matters too: compare the text.
    EXPECT_EQ(actual[i].dump(2), expected[i].dump(2));
  }
}

// Each row's name must equal its descriptor's function name, in golden order, so the catalogue is
// the table's descriptors read front to back.
TEST(ToolCatalogue, IsTheTableReadInOrder) {
  const json expected = golden();
  const auto &rows = tool_table();
  ASSERT_EQ(rows.size(), expected.size());
  for (std::size_t i = 0; i < rows.size(); ++i) {
    SCOPED_TRACE(rows[i].name);
    EXPECT_EQ(rows[i].name, expected[i]["function"]["name"]);
    EXPECT_EQ(rows[i].descriptor.dump(2), expected[i].dump(2));
  }
}

// Pins the total at 19 and set_reminder at index 15, so adding a tool before it breaks this test;
// keys are collected in iteration order, which fixes their order too.
TEST(ToolCatalogue, SetReminderCarriesTheReminderExtrasAndEditReminderComesLast) {
  const json &list = TOOLS();
  ASSERT_EQ(list.size(), 19u);
  EXPECT_EQ(list[15]["function"]["name"], "set_reminder");
  json names = json::array();
  for (const auto &p : list[15]["function"]["parameters"]["properties"].items()) names.push_back(p.key());
  EXPECT_EQ(names, json({"when", "text", "length", "remind", "daily"}));
  EXPECT_EQ(list[15]["function"]["parameters"]["required"], json({"when", "text"}));
  EXPECT_EQ(list.back()["function"]["name"], "edit_reminder");
}

}  // namespace
