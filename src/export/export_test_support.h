// Fixture documents and zip reading for the writer tests.
#pragma once

#include <string>
#include <utility>
#include <vector>

namespace quirlo::testing {

// The folder of the export fixtures; relative image paths in them resolve against it, so the
// tests run from there.
std::string export_testdata();
void enter_export_testdata();
std::string read_fixture(const std::string& relative);

// The fixture documents: every construct the writers know, hostile text, blocks right after
// list items as a page's Markdown has them, and headings, controls and an image that packages
// and TeX take only in a form of their own.
inline const std::vector<std::string> kExportDocuments = {"every-construct", "hostile",
                                                          "after-lists", "quoted-heading"};

struct ZipEntry {
  std::string name;
  std::string bytes;
  bool stored = false;
  bool dated_1980 = false;  // 1980-01-01 00:00, the earliest zip date
};
std::vector<ZipEntry> read_zip(const std::string& bytes);
const ZipEntry& zip_entry(const std::vector<ZipEntry>& entries, const std::string& name);

}  // namespace quirlo::testing
