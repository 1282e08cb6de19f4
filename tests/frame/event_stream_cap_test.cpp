// Past the cap on open event streams a new stream ends exactly the oldest one still open.
#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "server/frame/boundary.h"

namespace frame = ossel::frame;

namespace {

std::vector<std::size_t> ended(const std::vector<std::shared_ptr<frame::stream_ticket>> &tickets) {
  std::vector<std::size_t> out;
  for (std::size_t i = 0; i < tickets.size(); ++i)
    if (tickets[i] && tickets[i]->ended) out.push_back(i);
  return out;
}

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

}  // namespace
