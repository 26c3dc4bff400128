// Fuzz target: the PSD reader, serial, on several threads and with layer pixels decoded
// on demand; all three must agree.
#include "psd/psd.h"

#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::span<const std::uint8_t> bytes(data, size);
  psd::PsdDocument serial, parallel, lazy;
  // The two eager reads differ only in their options and must agree on success. When both succeed,
  // their merged planes must match sample for sample.
  const bool a = psd::readPsd(bytes, serial, nullptr, {0});
  const bool b = psd::readPsd(bytes, parallel, nullptr, {1});
  psd::PsdReadOptions defer;
  defer.deferLayerPixels = true;
  // The deferred read gets its own shared copy of the input, whose shared ownership keeps the
  // bytes alive past this call.
  const bool c = psd::readPsd(std::make_shared<const std::vector<std::uint8_t>>(data, data + size),
                              lazy, nullptr, defer);
  // A deferred read may succeed where an eager one fails, but must never fail where the eager one
  // succeeds.
  if (a != b || (a && !c)) __builtin_trap();
  if (!c) return 0;
  // Layers are decoded even when the eager reads failed, so the deferred path is exercised on its
  // own.
  for (std::size_t i = 0; i < lazy.layers.size(); ++i) lazy.decodeLayer(i);
  if (!a) return 0;
  if (serial.merged.size() != parallel.merged.size()) __builtin_trap();
  for (std::size_t i = 0; i < serial.merged.size(); ++i)
    if (serial.merged[i].samples != parallel.merged[i].samples) __builtin_trap();
  // Each layer's channel samples from the serial eager read must equal those decoded on demand.
  for (std::size_t i = 0; i < serial.layers.size(); ++i)
    for (std::size_t k = 0; k < serial.layers[i].channels.size(); ++k)
      if (serial.layers[i].channels[k].samples != lazy.layers[i].channels[k].samples)
        __builtin_trap();
  serial.alphaNames();
  return 0;
}
