// Sources made on several threads arrive in order, as one thread making them alone gives them,
// with at most the window made ahead of the writer.
#include <gtest/gtest.h>

#include <atomic>

#include "kb/prepared.h"

namespace quirlo {
namespace {

// Everything a written source is made of, as text.
std::vector<std::string> describe_prepared(const KbPreparedSource& source) {
  std::vector<std::string> out{source.record.source_id + "|" + source.record.title + "|" +
                               source.title_tokens};
  EXPECT_EQ(source.events.size(), source.rows.size());
  for (size_t i = 0; i < source.events.size() && i < source.rows.size(); ++i) {
    const KbEventRows& rows = source.rows[i];
    out.push_back(source.events[i].event_id + "|" + rows.heading_tokens + "|" + rows.body_tokens);
    for (const KbEntityMention& m : rows.mentions) {
      out.push_back(m.norm_name + "|" + m.display_name + "|" + m.signal + "|" +
                    std::to_string(m.weight));
    }
  }
  return out;
}

// Sources of different lengths, so threads finish them out of order.
KbPreparedSource make_source(size_t at) {
  KbSourceRecord record{.source_id = "file:" + std::to_string(at),
                        .title = "Note " + std::to_string(at % 7)};
  std::string text = "# Garden " + std::to_string(at) + "\n";
  for (size_t line = 0; line < 1 + (at * 37) % 23; ++line) {
    text +=
        "River budget #travel [[Atlas]] `kb_sync` 知识管理 line " + std::to_string(line) + "\n\n";
  }
  std::vector<KbEvent> events =
      kb_events_from_markdown(record.source_id, record.title, text, "2026-01-01T00:00:00+00:00");
  return kb_prepare_source(std::move(record), std::move(events));
}

TEST(KbPreparedQueue, GivesSourcesInOrderAsMadeAloneWithinItsWindow) {
  constexpr size_t kCount = 400;
  for (const size_t ahead : {size_t{1}, size_t{8}, size_t{256}}) {
    std::atomic<size_t> taken{0};
    KbPreparedQueue queue(
        kCount,
        [&](size_t at) {
          // take() counts a source before it returns it, and `taken` just after.
          EXPECT_LT(at, taken.load() + 1 + ahead) << "made beyond the window";
          return make_source(at);
        },
        ahead);
    for (size_t at = 0; at < kCount; ++at) {
      KbPreparedSource source = queue.take();
      ++taken;
      ASSERT_EQ(describe_prepared(source), describe_prepared(make_source(at)))
          << "source " << at << ", window " << ahead;
      ASSERT_FALSE(source.events.empty());
      // Freed on the threads that make sources.
      queue.give_back(std::move(source));
    }
  }
}

TEST(KbPreparedQueue, AQueueLeftEarlyStopsWithinItsWindow) {
  std::atomic<size_t> made{0};
  {
    KbPreparedQueue queue(
        100000,
        [&](size_t at) {
          ++made;
          return make_source(at);
        },
        4);
    for (int i = 0; i < 3; ++i) queue.take();
  }
  EXPECT_LE(made.load(), 3u + 4u);
  EXPECT_GE(made.load(), 3u);
}

}  // namespace
}  // namespace quirlo
