// The nesting checks made on XML and glTF scene files before the scene reader sees
// them: any bytes, no crash, no unbounded recursion.
#include "maxhost/scene_guard.h"

#include <cstddef>
#include <cstdint>
#include <string_view>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view bytes{reinterpret_cast<const char*>(data), size};
  (void)maxhost::checkSceneBytes(bytes, "fuzz");
  // The two checks on their own too, with small limits so short inputs reach them.
  (void)maxhost::checkXmlNesting(bytes, 8);
  (void)maxhost::checkGltfNodes(bytes, 8);
  return 0;
}
