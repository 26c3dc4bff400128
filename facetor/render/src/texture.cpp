// texture.cpp: D3DTexture loading, keying, restoring; the built-in bitmap table.
#include "render/texture.h"

#include <algorithm>
#include <cctype>
#include <map>
#include <string>

#include "platform/file_io.h"
#include "platform/paths.h"
#include "render/display.h"

namespace render {

namespace {

// Builds the lookup key shared by registration and loading. For example, "Test/Key.BMP" and
// "test\\key.bmp" both become "test\\key.bmp".
std::string resourceKey(std::string_view name) {
  std::string key(name);
  for (char& c : key) {
    if (c == '/') c = '\\';
    c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  }
  return key;
}

// A function-local static, created on first use. It stores non-owning spans, so registered bytes
// must stay alive until they are cleared or replaced.
std::map<std::string, std::span<const std::uint8_t>>& resources() {
  static std::map<std::string, std::span<const std::uint8_t>> table;
  return table;
}

// Largest bitmap file read from disk: a 4096 x 4096 32-bit picture and headers.
constexpr std::size_t kMaxBitmapFile = std::size_t{64} << 20;

} // namespace

void registerBitmapResource(std::string_view name, std::span<const std::uint8_t> bytes) {
  // Registering a name that maps to an existing key replaces the earlier bytes.
  resources()[resourceKey(name)] = bytes;
}
void clearBitmapResources() {
  resources().clear();
}

// Maps a key mode to the 0xRRGGBB colour made transparent. Mode 2 gives black, mode 3 gives white,
// and every other value, including 1 and 7, gives magenta.
std::uint32_t colourKeyFor(std::int16_t keyMode) {
  switch (keyMode) {
  case 2:
    return 0x000000;
  case 3:
    return 0xFFFFFF;
  default:
    return 0xFF00FF; // the red mask OR the blue mask
  }
}

int D3DTexture::Load(RenderDevice& device, std::string_view name, std::int16_t keyMode) {
  const std::string n(name);
  engineLog("D3DTexture::Load(%s)\n", n.c_str());

  // The bitmap: a built-in resource by that name, else a data file.
  BmpImage bitmap;
  std::string error;
  bool loaded = false;
  // A registered resource wins over a data file with the same name.
  if (auto it = resources().find(resourceKey(name)); it != resources().end()) {
    loaded = readBmp(it->second, n, bitmap, &error);
  } else if (auto path = platform::findDataFile(name)) {
    if (auto bytes = platform::readWholeFile(*path, &error, kMaxBitmapFile))
      loaded = readBmp(*bytes, path->string(), bitmap, &error);
  }
  if (!loaded) {
    engineLog("ERROR : d3dtextLoad-LoadImage failed(%s)\n", n.c_str());
    if (!error.empty()) engineLog("ERROR : %s\n", error.c_str());
    return 0;
  }

  // The old texture is released only after a successful decode, so a failed load keeps whatever
  // was loaded before.
  Release();
  // Each unit is the size of one texel in texture coordinates. For example, a width of 3 gives
  // 1/3.
  U_unit = 1.0f / static_cast<float>(bitmap.width);
  V_unit = 1.0f / static_cast<float>(bitmap.height);
  m_key = colourKeyFor(keyMode);
  m_device = &device;
  if (bitmap.bitsPerPixel <= 8) Palette = bitmap.palette;

  Image blank;
  blank.width = bitmap.width;
  blank.height = bitmap.height;
  blank.rgba.assign(
      static_cast<std::size_t>(bitmap.width) * static_cast<std::size_t>(bitmap.height) * 4, 0);
  // The device texture is created blank and at full size. Copy then fills the memory copy and
  // uploads it through updateTexture, which only accepts the same dimensions.
  DeviceSurface = device.createTexture(blank);
  if (DeviceSurface == 0) {
    if (display().pauseApplication) display().pauseApplication();
    engineLog("ERROR : d3dtextLoad- Createsurface failed(%s)\n", n.c_str());
    engineLog("ERROR : D3DTEXTLOAD:ERROR(%s)\n", n.c_str());
    Release();
    return 0;
  }
  Handle = DeviceSurface;
  MemorySurface = std::move(blank);
  // A failed Copy is only logged; Load still reports success.
  if (!Copy(device, bitmap)) engineLog("ERROR : ERROR copying bitmap\n");
  return 1;
}

int D3DTexture::Copy(RenderDevice& device, const BmpImage& bitmap) {
  engineLog("D3DTexture::Copy\n");
  // bitmap.rgb holds 3 bytes per pixel. Each pixel exactly equal to the key colour gets alpha 0,
  // and every other pixel gets 255.
  if (MemorySurface.width != bitmap.width || MemorySurface.height != bitmap.height) return 0;
  const std::uint8_t kr = static_cast<std::uint8_t>(m_key >> 16);
  const std::uint8_t kg = static_cast<std::uint8_t>(m_key >> 8);
  const std::uint8_t kb = static_cast<std::uint8_t>(m_key);
  const std::size_t pixels =
      static_cast<std::size_t>(bitmap.width) * static_cast<std::size_t>(bitmap.height);
  for (std::size_t i = 0; i < pixels; ++i) {
    const std::uint8_t* s = &bitmap.rgb[i * 3];
    std::uint8_t* d = &MemorySurface.rgba[i * 4];
    d[0] = s[0];
    d[1] = s[1];
    d[2] = s[2];
    d[3] = (s[0] == kr && s[1] == kg && s[2] == kb) ? 0 : 255;
  }
  return Restore(device);
}

int D3DTexture::Restore(RenderDevice& device) {
  engineLog("D3DTexture::Restore\n");
  // Re-uploads the memory copy to the existing device texture. It fails when nothing is loaded or
  // the device rejects the handle or size.
  if (DeviceSurface == 0 || MemorySurface.empty()) {
    engineLog("ERROR : D3DTEXTURE:RESTORE ~ Device or Memory surface == NULL\n");
    return 0;
  }
  if (!device.updateTexture(DeviceSurface, MemorySurface)) {
    engineLog("ERROR : D3DTEXTURE:RESTORE ~ Device.Load problem\n");
    return 0;
  }
  return 1;
}

void D3DTexture::Release() {
  // Repeated calls do nothing further, because m_device becomes null after the first call.
  if (m_device && DeviceSurface) m_device->releaseTexture(DeviceSurface);
  MemorySurface = Image{};
  DeviceSurface = 0;
  Palette.clear();
  Handle = 0;
  m_device = nullptr;
}

} // namespace render
