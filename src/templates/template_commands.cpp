// List, save, rename, delete and import custom templates. Each command holds the workspace lock
// for its whole run.
#include "templates/template_commands.h"

#include "db/database.h"
#include "templates/templates.h"
#include "util/json_text.h"
#include "util/random.h"
#include "util/time.h"
#include "util/unicode.h"

namespace quirlo {
namespace {

// Null and absent mean the same: keep (or take) the fallback.
struct TemplateMeta {
  std::optional<std::string> title;
  std::optional<std::string> icon;
  std::optional<std::string> description;
};

// The names as they go into the row. naming_over, naming_for_new and the import apply cleaning and
// fallbacks while filling it, so the statements bind these values without further checks.
struct TemplateNaming {
  std::string title;
  std::string icon;
  std::string description;
};

// The order of the keys given to record_object is also the order of the array form: [null, null, "
// again "] sets only the description. Title and icon are refused here when they break their
// limits, while the description is read without one and is cut later by
// clean_template_description.
Result<TemplateMeta> read_template_meta(const Json& value) {
  const Json object =
      TRY(record_object(value, "TemplateMetaInput", {"title", "icon", "description"}));
  TemplateMeta meta;
  meta.title = TRY(optional_line(object, "title", kMaxTitleChars, "标题"));
  meta.icon = TRY(optional_line(object, "icon", kMaxIconChars, "图标"));
  meta.description = TRY(optional_text(object, "description"));
  return meta;
}

// The first item that does not read ends the whole list with its error. This runs while the
// arguments are decoded, before the lock is taken or a transaction is open.
Result<std::vector<CustomTemplate>> read_import_items(const Json& value) {
  if (!value.is_array()) return invalid_type(value, "a sequence");
  std::vector<CustomTemplate> items;
  items.reserve(value.size());
  for (const Json& item : value) items.push_back(TRY(read_custom_template_item(item)));
  return items;
}

// The stored names stay where the meta gives nothing usable; they are not cleaned again.
TemplateNaming naming_over(const CustomTemplate& stored, const TemplateMeta& meta) {
  // A blank title or icon cleans to nothing and keeps the stored one, but a description that is
  // present replaces the stored one even when blank. So {"title":" ","description":""} leaves the
  // title alone and clears the description.
  return {clean_template_text(meta.title).value_or(stored.title),
          clean_template_text(meta.icon).value_or(stored.icon),
          meta.description ? clean_template_description(*meta.description) : stored.description};
}

TemplateNaming naming_for_new(const Page& page, const TemplateMeta& meta) {
  std::optional<std::string> title = clean_template_text(meta.title);
  // Trimming only decides whether the page title is blank; the title itself is taken whole. A page
  // called "  Plan  " gives a template called "  Plan  ", whereas the same text in the meta
  // becomes "Plan".
  if (!title) title = trim_white_space(page.title).empty() ? "我的模板" : page.title;
  return {*title, clean_template_text(meta.icon).value_or(page.icon),
          meta.description ? clean_template_description(*meta.description) : ""};
}

Status insert_template(Connection& conn, const std::string& id, const TemplateNaming& naming,
                       std::string_view page_type, const std::string& payload_json,
                       const std::string& now) {
  Statement stmt = TRY(conn.prepare(
      "INSERT INTO custom_templates (id, title, icon, description, page_type, payload_json, "
      "created_at, updated_at) VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?7)"));
  // ?7 appears twice in the statement, so one bound time fills both created_at and updated_at, and
  // a new template starts with the two equal.
  stmt.bind(1, id)
      .bind(2, naming.title)
      .bind(3, naming.icon)
      .bind(4, naming.description)
      .bind(5, page_type)
      .bind(6, payload_json)
      .bind(7, now);
  return stmt.run();
}

// Written as JSON text: most stored payloads go into the answer as they are.
Result<Json> list_custom_templates(Connection& conn) {
  std::string text = "[";
  for (const StoredTemplate& stored : TRY(list_stored_templates(conn))) {
    // The text holds more than the opening bracket once an item has been added, so the comma goes
    // before each item but the first, and an empty table gives "[]".
    if (text.size() > 1) text += ',';
    // The payload goes through template_payload_answer_text, so one that cannot be read is listed
    // as empty instead of failing the whole list.
    text +=
        custom_template_json_text(stored.meta, template_payload_answer_text(stored.payload_json));
  }
  text += ']';
  return json_text_value(text);
}

// Answers from what it wrote rather than reading the template back.
Result<Json> save_page_as_template(Connection& conn, std::string_view page_id,
                                   const TemplateMeta& meta,
                                   const std::optional<std::string>& replace_id) {
  // An unknown page ends the command here, before anything is written.
  const Page page = TRY(get_page(conn, page_id));
  const std::string payload =
      serialize_template_payload(TRY(template_payload_from_page(conn, page)));
  // Taken once, so that the times in the answer are the very ones stored in the row.
  const std::string now = now_rfc3339();
  CustomTemplate saved;
  saved.page_type = page.page_type;
  saved.updated_at = now;
  TemplateNaming naming;
  // An empty replaceId counts as none and makes a new template.
  if (replace_id && !replace_id->empty()) {
    // Only the names, id and creation time of the old template are needed; its payload is about to
    // be overwritten.
    const CustomTemplate stored = TRY(find_stored_template(conn, *replace_id)).meta;
    naming = naming_over(stored, meta);
    Statement stmt = TRY(conn.prepare(
        "UPDATE custom_templates SET title = ?1, icon = ?2, description = ?3, page_type = ?4, "
        "payload_json = ?5, updated_at = ?6 WHERE id = ?7"));
    stmt.bind(1, naming.title)
        .bind(2, naming.icon)
        .bind(3, naming.description)
        .bind(4, page.page_type)
        .bind(5, payload)
        .bind(6, now)
        .bind(7, *replace_id);
    TRY_STATUS(stmt.run());
    // The UPDATE leaves id and created_at as they were, so the answer must take them from the
    // stored template to match the row.
    saved.id = stored.id;
    saved.created_at = stored.created_at;
  } else {
    saved.id = new_uuid();
    saved.created_at = now;
    naming = naming_for_new(page, meta);
    TRY_STATUS(insert_template(conn, saved.id, naming, page.page_type, payload, now));
  }
  saved.title = std::move(naming.title);
  saved.icon = std::move(naming.icon);
  saved.description = std::move(naming.description);
  // The payload is the writer's own text, which the answer carries as it is.
  return json_text_value(custom_template_json_text(saved, payload));
}

// Changes names and updated_at only; payload and page type stay. The first lookup supplies the
// fallbacks and refuses an unknown id, which the UPDATE alone would not do, since matching no row
// is no error in SQLite. The second lookup answers what the row now holds.
Result<Json> update_custom_template(Connection& conn, std::string_view id,
                                    const TemplateMeta& meta) {
  const TemplateNaming naming = naming_over(TRY(find_custom_template(conn, id)), meta);
  Statement stmt = TRY(conn.prepare(
      "UPDATE custom_templates SET title = ?1, icon = ?2, description = ?3, updated_at = ?4 "
      "WHERE id = ?5"));
  stmt.bind(1, naming.title)
      .bind(2, naming.icon)
      .bind(3, naming.description)
      .bind(4, now_rfc3339())
      .bind(5, id);
  TRY_STATUS(stmt.run());
  return serialize_custom_template(TRY(find_custom_template(conn, id)));
}

// One transaction: a batch that fails part-way stores nothing, so retrying it never leaves
// duplicates behind.
Result<Json> import_custom_templates(Connection& conn, const std::vector<CustomTemplate>& items) {
  // The whole batch shares one time, so its templates cannot be told apart by created_at or
  // updated_at.
  const std::string now = now_rfc3339();
  Transaction transaction = TRY(Transaction::begin(conn));
  for (const CustomTemplate& item : items) {
    const TemplateNaming naming{clean_template_text(item.title).value_or("导入的模板"),
                                clean_template_text(item.icon).value_or("📄"),
                                clean_template_description(item.description)};
    // Each item gets a new id and the batch's time, whatever it carried itself. The page type must
    // be exactly "database"; anything else, "DATABASE" included, is stored as "doc".
    TRY_STATUS(insert_template(conn, new_uuid(), naming,
                               item.page_type == "database" ? "database" : "doc",
                               serialize_template_payload(item.payload), now));
  }
  // Reached only when every insert succeeded. An earlier return through TRY skips the commit,
  // which is what undoes the rows already inserted.
  TRY_STATUS(transaction.commit());
  return Json(static_cast<int64_t>(items.size()));
}

}  // namespace

// The handlers decode their arguments before they lock the database, so a malformed call is
// answered without waiting for the lock. The guard is a local of the handler and lives until the
// answer has been built.
void register_template_commands(Dispatcher& dispatcher) {
  (void)dispatcher.handle("list_custom_templates", [](CommandCall& call) -> Result<Json> {
    DbGuard guard = TRY(lock_db(call.state<Database>()));
    return list_custom_templates(guard->conn);
  });
  (void)dispatcher.handle("save_page_as_template", [](CommandCall& call) -> Result<Json> {
    const std::string page_id = TRY(call.args().text("pageId"));
    // No meta at all behaves like one with every member absent: the new template is named after
    // the page, or the replaced one keeps its names.
    const TemplateMeta meta =
        TRY(call.args().optional_decode("meta", read_template_meta)).value_or(TemplateMeta{});
    const std::optional<std::string> replace_id = TRY(call.args().optional_text("replaceId"));
    DbGuard guard = TRY(lock_db(call.state<Database>()));
    return save_page_as_template(guard->conn, page_id, meta, replace_id);
  });
  (void)dispatcher.handle("update_custom_template", [](CommandCall& call) -> Result<Json> {
    const std::string id = TRY(call.args().text("id"));
    // Unlike the save, no default takes the place of the meta here.
    const TemplateMeta meta = TRY(call.args().decode("meta", read_template_meta));
    DbGuard guard = TRY(lock_db(call.state<Database>()));
    return update_custom_template(guard->conn, id, meta);
  });
  (void)dispatcher.handle("delete_custom_template", [](CommandCall& call) -> Result<Json> {
    const std::string id = TRY(call.args().text("id"));
    DbGuard guard = TRY(lock_db(call.state<Database>()));
    Statement stmt = TRY(guard->conn.prepare("DELETE FROM custom_templates WHERE id = ?1"));
    stmt.bind(1, id);
    // The number of deleted rows is not looked at, so deleting an id that is already gone also
    // answers null.
    TRY_STATUS(stmt.run());
    return Json(nullptr);
  });
  (void)dispatcher.handle("import_custom_templates", [](CommandCall& call) -> Result<Json> {
    const std::vector<CustomTemplate> items = TRY(call.args().decode("items", read_import_items));
    DbGuard guard = TRY(lock_db(call.state<Database>()));
    return import_custom_templates(guard->conn, items);
  });
}

}  // namespace quirlo
