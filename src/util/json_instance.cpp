// The one copy of the JSON types' members (declared extern in json.h).
#include "util/json.h"

template class nlohmann::basic_json<nlohmann::ordered_map, std::vector, std::string, bool,
                                    std::int64_t, std::uint64_t, double, std::allocator,
                                    nlohmann::adl_serializer, quirlo::LargeVector<std::uint8_t>>;
template class std::vector<quirlo::Json>;
template struct nlohmann::ordered_map<std::string, quirlo::Json>;
