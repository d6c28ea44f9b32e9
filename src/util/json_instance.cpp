// The one copy of the JSON types' members (declared extern in json.h).
#include "util/json.h"

template class nlohmann::basic_json<nlohmann::ordered_map>;
template class std::vector<nlohmann::ordered_json>;
template struct nlohmann::ordered_map<std::string, nlohmann::ordered_json>;
