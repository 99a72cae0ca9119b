/*
 * Names a mapping cache by device id; only an absent id, not an empty one, gives "default".
 */
#include <zv/cli/jc2/words.hpp>

namespace zv::cli::commands::jc2 {

std::string mapping_cache_name(const std::optional<std::string>& device_id) {
  return device_id ? *device_id : std::string("default");
}

}  // namespace zv::cli::commands::jc2
