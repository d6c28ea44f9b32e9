// A workspace archive's assets folder written back into the workspace's: each file streamed
// from the archive into a temporary sibling, then published under a name no other file has.
#include <fcntl.h>
#include <unistd.h>

#include <system_error>

#include "attachments/attachments.h"
#include "attachments/file_names.h"
#include "importer/import_rules.h"
#include "importer/import_sources.h"
#include "util/files.h"
#include "util/unicode.h"

namespace fs = std::filesystem;

namespace quirlo {
namespace {

// Streams the asset into a new temporary file beside the target.
Result<fs::path> write_temporary(const ArchiveAsset& asset, const fs::path& target,
                                 ImportBudget& budget) {
  const fs::path temp = temporary_sibling(target);
  const int fd = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
  if (fd < 0) return io_error(errno);
  Status written = asset.write_to(fd, budget);
  if (::close(fd) != 0 && written.ok()) written = io_error(errno);
  if (!written.ok()) {
    std::error_code ignored;
    fs::remove(temp, ignored);
    return std::move(written).error();
  }
  return temp;
}

// Where the file is kept: its own name, the file already there when it holds the same bytes,
// else a new stamped name. Answers the kept path and whether this import made it.
Result<std::pair<fs::path, bool>> publish(const fs::path& temp, const fs::path& folder,
                                          const std::string& name) {
  fs::path target = folder / name;
  std::error_code ignored;
  if (quirlo::is_regular_file(target) && same_contents(temp, target)) {
    fs::remove(temp, ignored);
    return std::pair{target, false};
  }
  if (quirlo::path_exists(target)) target = unique_attachment_path(folder, name);
  Status published = publish_new_file(temp, target);
  if (!published.ok()) {
    fs::remove(temp, ignored);
    return std::move(published).error();
  }
  return std::pair{target, true};
}

}  // namespace

void WrittenAssets::remove() {
  std::error_code ignored;
  for (const fs::path& path : created) fs::remove(path, ignored);
  created.clear();
}

Result<WrittenAssets> restore_archive_assets(Database& db, const std::vector<ArchiveAsset>& assets,
                                             ImportBudget& budget,
                                             std::vector<std::string>& warnings) {
  WrittenAssets out;
  if (assets.empty()) return out;
  const std::optional<fs::path> dir = TRY(database_assets_dir(db));
  if (!dir) {
    warnings.push_back("还没有设置数据目录，归档里的图片和附件没有恢复");
    return out;
  }
  for (const ArchiveAsset& asset : assets) {
    const size_t slash = asset.relative_path.rfind('/');
    const std::string sub = slash == std::string::npos ? "" : asset.relative_path.substr(0, slash);
    // The same rule as a file the user attaches: no separators, reserved or control characters.
    const std::string name = sanitize_attachment_name(
        slash == std::string::npos ? asset.relative_path : asset.relative_path.substr(slash + 1));
    const fs::path folder = sub.empty() ? *dir : *dir / sub;
    auto failed = [&](const AppError& error) -> AppError {
      out.remove();
      return AppError::plain("附件“" + asset.relative_path + "”没有恢复：" + error.text());
    };
    if (Status made = create_folders(folder); !made.ok()) return failed(made.error());
    Result<fs::path> temp = write_temporary(asset, folder / name, budget);
    if (!temp.ok()) return failed(temp.error());
    Result<std::pair<fs::path, bool>> kept = publish(*temp, folder, name);
    if (!kept.ok()) return failed(kept.error());
    if (kept->second) out.created.push_back(kept->first);
    const std::string stored = lossy_utf8(kept->first.filename().string());
    out.paths[asset.relative_path] = sub.empty() ? stored : sub + "/" + stored;
  }
  return out;
}

}  // namespace quirlo
