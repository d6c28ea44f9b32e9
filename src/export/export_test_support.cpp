/*
 * Gives tests the raw bytes of fixture files and unpacks a zip held in memory into plain structs.
 * read_zip copies names and contents out of the archive, so its result outlives the input bytes,
 * and zip_entry then picks one entry by name. Archive problems are recorded as GoogleTest failures
 * rather than thrown, so a caller still gets a value and runs on.
 */
#include "export/export_test_support.h"

#include <gtest/gtest.h>
#include <unistd.h>
#include <zip.h>

#include <ctime>
#include <fstream>
#include <sstream>

namespace quirlo::testing {

std::string export_testdata() { return QUIRLO_EXPORT_TESTDATA; }

void enter_export_testdata() { ASSERT_EQ(::chdir(QUIRLO_EXPORT_TESTDATA), 0); }

std::string read_fixture(const std::string& relative) {
  std::ifstream in(export_testdata() + "/" + relative, std::ios::binary);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

std::vector<ZipEntry> read_zip(const std::string& bytes) {
  std::vector<ZipEntry> entries;
  zip_error_t error;
  zip_error_init(&error);
  // The 0 leaves the buffer with the caller: libzip reads straight from bytes, which must stay
  // alive until the archive is discarded.
  zip_source_t* source = zip_source_buffer_create(bytes.data(), bytes.size(), 0, &error);
  zip_t* archive =
      source ? zip_open_from_source(source, ZIP_RDONLY | ZIP_CHECKCONS, &error) : nullptr;
  zip_error_fini(&error);
  if (archive == nullptr) {
    // The archive takes over the source only when the open succeeds, so after a failed open it
    // still has to be freed here.
    if (source) zip_source_free(source);
    ADD_FAILURE() << "not a zip archive";
    return entries;
  }
  for (zip_int64_t i = 0; i < zip_get_num_entries(archive, 0); ++i) {
    zip_stat_t stat;
    zip_stat_index(archive, static_cast<zip_uint64_t>(i), 0, &stat);
    ZipEntry entry;
    entry.name = stat.name;
    entry.stored = stat.comp_method == ZIP_CM_STORE;
    zip_file_t* file = zip_fopen_index(archive, static_cast<zip_uint64_t>(i), 0);
    entry.bytes.resize(stat.size);
    if (file == nullptr ||
        zip_fread(file, entry.bytes.data(), stat.size) != static_cast<zip_int64_t>(stat.size))
      ADD_FAILURE() << "unreadable entry " << entry.name;
    if (file) zip_fclose(file);
    // Zip dates carry no zone and libzip converts them as local time, so localtime_r gives back
    // the stored fields; tm_year 80 means 1980 and tm_mon 0 January.
    std::tm local{};
    localtime_r(&stat.mtime, &local);
    entry.dated_1980 = local.tm_year == 80 && local.tm_mon == 0 && local.tm_mday == 1 &&
                       local.tm_hour == 0 && local.tm_min == 0 && local.tm_sec == 0;
    entries.push_back(std::move(entry));
  }
  zip_discard(archive);
  return entries;
}

const ZipEntry& zip_entry(const std::vector<ZipEntry>& entries, const std::string& name) {
  for (const ZipEntry& entry : entries) {
    if (entry.name == name) return entry;
  }
  // Static, so the reference stays valid after the return.
  static const ZipEntry missing;
  ADD_FAILURE() << "no entry " << name;
  return missing;
}

}  // namespace quirlo::testing
