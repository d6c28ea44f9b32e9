#include "commands/edit_flow.h"
#include "commands/page_tree.h"
#include "db/database_pages.h"
#include "db/links.h"
#include "db/pages.h"
#include "templates/templates.h"
#include "util/random.h"
#include "util/time.h"
#include "util/unicode.h"

namespace quirlo {
namespace {

constexpr std::string_view kUntitled = "无标题";
constexpr std::string_view kDocIcon = "📄";
constexpr std::string_view kDatabaseIcon = "🗃️";
constexpr std::string_view kCustomPrefix = "custom:";

// The trimmed text, or nullopt when it is absent or blank.
std::optional<std::string> trimmed(const std::optional<std::string>& text) {
  if (!text) return std::nullopt;
  std::string_view value = trim_white_space(*text);
  if (value.empty()) return std::nullopt;
  return std::string(value);
}

// Where the new page's type, default title and icon come from.
struct PageDefaults {
  std::string page_type;
  std::string title;
  std::string icon;
};

PageDefaults defaults_without_template(const std::optional<std::string>& page_type) {
  if (page_type == "database")
    return {"database", std::string(kUntitled), std::string(kDatabaseIcon)};
  return {"doc", std::string(kUntitled), std::string(kDocIcon)};
}

PageDefaults builtin_defaults(std::string_view template_id) {
  const BuiltinTemplate* entry = find_builtin_template(template_id);
  if (!entry) return {"doc", std::string(kUntitled), std::string(kDocIcon)};
  return {std::string(entry->page_type), std::string(entry->title), std::string(entry->icon)};
}

Status insert_page_row(Connection& conn, const Page& page) {
  // Kept prepared: compiling the insert compiles every trigger on pages.
  CachedStatement stmt = TRY(conn.prepare_cached(
      "INSERT INTO pages (id, parent_id, title, icon, cover, page_type, is_favorite, is_trashed, "
      "sort_order, created_at, updated_at) VALUES (?1, ?2, ?3, ?4, ?5, ?6, 0, 0, ?7, ?8, ?8)"));
  stmt->bind(1, page.id)
      .bind(2, page.parent_id)
      .bind(3, page.title)
      .bind(4, page.icon)
      .bind(5, page.cover)
      .bind(6, page.page_type)
      .bind(7, page.sort_order)
      .bind(8, page.created_at);
  return stmt->run();
}

Result<EditResult> create_in_transaction(Connection& conn, const CreatePageInput& input) {
  Page page;
  page.id = new_uuid();
  page.created_at = now_rfc3339();
  // The parent is stored as given: a missing or trashed parent is not an error.
  page.parent_id = trimmed(input.parent_id);

  const std::string template_id = trimmed(input.template_id).value_or("");
  std::optional<CustomTemplate> custom;
  PageDefaults defaults;
  if (template_id.empty()) {
    defaults = defaults_without_template(input.page_type);
  } else if (template_id.starts_with(kCustomPrefix)) {
    custom = TRY(load_custom_template(conn, template_id.substr(kCustomPrefix.size())));
    defaults = {custom->page_type, custom->title, custom->icon};
  } else {
    defaults = builtin_defaults(template_id);
  }

  std::optional<std::string> title = trimmed(input.title);
  page.title = title && *title != kUntitled ? *title : defaults.title;
  page.icon = trimmed(input.icon).value_or(defaults.icon);
  page.cover = input.cover;
  page.page_type = defaults.page_type;
  page.sort_order = TRY(next_page_sort_order(conn, page.parent_id));
  TRY_STATUS(insert_page_row(conn, page));

  if (custom) {
    TRY_STATUS(insert_default_page_content(conn, page.id, custom->payload, page.created_at));
  } else if (!template_id.empty()) {
    TRY_STATUS(apply_builtin_template(conn, page.id, template_id, page.created_at));
  } else if (page.page_type == "database") {
    TRY(ensure_default_database(conn, page.id));
  } else {
    TRY_STATUS(insert_empty_paragraph(conn, page.id, page.created_at));
  }
  // An empty paragraph links nowhere and a new page has no links yet: only a template's content
  // has links to find. The rebuild would bring the search index's titles up to date first, which
  // the next search does anyway.
  if (page.page_type == "doc" && !template_id.empty())
    TRY_STATUS(rebuild_page_links(conn, page.id));

  Json answer = page_to_json(TRY(get_page(conn, page.id)));
  // The file waits like a save's: the answer need not wait on its flushes, the title typed next
  // goes into the same write, and any other mirror write or the stop writes it first.
  return EditResult{std::move(answer),
                    {.mirror_page = page.id, .mirror_soon = true, .index_page = page.id}};
}

}  // namespace

Result<CreatePageInput> read_create_page_input(const Json& value) {
  const Json object = TRY(record_object(
      value, "CreatePageInput", {"parentId", "title", "icon", "cover", "pageType", "templateId"}));
  CreatePageInput input;
  input.parent_id = TRY(optional_text(object, "parentId"));
  input.title = TRY(optional_line(object, "title", kMaxTitleChars, "标题"));
  input.icon = TRY(optional_line(object, "icon", kMaxIconChars, "图标"));
  input.cover = TRY(optional_text(object, "cover"));
  input.page_type = TRY(optional_text(object, "pageType"));
  input.template_id = TRY(optional_text(object, "templateId"));
  return input;
}

Result<Json> create_page(Database& db, WorkspaceHooks& hooks, const CreatePageInput& input) {
  return run_edit(db, hooks,
                  [&input](Connection& conn) { return create_in_transaction(conn, input); });
}

}  // namespace quirlo
