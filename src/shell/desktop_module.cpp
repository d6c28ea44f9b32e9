/*
 * Loads the desktop window module from a place near the executable and hands out its
 * DesktopModule. The candidate paths are tried in order, and the first module that accepts this
 * build's ID is kept for the whole process; later calls return it whatever path they pass. A
 * failure is not remembered, so another call tries again.
 */
#include "shell/desktop_module.h"

#include <dlfcn.h>

#include <mutex>

namespace quirlo {
namespace fs = std::filesystem;

namespace {

Result<const DesktopModule*> open_from(const fs::path& path) {
  std::error_code ec;
  if (!fs::exists(path, ec)) return AppError::plain(path.string() + ": no such file");
  // Local: the module's own copies of the program's code must not bind to this program's.
  void* handle = ::dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
  if (handle == nullptr) {
    const char* why = ::dlerror();
    return AppError::plain(why ? std::string(why) : path.string() + ": cannot be opened");
  }
  auto entry = reinterpret_cast<DesktopModuleEntry>(::dlsym(handle, kDesktopModuleEntry));
  const DesktopModule* module = entry ? entry(QUIRLO_BUILD_ID) : nullptr;
  if (module == nullptr) {
    ::dlclose(handle);
    return AppError::plain(path.string() + ": not the desktop module of this build (" +
                           QUIRLO_BUILD_ID + ")");
  }
  // The handle stays open on success, because the result comes from the loaded module and must
  // outlive this call.
  return module;
}

}  // namespace

// For "/opt/app/bin/run" the folders are "/opt/app/bin" and then "/opt/app/lib/quirlo".
std::vector<fs::path> desktop_module_paths(const fs::path& executable) {
  fs::path folder = executable.parent_path();
  return {folder / kDesktopModuleFile,
          folder.parent_path() / "lib" / "quirlo" / kDesktopModuleFile};
}

Result<const DesktopModule*> open_desktop_module(const fs::path& executable) {
  static std::mutex guard;
  static const DesktopModule* opened = nullptr;
  std::lock_guard lock(guard);
  if (opened != nullptr) return opened;
  if (executable.empty()) return AppError::plain("the program's own file cannot be found");
  std::string tried;
  for (const fs::path& path : desktop_module_paths(executable)) {
    Result<const DesktopModule*> module = open_from(path);
    if (module.ok()) return opened = *module;
    tried += (tried.empty() ? "" : "; ") + module.error().text();
  }
  return AppError::plain("the desktop window module cannot be opened (" + tried + ")");
}

}  // namespace quirlo
