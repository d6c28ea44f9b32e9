/*
 * Checks the ranking functions against SQLite's own bm25, run on the same table, so no expected
 * score is written down. The fixture fills an in-memory table from a seeded generator, and both
 * sides of a comparison read those rows. Statements that order by score run through one helper,
 * which returns rowids and scores in result order. The tests use the functions without registering
 * them first, so they rely on the opened connection already having them.
 */
#include "db/bm25_best.h"

#include <gtest/gtest.h>

#include <limits>
#include <random>
#include <string>
#include <utility>
#include <vector>

#include "db/sqlite.h"

namespace quirlo {
namespace {

// Rows of words of a few shared prefixes, of varied lengths, with many exact repeats (equal
// scores), in two indexed columns beside an unindexed one.
class Bm25Best : public ::testing::Test {
 protected:
  void SetUp() override {
    conn_ = Connection::open_memory().value();
    ASSERT_TRUE(conn_
                    .exec("CREATE VIRTUAL TABLE t USING fts5(id UNINDEXED, head, body, "
                          "tokenize = 'unicode61')")
                    .ok());
    const std::vector<std::string> words = {"pear",   "peach", "plum",  "project", "prop",
                                            "garden", "gate",  "river", "rivet",   "quarter",
                                            "quiet",  "a",     "笔记",  "笔"};
    std::mt19937 rng(5);
    // 13 is the last index of `words`: a longer list needs a higher bound for its new words to be
    // drawn, and a shorter one a lower bound to stay within the vector.
    auto pick = [&] { return words[std::uniform_int_distribution<size_t>(0, 13)(rng)]; };
    auto text = [&](int most) {
      std::string out;
      const int n = std::uniform_int_distribution<int>(1, most)(rng);
      for (int i = 0; i < n; ++i) out += (i ? " " : "") + pick();
      return out;
    };
    ASSERT_TRUE(conn_.exec("BEGIN").ok());
    Statement insert = conn_.prepare("INSERT INTO t (id, head, body) VALUES (?1, ?2, ?3)").value();
    for (int i = 0; i < 3000; ++i) {
      insert.reset();
      // Rows 0, 5, 10 and so on up to 2995 are identical, 600 in all. They tie under whatever
      // query matches them, so a cut that dropped a row equal to the n-th best would change the
      // result.
      const bool repeat = i % 5 == 0;
      insert.bind(1, "row-" + std::to_string(i))
          .bind(2, repeat ? std::string("pear plum") : text(3))
          .bind(3, repeat ? std::string("garden") : text(40));
      ASSERT_TRUE(insert.run().ok());
    }
    ASSERT_TRUE(conn_.exec("COMMIT").ok());
  }

  // `sql` must take the match as ?1, the limit as ?2 and the offset as ?3, and give the rowid
  // first and the score second.
  std::vector<std::pair<int64_t, double>> rows(const std::string& sql, const std::string& match,
                                               int64_t limit, int64_t offset) {
    Statement stmt = conn_.prepare(sql).value();
    stmt.bind(1, match).bind(2, limit).bind(3, offset);
    std::vector<std::pair<int64_t, double>> out;
    while (stmt.step().value()) out.emplace_back(stmt.integer(0).value(), stmt.real(1).value());
    return out;
  }

  Connection conn_;
};

TEST_F(Bm25Best, SameRowsOrderAndScoresAsBm25) {
  struct Case {
    const char* match;
    const char* weights;  // after the table (bm25) or after n (bm25_best)
  };
  // Weights go by column, the unindexed id included: in ", 0.0, 5.0, 1.0" the 5.0 is for head and
  // the 1.0 for body. The string starts with a comma because it is pasted straight after the
  // preceding argument.
  const Case cases[] = {{"\"p\"*", ""},
                        {"\"pe\"*", ""},
                        {"\"garden\"*", ""},
                        {"\"pear\"* \"garden\"*", ""},
                        {"\"q\"* OR \"r\"*", ""},
                        {"\"笔\"*", ""},
                        {"\"a\"*", ""},
                        {"\"p\"*", ", 0.0, 5.0, 1.0"},
                        {"\"pr\"* \"g\"*", ", 0.0, 1.0, 3.0"},
                        {"\"nothing\"*", ""}};
  // Limit and offset. The n passed is their sum: {7, 300} asks for the best 307 and reads the
  // 301st to the 307th, which a heap of only 7 could have cut to infinity.
  const std::pair<int64_t, int64_t> windows[] = {{20, 0}, {1, 0}, {64, 0}, {64, 64}, {7, 300}};
  for (const Case& c : cases) {
    const std::string weights = c.weights;
    const std::string plain = "SELECT rowid, bm25(t" + weights +
                              ") AS s FROM t WHERE t MATCH ?1 ORDER BY s LIMIT ?2 OFFSET ?3";
    const std::string best = "SELECT rowid, bm25_best(t, ?2 + ?3" + weights +
                             ") AS s FROM t WHERE t MATCH ?1 ORDER BY s LIMIT ?2 OFFSET ?3";
    for (const auto& [limit, offset] : windows) {
      const auto expected = rows(plain, c.match, limit, offset);
      const auto got = rows(best, c.match, limit, offset);
      // Stops the test on a mismatch, since the loop below indexes both lists by the size of one.
      ASSERT_EQ(got.size(), expected.size()) << c.match << c.weights << " " << limit;
      for (size_t i = 0; i < got.size(); ++i) {
        EXPECT_EQ(got[i].first, expected[i].first) << c.match << c.weights << " at " << i;
        // Bit for bit: the callers read the scores.
        EXPECT_EQ(got[i].second, expected[i].second) << c.match << c.weights << " at " << i;
      }
    }
  }
}

// Rows past the best n are passed over; asked for no cut (n of 0), every row has its score.
TEST_F(Bm25Best, RowsPastTheBestNAreLast) {
  Statement stmt = conn_
                       .prepare(
                           "SELECT bm25_best(t, ?1), bm25(t) FROM t "
                           "WHERE t MATCH '\"p\"*'")
                       .value();
  for (const int64_t n : {10, 0}) {
    // n is read only when a query's state is made, at its first row, so each n needs a run of its
    // own.
    stmt.reset();
    stmt.bind(1, n);
    int64_t passed = 0, same = 0, matches = 0;
    while (stmt.step().value()) {
      ++matches;
      const double best = stmt.real(0).value();
      if (best == std::numeric_limits<double>::infinity()) ++passed;
      if (best == stmt.real(1).value()) ++same;
    }
    if (n > 0) {
      // Not exactly `matches - 10`: rows come unsorted, and one scored while it was among the best
      // so far keeps its score even when later rows push it out of the heap.
      EXPECT_GT(passed, matches / 2);
      EXPECT_EQ(passed + same, matches);
    } else {
      EXPECT_EQ(same, matches);
    }
  }
}

// One pass, scaled at the end: the rows and order of bm25 itself, equal scores in rowid order.
TEST_F(Bm25Best, OnePhraseGivesTheRowsOfBm25) {
  for (const char* match : {"\"p\"*", "\"pe\"*", "\"garden\"*", "\"笔\"*", "\"a\"*",
                            "\"nothing\"*"}) {
    // 5000 exceeds the 3000 rows, so the heap never fills, nothing is cut and every match comes
    // back.
    for (const int64_t n : {1, 20, 64, 307, 5000}) {
      std::vector<int64_t> expected;
      for (const auto& [rowid, score] :
           rows("SELECT rowid, bm25(t) AS s FROM t WHERE t MATCH ?1 ORDER BY s LIMIT ?2 OFFSET ?3",
                match, n, 0)) {
        expected.push_back(rowid);
      }
      auto got = best_rowids_of_one_phrase(conn_, "t", match, static_cast<size_t>(n));
      // A phrase without matches must still give a list, an empty one: nullopt is kept for a
      // connection without the function.
      ASSERT_TRUE(got.ok() && got->has_value()) << match;
      EXPECT_EQ(**got, expected) << match << " " << n;
    }
  }
  // Two phrases are refused, not ranked wrongly.
  EXPECT_FALSE(best_rowids_of_one_phrase(conn_, "t", "\"p\"* \"g\"*", 20).ok());
}

TEST_F(Bm25Best, RegistersOnEveryConnection) {
  EXPECT_TRUE(register_bm25_best(conn_.raw()));
  // Preparing succeeds without n, as the argument count is checked only when the function runs on
  // a matching row. The repeated rows all hold "pear", so the first step reaches that check.
  Statement missing = conn_.prepare("SELECT bm25_best(t) FROM t WHERE t MATCH 'pear'").value();
  EXPECT_FALSE(missing.step().ok());
}

}  // namespace
}  // namespace quirlo
