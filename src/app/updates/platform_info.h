// What the maker's services are told about this copy of the program.
#pragma once

#include <string>
#include <string_view>

namespace quirlo {

std::string_view app_version();
inline constexpr std::string_view kOsName = "linux";
// The processor: "x86_64", "aarch64", else what the kernel calls it.
std::string machine_arch();
// The same processor as Debian names it in package file names ("amd64", "arm64", ...).
std::string debian_arch(std::string_view arch);
// "deb" when the executable lives under /usr (installed from the package), else "binary".
std::string launch_channel();

}  // namespace quirlo
