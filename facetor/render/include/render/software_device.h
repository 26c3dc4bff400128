// software_device.h: a RenderDevice that rasterises into an RGBA image in memory, so
// frames can be made and checked without a GPU or a display.
//
// Rules: pixel centres at (x + 0.5, y + 0.5), top-left fill convention; depth test
// "less or equal" with the z-buffer on; colours Gouraud-interpolated in screen
// space; texture coordinates perspective-correct (interpolated over rhw) with
// wrapping; point sampling when magnifying, a 2 x 2 average when minifying (small
// text stays legible); with colour keying, transparent texels are not drawn and
// partly transparent averages are blended by their coverage.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <unordered_map>
#include <vector>

#include "render/device.h"

namespace render {

class SoftwareDevice final : public RenderDevice {
public:
  SoftwareDevice(int width, int height);

  int width() const override { return m_width; }
  int height() const override { return m_height; }
  void clear(int x0, int y0, int x1, int y1, std::uint32_t rgb, float z) override;
  TextureHandle createTexture(const Image& image) override;
  bool updateTexture(TextureHandle handle, const Image& image) override;
  void releaseTexture(TextureHandle handle) override;
  bool textureValid(TextureHandle handle) const override;
  void setTexture(TextureHandle handle) override { m_texture = handle; }
  void setBlend(BlendMode mode) override { m_blend = mode; }
  void setDepth(bool test, bool write) override {
    m_depthTest = test;
    m_depthWrite = write;
  }
  void setColorKey(bool on) override { m_colorKey = on; }
  void drawTriangleFan(std::span<const D3DTLVERTEX> vertices) override;
  void drawLineList(std::span<const D3DTLVERTEX> vertices) override;
  void drawPointList(std::span<const D3DTLVERTEX> vertices) override;

  const Image& colour() const { return m_colour; }
  float depthAt(int x, int y) const { return m_depth[static_cast<std::size_t>(y * m_width + x)]; }
  // Draw calls made since construction (for tests).
  int drawCalls() const { return m_drawCalls; }

private:
  void triangle(const D3DTLVERTEX& a, const D3DTLVERTEX& b, const D3DTLVERTEX& c);
  void plot(int x, int y, float z, float r, float g, float b, float u, float v, bool minify);
  const Image* boundTexture() const;

  int m_width, m_height;
  Image m_colour;
  std::vector<float> m_depth;
  std::unordered_map<TextureHandle, Image> m_textures;
  TextureHandle m_next = 0;
  TextureHandle m_texture = 0;
  BlendMode m_blend = BlendMode::Off;
  bool m_depthTest = true, m_depthWrite = true, m_colorKey = true;
  int m_drawCalls = 0;
};

// Writes an RGBA image as an 8-bit RGB PNG (atomically). False with *error on failure.
bool writePng(const Image& image, const std::filesystem::path& path, std::string* error);
// Reads a PNG into RGBA (for golden-picture tests). False with *error on failure.
bool readPng(const std::filesystem::path& path, Image& out, std::string* error);

} // namespace render
