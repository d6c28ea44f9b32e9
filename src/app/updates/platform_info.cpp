/*
 * Describes the running copy: its version, processor and way of installation; a failed system
 * lookup gives a plain default, not an error.
 */
#include "app/updates/platform_info.h"

#include <sys/utsname.h>

#include <filesystem>
#include <system_error>

namespace quirlo {

std::string_view app_version() { return QUIRLO_APP_VERSION; }

std::string machine_arch() {
  utsname names{};
  if (uname(&names) != 0) return "unknown";
  std::string machine = names.machine;
  // Folds both spellings into one, so debian_arch has to know only "aarch64".
  if (machine == "arm64") return "aarch64";
  return machine;
}

std::string debian_arch(std::string_view arch) {
  if (arch == "x86_64") return "amd64";
  if (arch == "aarch64") return "arm64";
  return std::string(arch);
}

std::string launch_channel() {
  std::error_code error;
  std::filesystem::path executable = std::filesystem::read_symlink("/proc/self/exe", error);
  if (error) return "binary";
  return executable.string().starts_with("/usr/") ? "deb" : "binary";
}

}  // namespace quirlo
