// Every writer against golden files made from the fixture documents. QUIRLO_UPDATE_GOLDEN=1
// writes the golden files anew (then review the difference).
#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <regex>

#include "export/export.h"
#include "export/export_test_support.h"

namespace quirlo {
namespace {

using testing::read_zip;
using testing::zip_entry;

// Identifiers and times change with every export.
std::string normalised(std::string text) {
  // A UUID is 32 hexadecimal digits and 4 hyphens, 36 characters in all.
  text = std::regex_replace(text, std::regex("urn:uuid:[0-9a-f-]{36}"), "urn:uuid:UUID");
  text = std::regex_replace(text, std::regex("\\d{4}-\\d\\d-\\d\\dT\\d\\d:\\d\\d:\\d\\dZ"), "TIME");
  // Replaces whatever stands in the element, so its date format is not tested.
  return std::regex_replace(text, std::regex("<dateCreated>[^<]*</dateCreated>"),
                            "<dateCreated>DATE</dateCreated>");
}

void expect_golden(const std::string& name, const std::string& actual) {
  const std::string path = testing::export_testdata() + "/golden/" + name;
  // In this mode nothing is compared, so the test passes whatever the writer made.
  if (std::getenv("QUIRLO_UPDATE_GOLDEN") != nullptr) {
    std::ofstream(path, std::ios::binary) << actual;
    return;
  }
  EXPECT_EQ(actual, testing::read_fixture("golden/" + name)) << "golden file " << name;
}

// The parameter names the fixture, titles the document and begins the golden file's name.
class ExportGoldenTest : public ::testing::TestWithParam<std::string> {
 protected:
  void SetUp() override { testing::enter_export_testdata(); }
  std::string markdown() const { return testing::read_fixture(GetParam() + ".md"); }
};

TEST_P(ExportGoldenTest, Html) {
  // Compared without normalising, so a time or a random identifier in the page would fail every
  // run.
  expect_golden(GetParam() + ".html", markdown_to_html_document(GetParam(), markdown()));
}

TEST_P(ExportGoldenTest, Docx) {
  auto entries = read_zip(markdown_to_docx(GetParam(), markdown()).value());
  std::string names;
  for (const auto& entry : entries) {
    // Order and compression are part of the golden text, so moving an entry or changing its method
    // shows as a difference.
    names += entry.name + (entry.stored ? " stored" : " deflated") + "\n";
    EXPECT_TRUE(entry.dated_1980) << entry.name;
  }
  // The main text, its relationships and the core properties are compared in full; other parts
  // appear by name alone. The properties carry times and are normalised.
  expect_golden(GetParam() + ".docx.txt",
                names + "\n" + zip_entry(entries, "word/document.xml").bytes + "\n\n" +
                    zip_entry(entries, "word/_rels/document.xml.rels").bytes + "\n\n" +
                    normalised(zip_entry(entries, "docProps/core.xml").bytes) + "\n");
}

TEST_P(ExportGoldenTest, Epub) {
  auto entries = read_zip(markdown_to_epub(GetParam(), markdown()).value());
  std::string names;
  for (const auto& entry : entries) {
    names += entry.name + (entry.stored ? " stored" : " deflated") + "\n";
    EXPECT_TRUE(entry.dated_1980) << entry.name;
  }
  // Guards front() below, which needs at least one entry.
  ASSERT_FALSE(entries.empty());
  EXPECT_EQ(entries.front().name, "mimetype");
  // The container file and the style sheet are listed but their content is not compared, so a
  // change to either passes here.
  expect_golden(GetParam() + ".epub.txt",
                names + "\n" + normalised(zip_entry(entries, "OEBPS/content.opf").bytes) + "\n" +
                    zip_entry(entries, "OEBPS/nav.xhtml").bytes + "\n" +
                    zip_entry(entries, "OEBPS/chapter.xhtml").bytes);
}

TEST_P(ExportGoldenTest, Opml) {
  expect_golden(GetParam() + ".opml", normalised(markdown_to_opml(GetParam(), markdown())));
}

TEST_P(ExportGoldenTest, Latex) {
  LatexExport latex = markdown_to_latex(GetParam(), markdown(), "out_images");
  // Holds a path and a byte count per image, so an image changed without a change of size is not
  // noticed.
  std::string images;
  for (const LatexImage& image : latex.images)
    images += image.relative_path + " " + std::to_string(image.bytes.size()) + "\n";
  expect_golden(GetParam() + ".tex", latex.text);
  expect_golden(GetParam() + ".tex-images.txt", images);
}

INSTANTIATE_TEST_SUITE_P(Fixtures, ExportGoldenTest, ::testing::ValuesIn(testing::kExportDocuments),
                         [](const auto& info) {
                           std::string name = info.param;
                           // Removes the hyphens that GoogleTest does not accept in names.
                           std::erase(name, '-');
                           return name;
                         });

}  // namespace
}  // namespace quirlo
