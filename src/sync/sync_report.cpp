/*
 * Turns a sync report into JSON text and reads it back. The reader is strict: it returns a report
 * only if the required fields are present with the right types, and otherwise nothing at all. The
 * key names are spelled out separately in the writer and the reader, so a renamed key must change
 * in both. The report's damaged_files are not written, so they do not survive the round trip.
 */
#include "sync/sync_engine.h"

namespace quirlo {

std::string serialize_sync_report(const SyncReport& report) {
  Json titles = Json::array();
  for (const std::string& title : report.conflict_titles) titles.push_back(title);
  Json doc = Json::object();
  doc["uploaded"] = report.uploaded;
  doc["downloaded"] = report.downloaded;
  doc["deletedLocal"] = report.deleted_local;
  doc["deletedRemote"] = report.deleted_remote;
  doc["conflicts"] = report.conflicts;
  doc["conflictTitles"] = std::move(titles);
  Json trashed = Json::array();
  for (const std::string& title : report.trashed_titles) trashed.push_back(title);
  doc["trashedTitles"] = std::move(trashed);
  doc["finishedAt"] = report.finished_at;
  doc["encrypted"] = report.encrypted;
  return to_json_text(doc);
}

std::optional<SyncReport> parse_sync_report(std::string_view text) {
  auto doc = parse_json(text);
  if (!doc.ok() || !doc->is_object()) return std::nullopt;
  SyncReport report;
  // Pairs each JSON key with the address of its field in `report`, so one loop can check and fill
  // them. A new counter needs a row here and a line in the writer.
  const std::pair<const char*, uint64_t*> counts[] = {{"uploaded", &report.uploaded},
                                                      {"downloaded", &report.downloaded},
                                                      {"deletedLocal", &report.deleted_local},
                                                      {"deletedRemote", &report.deleted_remote},
                                                      {"conflicts", &report.conflicts}};
  for (const auto& [key, target] : counts) {
    const Json* value = json_field(*doc, key);
    // One bad counter rejects the whole text: 3 is accepted, while -1, 1.5 and "3" are not.
    if (value == nullptr || !value->is_number_unsigned()) return std::nullopt;
    *target = value->get<uint64_t>();
  }
  const Json* titles = json_field(*doc, "conflictTitles");
  const Json* finished = json_field(*doc, "finishedAt");
  const Json* encrypted = json_field(*doc, "encrypted");
  // These pointers are dereferenced further down, so the null checks must come first.
  if (titles == nullptr || !titles->is_array() || finished == nullptr || !finished->is_string() ||
      encrypted == nullptr || !encrypted->is_boolean())
    return std::nullopt;
  for (const Json& title : *titles) {
    if (!title.is_string()) return std::nullopt;
    report.conflict_titles.push_back(title.get<std::string>());
  }
  // The one optional key: without it trashed_titles stays empty and the text still parses. If it
  // is present, it must be an array of strings.
  if (const Json* trashed = json_field(*doc, "trashedTitles")) {
    if (!trashed->is_array()) return std::nullopt;
    for (const Json& title : *trashed) {
      if (!title.is_string()) return std::nullopt;
      report.trashed_titles.push_back(title.get<std::string>());
    }
  }
  report.finished_at = finished->get<std::string>();
  report.encrypted = encrypted->get<bool>();
  return report;
}

}  // namespace quirlo
