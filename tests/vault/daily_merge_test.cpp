// Daily notes written on two devices at once come back together: a union of lines, tasks once.
#include <gtest/gtest.h>

#include "server/vault/daily_merge.h"
#include "server/vault/logs.h"
#include "server/vault/trash.h"
#include "tests/vault/vault_fixture.h"

namespace vault = ossel::vault;

namespace {

// union_lines keeps my lines where they are and inserts each line only theirs has after the line
// it follows in theirs. A task whose text matches is kept once, and it is done if either side has
// it done. Lines are compared without trailing blanks, and each line keeps its own ending.
TEST(DailyUnion, KeepsEveryLineOfBothOnce) {
  struct Case {
    const char *name;
    const char *mine, *theirs, *merged;
  } cases[] = {
      {"both devices' tasks", "created : a\ntags : \n\n- [ ] laptop task\n",
       "created : b\ntags : \n\n- [ ] phone task\n",
       "created : a\ntags : \n\n- [ ] laptop task\n- [ ] phone task\n"},
      {"identical task lines once", "- [ ] milk\n- [ ] bread\n", "- [ ] milk\n- [ ] eggs\n",
       "- [ ] milk\n- [ ] bread\n- [ ] eggs\n"},
      {"a task done on either device stays done", "- [ ] milk\n- [x] bread\n", "- [x] milk\n- [ ] bread\n",
       "- [x] milk\n- [x] bread\n"},
      {"their line goes after the line it follows there", "# Morning\n- a\n\n# Evening\n- b\n",
       "# Morning\n- a\n\n# Evening\n- b\n- c\n", "# Morning\n- a\n\n# Evening\n- b\n- c\n"},
      {"under the same heading", "# Morning\n- a\n\n# Evening\n- b\n", "# Morning\n- a\n- new\n\n# Evening\n- b\n",
       "# Morning\n- a\n- new\n\n# Evening\n- b\n"},
      {"trailing blanks do not make a new line", "- [ ] milk\n", "- [ ] milk  \n", "- [ ] milk\n"},
      {"my text is empty", "", "- [ ] phone\n", "- [ ] phone\n"},
      {"no final newline stays so", "one", "one\ntwo", "one\ntwo"},
      {"CRLF lines stay whole", "- [ ] a\r\n", "- [ ] b\r\n", "- [ ] a\r\n- [ ] b\r\n"},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.name);
    // In the "no final newline" case, "one" gains "\ntwo" and the result still ends without a
    // newline.
    EXPECT_EQ(vault::union_lines(c.mine, c.theirs), c.merged);
  }
}

class DailyMerge : public ossel::test::vault_test {};

TEST_F(DailyMerge, CopiesOfTheDailyAreMergedTrashedAndLogged) {
  // Trash is switched on so merged copies move to tmp/trash, where list_trash can count them; it
  // is switched off again at the end.
  vault::enable_trash(tmp / "trash");
  note("Dailies/2026-05-24.md", "- [ ] laptop\n");
  note("Dailies/2026-05-24.sync-conflict-20260524-091500-PHONE12.md", "- [ ] phone\n");
  note("Dailies/2026-05-24 (conflicted copy).md", "- [ ] tablet\n");
  // A copy of another day's daily must stay: only copies of the requested note are merged.
  note("Dailies/2026-05-23.sync-conflict-20260524-091500-PHONE12.md", "- [ ] another day\n");
  const auto merged = vault::merge_daily_copies("Dailies/2026-05-24.md");
  // The paths come back in the order their lines were appended below: the "(conflicted copy)"
  // text, then the sync-conflict text. This is the same order conflict_copies gives.
  EXPECT_EQ(merged, (std::vector<std::string>{"Dailies/2026-05-24 (conflicted copy).md",
                                              "Dailies/2026-05-24.sync-conflict-20260524-091500-PHONE12.md"}));
  // Each copy's lines go after the laptop line: tablet, then phone.
  EXPECT_EQ(text_of("Dailies/2026-05-24.md"), "- [ ] laptop\n- [ ] tablet\n- [ ] phone\n");
  EXPECT_FALSE(has("Dailies/2026-05-24 (conflicted copy).md"));
  EXPECT_FALSE(has("Dailies/2026-05-24.sync-conflict-20260524-091500-PHONE12.md"));
  EXPECT_TRUE(has("Dailies/2026-05-23.sync-conflict-20260524-091500-PHONE12.md"));
  // Both merged copies are moved to the trash, not deleted outright.
  EXPECT_EQ(vault::list_trash().size(), 2u);
  // The merge is logged under the current local date, so the lookup uses local_now rather than the
  // daily's own date.
  EXPECT_NE(vault::load_activity_for_date(vault::iso_date(vault::local_now())).find("conflict copy merged"),
            std::string::npos);
  // Said once: nothing is left to merge.
  EXPECT_TRUE(vault::merge_daily_copies("Dailies/2026-05-24.md").empty());
  vault::disable_trash();
}

}  // namespace
