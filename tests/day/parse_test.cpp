/*
 * Table-driven checks of the day module's text parsers and formatters: trailing times in free
 * text, whole clock strings, durations, remind-offset choices, ISO local times, reminder status
 * phrases and 12-hour clock text. Each test walks an array of cases under SCOPED_TRACE, so a
 * failure names its row. A sentinel in the row (nullptr, -1 or 0) marks input the parser must
 * refuse.
 */
#include <gtest/gtest.h>

#include "server/day/clock.h"
#include "server/day/parse.h"
#include "server/day/timeline.h"

namespace day = ossel::day;
using day::local_dt;

namespace {
// An unparsable string is reported as a failure but still yields a default local_dt, so the
// surrounding test keeps running.
local_dt at(const char *iso) {
  auto t = day::parse_iso_local(iso);
  EXPECT_TRUE(t) << iso;
  return t.value_or(local_dt{});
}
}  // namespace

// The rows show how a trailing time is read. Bare 2, 5 and 6 move to the afternoon (14, 17, 18),
// while 8, 11, 12 and 0 stay as written. An "a" or "am" suffix keeps the morning, "p" adds 12, and
// 13 with "pm" stays 13. In "call 911" the body keeps "9" and 11 is the hour. An empty body, hour
// 25 or minute 60 yields nothing.
TEST(TimeAtEnd, SplitsBodyAndTime) {
  struct Case {
    const char *name;
    const char *text;
    const char *body;  // nullptr: (none, none)
    int hour, minute;
  } cases[] = {
      {"bare hour is afternoon", "call mom at 5", "call mom", 17, 0},
      {"at sign with minutes", "gym @ 6:30", "gym", 18, 30},
      {"hyphen lead-in, noon", "lunch - 12", "lunch", 12, 0},
      {"comma lead-in", "review, 8", "review", 8, 0},
      {"morning suffix", "standup at 9am", "standup", 9, 0},
      {"midnight", "x at 12am", "x", 0, 0},
      {"single letter p, any case", "dinner AT 7:15 P", "dinner", 19, 15},
      {"a keeps early hour in the morning", "run at 6a", "run", 6, 0},
      {"24-hour clock", "deploy at 23:59", "deploy", 23, 59},
      {"zero stays midnight", "backup 0", "backup", 0, 0},
      {"trailing white space", "call mom at 5   ", "call mom", 17, 0},
      {"no word boundary needed", "abc2", "abc", 14, 0},
      {"digits are split leftmost", "call 911", "call 9", 11, 0},
      {"body keeps accents", "café avec Zoë at 8", "café avec Zoë", 8, 0},
      {"no time", "buy milk", nullptr, 0, 0},
      {"empty body", "at 5", nullptr, 0, 0},
      {"hour too large", "thing at 25", nullptr, 0, 0},
      {"minutes too large", "thing at 9:60", nullptr, 0, 0},
      {"pm on 13 stays 13", "thing at 13pm", "thing", 13, 0},
      {"empty text", "", nullptr, 0, 0},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.name);
    auto r = day::parse_time_at_end(c.text);
    if (!c.body) {
      // The streamed message is evaluated only when the expectation fails, so r->body is reached
      // only when r holds a value.
      EXPECT_FALSE(r) << r->body;
      continue;
    }
    ASSERT_TRUE(r);
    EXPECT_EQ(r->body, c.body);
    EXPECT_EQ(r->time, (day::clock_hm{c.hour, c.minute}));
  }
}

// Unlike parse_time_at_end, the whole string must be a clock apart from surrounding space. A bare
// "5" stays 5 with no afternoon shift, "12a" maps to 0, minutes need two digits, and any extra
// word refuses the string.
TEST(ClockString, ReadsWholeTextOnly) {
  struct Case {
    const char *name;
    const char *text;
    int hour;  // -1: none
    int minute;
  } cases[] = {
      {"hour as written", "5", 5, 0},
      {"pm", "5pm", 17, 0},
      {"24-hour", "17:30", 17, 30},
      {"12a is midnight", "12a", 0, 0},
      {"12pm stays noon", "12 PM", 12, 0},
      {"surrounding space", "  3:30pm ", 15, 30},
      {"hour too large", "25", -1, 0},
      {"minutes too large", "9:75", -1, 0},
      {"one-digit minutes", "9:5", -1, 0},
      {"words around", "at 5", -1, 0},
      {"empty", "   ", -1, 0},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.name);
    auto r = day::parse_clock_string(c.text);
    if (c.hour < 0) {
      EXPECT_FALSE(r);
      continue;
    }
    ASSERT_TRUE(r);
    EXPECT_EQ(*r, (day::clock_hm{c.hour, c.minute}));
  }
}

// Only whole positive counts parse. A bare number is minutes, "3h" gives 180, and upper case is
// accepted, as "2 HRS" shows. Fractions, zero, "None", unknown units, a sign and a count too large
// to hold all yield nothing.
TEST(DurationMinutes, UnitsAndRefusals) {
  struct Case {
    const char *name;
    const char *text;
    long long minutes;  // 0: none
  } cases[] = {
      {"minutes", "30 min", 30},     {"one hour", "1 hour", 60},   {"hours", "2 hours", 120},
      {"bare number", "90", 90},     {"h unit", "3h", 180},        {"hrs", "2 HRS", 120},
      {"m unit", "45m", 45},         {"padded", "  15 minutes ", 15},
      {"fraction", "1.5 hours", 0},  {"zero", "0", 0},             {"none", "None", 0},
      {"empty", "", 0},              {"unknown unit", "2 days", 0}, {"negative", "-5", 0},
      {"absurdly long", "99999999999999999999999 min", 0},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.name);
    auto r = day::parse_duration_minutes(c.text);
    if (c.minutes == 0) {
      // As above, *r is read only on failure, which is when a value exists.
      EXPECT_FALSE(r) << *r;
      continue;
    }
    ASSERT_TRUE(r);
    EXPECT_EQ(*r, c.minutes);
  }
}

// Only the exact listed phrases map to offsets. "2 hours before" and the upper-case "15 MIN
// BEFORE" fall back to 0, the same as "at time".
TEST(RemindOffsets, KnownChoicesElseZero) {
  struct Case {
    const char *choice;
    int minutes;
  } cases[] = {{"at time", 0},        {"5 min before", 5},   {"15 min before", 15}, {"30 min before", 30},
               {"1 hour before", 60}, {"2 hours before", 0}, {"15 MIN BEFORE", 0}};
  for (const auto &c : cases) {
    SCOPED_TRACE(c.choice);
    EXPECT_EQ(day::remind_offset_minutes(c.choice), c.minutes);
  }
}

// A date alone means midnight, an hour alone means minute 0, and seconds and fractions are cut to
// the minute; a space works like 'T'. Impossible days, hour 24, zone offsets, a trailing Z and
// day-first dates are refused.
TEST(IsoLocal, AcceptsLocalFormsOnly) {
  struct Case {
    const char *text;
    const char *minute_form;  // nullptr: not parsable
  } cases[] = {
      {"2026-05-24", "2026-05-24T00:00"},
      {"2026-05-24T08:45", "2026-05-24T08:45"},
      {"2026-05-24 08:45:59.999", "2026-05-24T08:45"},
      {"2026-05-24T08", "2026-05-24T08:00"},
      {"2026-02-30", nullptr},
      {"2026-05-24T24:00", nullptr},
      {"2026-05-24T08:45+02:00", nullptr},
      {"2026-05-24T08:45Z", nullptr},
      {"24/05/2026", nullptr},
      {"", nullptr},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.text);
    auto t = day::parse_iso_local(c.text);
    if (!c.minute_form) {
      EXPECT_FALSE(t);
      continue;
    }
    ASSERT_TRUE(t);
    EXPECT_EQ(day::fmt_minute(*t), c.minute_form);
  }
}

// Under a day ahead, the phrase is "in Xh Ym (clock)". 11:00:59 minus 10:00:00 is 1h 0m 59s, shown
// as "in 1h 0m" because the seconds are cut. Exactly a day ahead switches to weekday and clock,
// and a past fire time shows "in 0m".
TEST(StatusText, PhraseFromFireTimeMinusNow) {
  const auto now = at("2026-05-24T10:00:00");  // a Sunday
  struct Case {
    const char *name;
    const char *fire;
    const char *status;
  } cases[] = {
      {"hours and minutes", "2026-05-24T17:00", "reminder set \u2014 call mom \u00b7 in 7h 0m (5:00 PM)"},
      {"minutes only", "2026-05-24T10:45", "reminder set \u2014 call mom \u00b7 in 45m (10:45 AM)"},
      {"seconds cut toward zero", "2026-05-24T11:00:59", "reminder set \u2014 call mom \u00b7 in 1h 0m (11:00 AM)"},
      {"just under a day", "2026-05-25T09:59", "reminder set \u2014 call mom \u00b7 in 23h 59m (9:59 AM)"},
      {"a day or more: weekday", "2026-05-25T10:00", "reminder set \u2014 call mom \u00b7 Mon 10:00 AM"},
      {"past: zero", "2026-05-24T09:00", "reminder set \u2014 call mom \u00b7 in 0m (9:00 AM)"},
      {"midnight clock", "2026-05-25T00:05", "reminder set \u2014 call mom \u00b7 in 14h 5m (12:05 AM)"},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(day::reminder_status(at(c.fire), "call mom", now), c.status);
  }
}

// Hours print without a leading zero, and hour 0 prints as 12 AM.
TEST(ClockText, TwelveHourWithoutLeadingZero) {
  struct Case {
    const char *t;
    const char *clock;
  } cases[] = {{"2026-05-24T09:05", "9:05 AM"},
               {"2026-05-24T12:30", "12:30 PM"},
               {"2026-05-24T00:05", "12:05 AM"},
               {"2026-05-24T23:59", "11:59 PM"}};
  for (const auto &c : cases) {
    SCOPED_TRACE(c.t);
    EXPECT_EQ(day::fmt_clock(at(c.t)), c.clock);
  }
}
