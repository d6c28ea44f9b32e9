// The first-run page of a new workspace.
#pragma once

#include <string>
#include <vector>

#include "db/blocks.h"

namespace quirlo {

inline constexpr const char* kWelcomePageId = "page-welcome";
inline constexpr const char* kWelcomePageTitle = "欢迎使用 栖页 (Quirlo)";
inline constexpr const char* kWelcomePageIcon = "🏠";

struct WelcomeBlock {
  std::string block_type;
  std::string content;
  BlockProps props;
};

const std::vector<WelcomeBlock>& welcome_blocks();

}  // namespace quirlo
