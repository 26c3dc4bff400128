// gl_device.h: the engine's RenderDevice on OpenGL 3.3 core, drawing into an
// off-screen framebuffer of the render size (the display mode).
//
// Vertices arrive pre-transformed (screen x, y, depth, rhw); the vertex shader puts
// them back into clip space with w = 1/rhw, so texture coordinates interpolate with
// perspective as the software device's do. Every draw between beginScene and
// endScene is appended to one vertex array; runs of equal state (texture, blend,
// depth, colour key, primitive kind) become one draw call each, and the whole frame
// is uploaded once at endScene. Textures keep their image, so a lost context (the
// widget moved to another screen, a driver reset) is restored by re-uploading them.
//
// All calls need the owning widget's context current.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include <QImage>
#include <QOpenGLExtraFunctions>

#include "render/device.h"

class QOpenGLFramebufferObject;
class QOpenGLShaderProgram;

namespace facetor::app {

class GlDevice final : public render::RenderDevice, protected QOpenGLExtraFunctions {
public:
  GlDevice();
  ~GlDevice() override;
  // Creates the programs, the vertex buffer and a width x height target. False (with
  // *error) when the context cannot run them.
  bool initialize(int width, int height, std::string* error);
  // Frees everything made in the current context (textures stay as images).
  void releaseGl();
  // A new render size: the target is made again at that size.
  void resize(int width, int height);

  int width() const override { return m_width; }
  int height() const override { return m_height; }
  void beginScene() override;
  void endScene() override;
  void clear(int x0, int y0, int x1, int y1, std::uint32_t rgb, float z) override;

  render::TextureHandle createTexture(const render::Image& image) override;
  bool updateTexture(render::TextureHandle handle, const render::Image& image) override;
  void releaseTexture(render::TextureHandle handle) override;
  bool textureValid(render::TextureHandle handle) const override;

  void setTexture(render::TextureHandle handle) override { m_state.texture = handle; }
  void setBlend(render::BlendMode mode) override { m_state.blend = mode; }
  void setDepth(bool test, bool write) override {
    m_state.depthTest = test;
    m_state.depthWrite = write;
  }
  void setColorKey(bool on) override { m_state.colorKey = on; }

  void drawTriangleFan(std::span<const render::D3DTLVERTEX> vertices) override;
  void drawLineList(std::span<const render::D3DTLVERTEX> vertices) override;
  void drawPointList(std::span<const render::D3DTLVERTEX> vertices) override;
  void drawTriangleFans(std::span<const render::D3DTLVERTEX> vertices,
                        std::span<const std::uint16_t> counts) override;

  // Lost until the owner re-initialises in a fresh context; restore() then uploads
  // every texture again.
  bool isLost() const override { return m_lost; }
  bool restore() override;
  void markLost() { m_lost = true; }

  // Texture filtering: linear when true (the settings' TextureLinear), else point.
  void setLinearFiltering(bool on) { m_linear = on; }
  // The framebuffer holding the last frame, and its picture (top row first).
  QOpenGLFramebufferObject* target() const { return m_target.get(); }
  QImage grab();
  // Draw calls issued by the last endScene (clears excluded).
  int drawCallsLastFrame() const { return m_drawCalls; }
  // "T&L HAL" for a hardware renderer, "RGB" for a software rasteriser.
  std::string deviceKind();

private:
  enum class Kind { Triangles, Lines, Points, Clear };
  struct State {
    render::TextureHandle texture = 0;
    render::BlendMode blend = render::BlendMode::Off;
    bool depthTest = true, depthWrite = true, colorKey = false;
    bool operator==(const State&) const = default;
  };
  struct Run {
    Kind kind;
    State state;
    int first = 0, count = 0;
    // Clear runs: rectangle, colour and depth.
    int x0 = 0, y0 = 0, x1 = 0, y1 = 0;
    std::uint32_t rgb = 0;
    float z = 1.0f;
  };
  struct Texture {
    render::Image image;
    unsigned id = 0; // 0 while not uploaded
  };

  void append(Kind kind, const render::D3DTLVERTEX* v, std::size_t n);
  void upload(Texture& t);
  void flush();

  int m_width = 0, m_height = 0;
  bool m_ready = false, m_lost = false, m_linear = false, m_inScene = false;
  State m_state;
  std::vector<render::D3DTLVERTEX> m_vertices;
  std::vector<Run> m_runs;
  std::map<render::TextureHandle, Texture> m_textures;
  render::TextureHandle m_next = 0;
  std::unique_ptr<QOpenGLShaderProgram> m_program;
  std::unique_ptr<QOpenGLFramebufferObject> m_target;
  unsigned m_vao = 0, m_vbo = 0, m_white = 0;
  std::size_t m_vboBytes = 0;
  int m_drawCalls = 0;
};

} // namespace facetor::app
