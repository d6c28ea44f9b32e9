/*
 * Checks the spreadsheet guard in both directions with one table of cells and their written forms.
 */
#include "util/spreadsheet_cells.h"

#include <gtest/gtest.h>

namespace quirlo {
namespace {

TEST(SpreadsheetCells, GuardIsTakenOffExactly) {
  // In "'-12" a plain number follows the apostrophe, so none is added, and reading must not take
  // the cell's own one off.
  const std::pair<std::string, std::string> cases[] = {
      {"=1+1", "'=1+1"},
      {"+86 138 0000 0000", "'+86 138 0000 0000"},
      {"-item", "'-item"},
      {"@home", "'@home"},
      {"\tx", "'\tx"},
      {"\rx", "'\rx"},
      {"-12", "-12"},
      {"+3.5", "+3.5"},
      {"1e-3", "1e-3"},
      {"plain", "plain"},
      {"", ""},
      // The cell's own apostrophes are kept apart from the guard.
      {"'=x", "''=x"},
      {"''@x", "'''@x"},
      {"'text", "'text"},
      {"'-12", "'-12"},
      {"'", "'"},
  };
  // Both directions run on each pair, so a change to only one of the two functions shows up here.
  for (const auto& [cell, written] : cases) {
    EXPECT_EQ(guard_spreadsheet_cell(cell), written) << cell;
    EXPECT_EQ(unguard_spreadsheet_cell(written), cell) << written;
  }
}

}  // namespace
}  // namespace quirlo
