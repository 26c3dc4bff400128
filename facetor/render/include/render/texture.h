// texture.h: D3DTexture, a bitmap loaded into a device texture with a colour key.
//
// Load reads a Windows bitmap (from the registered resources by name, else as a
// data file found along the data search path), keys out one colour, keeps the
// keyed RGBA copy in memory (the restore source) and uploads it to the device.
// U_unit and V_unit are 1/width and 1/height: texel coordinates times them give
// texture coordinates. Every step logs to the engine log with the texts below.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "render/bmp.h"
#include "render/device.h"

namespace render {

class D3DTexture {
public:
  D3DTexture() = default;
  ~D3DTexture() = default; // forgets the device texture; call Release while the device lives
  D3DTexture(const D3DTexture&) = delete;
  D3DTexture& operator=(const D3DTexture&) = delete;

  // keyMode 2 keys out black, 3 white, anything else full red + full blue. 1/0.
  int Load(RenderDevice& device, std::string_view name, std::int16_t keyMode);
  // Copies a decoded bitmap into the memory copy (keyed) and restores. 1/0.
  int Copy(RenderDevice& device, const BmpImage& bitmap);
  // Uploads the memory copy to the device texture. 1/0.
  int Restore(RenderDevice& device);
  void Release();

  TextureHandle GetHandle() const { return Handle; }
  const Image& GetSurface() const { return MemorySurface; }
  const std::vector<BmpRgb>& GetPalette() const { return Palette; }
  float Get_U_unit() const { return U_unit; }
  float Get_V_unit() const { return V_unit; }

private:
  Image MemorySurface;             // keyed RGBA copy; the restore source
  TextureHandle DeviceSurface = 0; // the device's texture
  std::vector<BmpRgb> Palette;     // colour table of bitmaps of 8 bits or fewer
  TextureHandle Handle = 0;        // what draws use; 0 when released
  float U_unit = 0.0f;
  float V_unit = 0.0f;
  std::uint32_t m_key = 0xFF00FF;
  RenderDevice* m_device = nullptr;
};

// The key colour (0xRRGGBB) of a key mode.
std::uint32_t colourKeyFor(std::int16_t keyMode);

// Bitmaps built into the program, looked up by name (case-insensitive, '\' or '/')
// before the file system. The bytes must outlive their use.
void registerBitmapResource(std::string_view name, std::span<const std::uint8_t> bytes);
void clearBitmapResources();

} // namespace render
