// Page images the interface painted, saved as numbered PNG files beside the chosen one.
#include <filesystem>
#include <vector>

#include "commands/export_files.h"
#include "util/base64.h"
#include "util/files.h"
#include "util/unicode.h"

namespace quirlo {
namespace {

namespace fs = std::filesystem;

// Decodes all parts or none: the first bad one ends the call with a validation error.
Result<std::vector<std::string>> decode_parts(const std::vector<std::string>& parts) {
  std::vector<std::string> images;
  for (const std::string& part : parts) {
    std::string_view payload = part;
    // Drops a data URL's prefix up to the first comma, so "data:image/png;base64,AAAA" leaves
    // "AAAA"; a part without a comma is taken whole.
    if (size_t comma = payload.find(','); comma != std::string_view::npos)
      payload.remove_prefix(comma + 1);
    Result<std::string> bytes = decode_base64(trim_white_space(payload), Padding::required);
    if (!bytes.ok()) return AppError::validation("图片数据无效：" + bytes.error().message());
    images.push_back(std::move(*bytes));
  }
  return images;
}

// The first image at the chosen path, image n beside it as "<stem>-<n>.png".
fs::path image_path(const fs::path& chosen, size_t index) {
  if (index == 0) return chosen;
  // For "out/Plan.png", index 1 gives "out/Plan-2.png" and index 2 gives "out/Plan-3.png".
  // Numbering starts at 2 because the chosen file counts as the first.
  std::string stem = chosen.stem().string();
  if (stem.empty()) stem = "export";
  return chosen.parent_path() / (stem + "-" + std::to_string(index + 1) + ".png");
}

}  // namespace

void register_page_image_command(Dispatcher& dispatcher, const SaveDialog& save_dialog) {
  (void)dispatcher.handle("save_export_images", [save_dialog](CommandCall& call) -> Result<Json> {
    std::string file_name = TRY(call.args().text("filename"));
    std::vector<std::string> parts = TRY(call.args().text_list("parts"));
    // Decoded before the dialog opens, so unreadable data is reported without asking for a path or
    // writing a file.
    std::vector<std::string> images = TRY(decode_parts(parts));
    if (images.empty()) return AppError::plain("没有可保存的图片");
    std::optional<std::string> chosen =
        TRY(save_dialog({"导出为图片", "PNG 图片", "png", file_name, "Untitled.png"}));
    // A dismissed dialog is not an error; the answer is null.
    if (!chosen) return Json(nullptr);
    for (size_t i = 0; i < images.size(); ++i) {
      TRY_STATUS(write_export_file(image_path(*chosen, i), images[i], "保存失败："));
    }
    return Json(*chosen);
  });
}

}  // namespace quirlo
