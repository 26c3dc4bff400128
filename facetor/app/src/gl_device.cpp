// gl_device.cpp: the OpenGL RenderDevice (gl_device.h).
#include "gl_device.h"

#include <algorithm>
#include <cstddef>

#include <QOpenGLContext>
#include <QOpenGLFramebufferObject>
#include <QOpenGLShaderProgram>

namespace facetor::app {

namespace {

// Screen pixels to clip space, w = 1/rhw so that varyings interpolate with perspective.
constexpr const char* kVertexShader = R"(#version 330 core
layout(location = 0) in vec4 screen;   // sx, sy, sz, rhw
layout(location = 1) in vec4 colour;   // BGRA bytes, normalised
layout(location = 2) in vec2 uv;
uniform vec2 size;
out vec4 vColour;
out vec2 vUv;
void main() {
  float w = screen.w > 0.0 ? 1.0 / screen.w : 1.0;
  vec3 ndc = vec3(screen.x / size.x * 2.0 - 1.0, 1.0 - screen.y / size.y * 2.0,
                  screen.z * 2.0 - 1.0);
  gl_Position = vec4(ndc * w, w);
  gl_PointSize = 1.0;
  vColour = vec4(colour.b, colour.g, colour.r, 1.0);
  vUv = uv;
}
)";

// blend: 0 replace, 1 additive, 2 multiplicative. With colour keying the texel's
// alpha is its coverage and alpha 0 is not drawn.
constexpr const char* kFragmentShader = R"(#version 330 core
in vec4 vColour;
in vec2 vUv;
uniform sampler2D tex;
uniform bool textured;
uniform bool colourKey;
uniform int blend;
out vec4 fragColour;
void main() {
  vec3 c = vColour.rgb;
  float coverage = 1.0;
  if (textured) {
    vec4 t = texture(tex, vUv);
    if (colourKey) {
      if (t.a <= 0.0) discard;
      coverage = t.a;
    }
    c *= t.rgb;
  }
  if (blend == 2)
    fragColour = vec4(mix(vec3(1.0), c, coverage), 1.0);
  else
    fragColour = vec4(c, coverage);
}
)";

} // namespace

GlDevice::GlDevice() = default;
GlDevice::~GlDevice() = default;

// Resolves the GL functions for the current context, compiles and links both shaders, then
// describes the vertex layout once in a vertex array object. On any shader failure the program log
// goes to error, the program is dropped and the device stays not ready, so every later flush just
// discards its queue.
bool GlDevice::initialize(int width, int height, std::string* error) {
  initializeOpenGLFunctions();
  m_program = std::make_unique<QOpenGLShaderProgram>();
  if (!m_program->addShaderFromSourceCode(QOpenGLShader::Vertex, kVertexShader) ||
      !m_program->addShaderFromSourceCode(QOpenGLShader::Fragment, kFragmentShader) ||
      !m_program->link()) {
    if (error) *error = "OpenGL shaders: " + m_program->log().toStdString();
    m_program.reset();
    return false;
  }
  glGenVertexArrays(1, &m_vao);
  glGenBuffers(1, &m_vbo);
  glBindVertexArray(m_vao);
  glBindBuffer(GL_ARRAY_BUFFER, m_vbo);
  // All three attributes read from one interleaved vertex struct, so the stride is the struct size
  // and each offset picks a field.
  constexpr GLsizei stride = sizeof(render::D3DTLVERTEX);
  glEnableVertexAttribArray(0);
  glVertexAttribPointer(0, 4, GL_FLOAT, GL_FALSE, stride,
                        reinterpret_cast<void*>(offsetof(render::D3DTLVERTEX, sx)));
  glEnableVertexAttribArray(1);
  // The colour is four unsigned bytes normalised to 0..1. The vertex shader swaps r and b because
  // the bytes are in BGRA order.
  glVertexAttribPointer(1, 4, GL_UNSIGNED_BYTE, GL_TRUE, stride,
                        reinterpret_cast<void*>(offsetof(render::D3DTLVERTEX, color)));
  glEnableVertexAttribArray(2);
  glVertexAttribPointer(2, 2, GL_FLOAT, GL_FALSE, stride,
                        reinterpret_cast<void*>(offsetof(render::D3DTLVERTEX, tu)));
  glBindVertexArray(0);
  // Zero bytes allocated means the first flush calls glBufferData rather than glBufferSubData.
  m_vboBytes = 0;
  m_ready = true;
  // Called only after m_ready is set, because resize creates the framebuffer only on a ready
  // device.
  resize(width, height);
  // Texture ids from an earlier context mean nothing here. With id 0, textureValid reports false
  // until restore uploads the kept images again.
  for (auto& [handle, t] : m_textures) t.id = 0;
  return true;
}

// Frees every GL object but keeps each texture's image in m_textures, so a later initialize
// followed by restore can rebuild them.
void GlDevice::releaseGl() {
  if (!m_ready) return;
  for (auto& [handle, t] : m_textures) {
    if (t.id != 0) glDeleteTextures(1, &t.id);
    t.id = 0;
  }
  if (m_vbo != 0) glDeleteBuffers(1, &m_vbo);
  if (m_vao != 0) glDeleteVertexArrays(1, &m_vao);
  m_vbo = m_vao = 0;
  m_target.reset();
  m_program.reset();
  m_ready = false;
}

// Sizes are clamped to at least 1, so resize(0, 480) gives 1x480. Each call on a ready device
// makes a new framebuffer with a depth attachment, and the old one's contents are lost.
void GlDevice::resize(int width, int height) {
  m_width = std::max(1, width);
  m_height = std::max(1, height);
  if (!m_ready) return;
  QOpenGLFramebufferObjectFormat format;
  format.setAttachment(QOpenGLFramebufferObject::Depth);
  m_target = std::make_unique<QOpenGLFramebufferObject>(m_width, m_height, format);
}

// Uploads every kept image; upload generates an id where it is 0. Clears the lost flag. Returns
// false before initialize.
bool GlDevice::restore() {
  if (!m_ready) return false;
  for (auto& [handle, t] : m_textures) upload(t);
  m_lost = false;
  return true;
}

// Reads the renderer string of the current context; names of known software rasterisers give
// "RGB". A null string counts as empty and gives "T&L HAL".
std::string GlDevice::deviceKind() {
  const char* renderer = reinterpret_cast<const char*>(glGetString(GL_RENDERER));
  const std::string r = renderer ? renderer : "";
  const bool software = r.find("llvmpipe") != std::string::npos ||
                        r.find("softpipe") != std::string::npos ||
                        r.find("Software") != std::string::npos;
  return software ? "RGB" : "T&L HAL";
}

// --- textures ---------------------------------------------------------------------------

render::TextureHandle GlDevice::createTexture(const render::Image& image) {
  // The pixel data must be exactly width*height*4 bytes: a 64x32 image needs 8192. Anything else
  // returns 0, the failure handle.
  if (image.empty() || image.rgba.size() != static_cast<std::size_t>(image.width) *
                                                static_cast<std::size_t>(image.height) * 4)
    return 0;
  Texture& t = m_textures[++m_next];
  t.image = image;
  // Without a context the image is only kept; restore uploads it later.
  if (m_ready) upload(t);
  return m_next;
}

bool GlDevice::updateTexture(render::TextureHandle handle, const render::Image& image) {
  auto it = m_textures.find(handle);
  // An update must keep the width, height and byte count. Otherwise it returns false and leaves
  // the texture unchanged.
  if (it == m_textures.end() || image.width != it->second.image.width ||
      image.height != it->second.image.height || image.rgba.size() != it->second.image.rgba.size())
    return false;
  flush(); // draws already queued use the old texels
  it->second.image = image;
  if (m_ready) upload(it->second);
  return true;
}

void GlDevice::releaseTexture(render::TextureHandle handle) {
  auto it = m_textures.find(handle);
  if (it == m_textures.end()) return;
  // Queued runs that name this handle draw before it goes. Once erased, later runs find no texture
  // and draw untextured.
  flush();
  if (m_ready && it->second.id != 0) glDeleteTextures(1, &it->second.id);
  m_textures.erase(it);
}

bool GlDevice::textureValid(render::TextureHandle handle) const {
  auto it = m_textures.find(handle);
  // Before initialize, any created handle counts as valid. Once ready, it also needs an uploaded
  // id. Nothing is valid while the device is lost.
  return it != m_textures.end() && !m_lost && (!m_ready || it->second.id != 0);
}

// Reuses the texture's id and re-specifies its storage from the kept image. Repeat wrapping tiles
// uv values outside 0..1. Filtering is set per draw in flush.
void GlDevice::upload(Texture& t) {
  if (t.id == 0) glGenTextures(1, &t.id);
  glBindTexture(GL_TEXTURE_2D, t.id);
  glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
  glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, t.image.width, t.image.height, 0, GL_RGBA,
               GL_UNSIGNED_BYTE, t.image.rgba.data());
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_REPEAT);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_REPEAT);
}

// --- drawing ------------------------------------------------------------------------------

void GlDevice::beginScene() {
  // Only a flag; draws queue whether or not a scene is open.
  m_inScene = true;
}

// Ending a scene is what puts the queued runs into the framebuffer.
void GlDevice::endScene() {
  m_inScene = false;
  flush();
}

// A clear is queued as a run so it keeps its order among draws. The rectangle is in top-down
// pixels with x1 and y1 exclusive, and the colour is 0xRRGGBB.
void GlDevice::clear(int x0, int y0, int x1, int y1, std::uint32_t rgb, float z) {
  Run r{};
  r.kind = Kind::Clear;
  r.x0 = x0, r.y0 = y0, r.x1 = x1, r.y1 = y1, r.rgb = rgb, r.z = z;
  m_runs.push_back(r);
}

// Extends the last run when kind and state match and the new vertices directly follow it. Any
// state change between draws therefore starts a new run, because each run keeps its own copy of
// m_state.
void GlDevice::append(Kind kind, const render::D3DTLVERTEX* v, std::size_t n) {
  if (n == 0) return;
  const int first = static_cast<int>(m_vertices.size());
  m_vertices.insert(m_vertices.end(), v, v + n);
  if (!m_runs.empty() && m_runs.back().kind == kind && m_runs.back().state == m_state &&
      m_runs.back().first + m_runs.back().count == first) {
    m_runs.back().count += static_cast<int>(n);
    return;
  }
  Run r{};
  r.kind = kind;
  r.state = m_state;
  r.first = first;
  r.count = static_cast<int>(n);
  m_runs.push_back(r);
}

// Turns a fan into a triangle list: 5 vertices give (0,1,2), (0,2,3), (0,3,4). With unchanged
// state they merge into one run.
void GlDevice::drawTriangleFan(std::span<const render::D3DTLVERTEX> v) {
  if (v.size() < 3) return;
  render::D3DTLVERTEX tri[3];
  for (std::size_t i = 2; i < v.size(); ++i) {
    tri[0] = v[0], tri[1] = v[i - 1], tri[2] = v[i];
    append(Kind::Triangles, tri, 3);
  }
}

// Each count is one fan's length. The first fan that would run past the vertices stops the loop
// and is dropped with all fans after it. Fans shorter than 3 draw nothing but still advance the
// position.
void GlDevice::drawTriangleFans(std::span<const render::D3DTLVERTEX> vertices,
                                std::span<const std::uint16_t> counts) {
  std::size_t at = 0;
  for (const std::uint16_t n : counts) {
    if (at + n > vertices.size()) return;
    drawTriangleFan(vertices.subspan(at, n));
    at += n;
  }
}

void GlDevice::drawLineList(std::span<const render::D3DTLVERTEX> v) {
  // Clearing the low bit drops an unpaired last vertex: 7 vertices draw 3 lines.
  append(Kind::Lines, v.data(), v.size() & ~std::size_t{1});
}

void GlDevice::drawPointList(std::span<const render::D3DTLVERTEX> v) {
  append(Kind::Points, v.data(), v.size());
}

// Without a context or framebuffer the queue is discarded, not kept. The buffer only grows: after
// a 200-vertex flush, a 100-vertex one uses glBufferSubData.
void GlDevice::flush() {
  m_drawCalls = 0;
  if (!m_ready || !m_target || m_runs.empty()) {
    m_runs.clear();
    m_vertices.clear();
    return;
  }
  m_target->bind();
  glViewport(0, 0, m_width, m_height);
  glBindVertexArray(m_vao);
  glBindBuffer(GL_ARRAY_BUFFER, m_vbo);
  const std::size_t bytes = m_vertices.size() * sizeof(render::D3DTLVERTEX);
  if (bytes > m_vboBytes) {
    glBufferData(GL_ARRAY_BUFFER, static_cast<GLsizeiptr>(bytes), m_vertices.data(),
                 GL_STREAM_DRAW);
    m_vboBytes = bytes;
  } else if (bytes > 0) {
    glBufferSubData(GL_ARRAY_BUFFER, 0, static_cast<GLsizeiptr>(bytes), m_vertices.data());
  }
  m_program->bind();
  // The vertex shader divides pixel positions by this size to reach clip space.
  m_program->setUniformValue("size", static_cast<float>(m_width), static_cast<float>(m_height));
  m_program->setUniformValue("tex", 0);
  glActiveTexture(GL_TEXTURE0);
  glDepthFunc(GL_LEQUAL);
  glDisable(GL_CULL_FACE);
  glEnable(GL_PROGRAM_POINT_SIZE);

  for (const Run& r : m_runs) {
    if (r.kind == Kind::Clear) {
      // The scissor is flipped because GL's origin is bottom-left. For y0=10, y1=50 and a height
      // of 480, the scissor starts at 430 and is 40 high.
      const int x0 = std::clamp(r.x0, 0, m_width), x1 = std::clamp(r.x1, 0, m_width);
      const int y0 = std::clamp(r.y0, 0, m_height), y1 = std::clamp(r.y1, 0, m_height);
      if (x1 <= x0 || y1 <= y0) continue;
      glEnable(GL_SCISSOR_TEST);
      glScissor(x0, m_height - y1, x1 - x0, y1 - y0);
      // An earlier run may have left depth writes off, and glClear then would not reset depth.
      glDepthMask(GL_TRUE);
      glClearColor(static_cast<float>((r.rgb >> 16) & 0xFF) / 255.0f,
                   static_cast<float>((r.rgb >> 8) & 0xFF) / 255.0f,
                   static_cast<float>(r.rgb & 0xFF) / 255.0f, 1.0f);
      glClearDepthf(r.z);
      glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
      glDisable(GL_SCISSOR_TEST);
      continue;
    }
    const State& s = r.state;
    auto tex = m_textures.find(s.texture);
    // A handle of 0, a released handle or one not yet uploaded draws with the vertex colour alone.
    const bool textured = tex != m_textures.end() && tex->second.id != 0;
    if (textured) {
      glBindTexture(GL_TEXTURE_2D, tex->second.id);
      // m_linear is device-wide while filter parameters stay on the texture object, so they are
      // set again for each run.
      const GLint filter = m_linear ? GL_LINEAR : GL_NEAREST;
      glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, filter);
      glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, filter);
    }
    m_program->setUniformValue("textured", textured);
    m_program->setUniformValue("colourKey", s.colorKey);
    m_program->setUniformValue("blend", static_cast<int>(s.blend));
    if (s.depthTest)
      glEnable(GL_DEPTH_TEST);
    else
      glDisable(GL_DEPTH_TEST);
    // Depth is written only by opaque draws, as the software device does.
    glDepthMask(s.depthWrite && s.blend == render::BlendMode::Off ? GL_TRUE : GL_FALSE);
    if (s.depthWrite && s.blend == render::BlendMode::Off && !s.depthTest) {
      // GL writes depth only with the test enabled: pass always instead.
      glEnable(GL_DEPTH_TEST);
      glDepthFunc(GL_ALWAYS);
    } else {
      glDepthFunc(GL_LEQUAL);
    }
    // Blending is always on. Off uses source-alpha blending, which is a plain replace at coverage
    // 1. Multiplicative scales the destination by the source colour, so the shader's mix toward
    // white makes low coverage leave the destination as it was.
    glEnable(GL_BLEND);
    switch (s.blend) {
    case render::BlendMode::Additive:
      glBlendFunc(GL_SRC_ALPHA, GL_ONE);
      break;
    case render::BlendMode::Multiplicative:
      glBlendFunc(GL_ZERO, GL_SRC_COLOR);
      break;
    default:
      glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
      break;
    }
    const GLenum mode = r.kind == Kind::Triangles ? GL_TRIANGLES
                        : r.kind == Kind::Lines   ? GL_LINES
                                                  : GL_POINTS;
    glDrawArrays(mode, r.first, r.count);
    ++m_drawCalls;
  }
  glDisable(GL_BLEND);
  glDepthMask(GL_TRUE);
  glBindVertexArray(0);
  m_program->release();
  m_target->release();
  // The queue empties after drawing, so each run is drawn once.
  m_runs.clear();
  m_vertices.clear();
}

// Returns an empty image when no framebuffer exists. Otherwise it reads the framebuffer with the
// flip flag set and converts it to RGBA8888.
QImage GlDevice::grab() {
  if (!m_target) return {};
  return m_target->toImage(true).convertToFormat(QImage::Format_RGBA8888);
}

} // namespace facetor::app
