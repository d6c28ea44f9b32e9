// Opening and revealing stored attachments, and handing web and mail links to the desktop.
#include <string>

#include "attachments/attachments.h"
#include "util/files.h"
#include "util/paths.h"
#include "util/unicode.h"

namespace quirlo {
namespace {

namespace fs = std::filesystem;

constexpr const char* kOnlyWebAndMailLinks = "只能打开 http / https / mailto 链接";

bool is_forbidden_url_character(char32_t c) {
  return c <= 0x1F || (c >= 0x7F && c <= 0x9F) || is_white_space(c) || c == U'"';
}

// The trimmed address when it is a web or mail link that no handler can read as more than one
// argument.
Result<std::string> checked_external_url(std::string_view url) {
  std::string trimmed(trim_white_space(url));
  std::string lower = ascii_lower(trimmed);
  bool allowed_scheme =
      lower.starts_with("https://") || lower.starts_with("http://") || lower.starts_with("mailto:");
  if (!allowed_scheme) return AppError::plain(kOnlyWebAndMailLinks);
  for (char32_t c : to_code_points(trimmed)) {
    if (is_forbidden_url_character(c)) return AppError::plain(kOnlyWebAndMailLinks);
  }
  return trimmed;
}

// The path a relPath names inside the assets folder, whether or not a file is there.
Result<fs::path> asset_path(Database& db, std::string_view rel_path) {
  std::optional<fs::path> assets = TRY(database_assets_dir(db));
  if (!assets) return AppError::validation("还没有设置数据目录");
  std::string text(rel_path);
  for (char& c : text) {
    if (c == '\\') c = '/';
  }
  if (text.starts_with('/') || has_nul_byte(text)) return AppError::validation("附件路径无效");
  size_t start = 0;
  while (start <= text.size()) {
    size_t slash = text.find('/', start);
    size_t end = slash == std::string::npos ? text.size() : slash;
    if (std::string_view(text).substr(start, end - start) == "..") {
      return AppError::validation("附件路径无效");
    }
    start = end + 1;
  }
  return text.empty() ? *assets : *assets / text;
}

}  // namespace

Result<fs::path> resolve_asset_rel_path(Database& db, std::string_view rel_path) {
  fs::path path = TRY(asset_path(db, rel_path));
  if (!path_exists(path)) return AppError::validation("附件文件不存在，可能已被移动或删除");
  return path;
}

void register_attachment_opening_commands(Dispatcher& dispatcher, DesktopOpener& opener) {
  (void)dispatcher.handle("open_attachment", [&opener](CommandCall& call) -> Result<Json> {
    std::string rel_path = TRY(call.args().text("relPath"));
    fs::path path = TRY(resolve_asset_rel_path(call.state<Database>(), rel_path));
    Status opened = opener.open_path(path);
    if (!opened.ok()) return AppError::validation("无法打开文件：" + opened.error().message());
    return Json(nullptr);
  });
  (void)dispatcher.handle("reveal_attachment", [&opener](CommandCall& call) -> Result<Json> {
    std::string rel_path = TRY(call.args().text("relPath"));
    fs::path path = TRY(resolve_asset_rel_path(call.state<Database>(), rel_path));
    TRY_STATUS(reveal_in_file_manager(opener, path.native()));
    return Json(nullptr);
  });
  // Sync carries pages only, so a file block may name an attachment that another device holds.
  (void)dispatcher.handle("attachment_exists", [](CommandCall& call) -> Result<Json> {
    std::string rel_path = TRY(call.args().text("relPath"));
    return Json(path_exists(TRY(asset_path(call.state<Database>(), rel_path))));
  });
  (void)dispatcher.handle("open_external_url", [&opener](CommandCall& call) -> Result<Json> {
    std::string url = TRY(call.args().text("url"));
    std::string checked = TRY(checked_external_url(url));
    Status opened = opener.open_url(checked);
    if (!opened.ok()) return AppError::plain(opened.error().message());
    return Json(nullptr);
  });
}

}  // namespace quirlo
