// display.h: the device-independent half of display set-up: projection and view
// matrices, the projection constants of the software pipeline, the 8-bit palette,
// the display-mode menu rules, the processor clock probe, mesh vertex buffers on
// plain memory, model fix-up, the engine log and the four interface textures.
#pragma once

#include <array>
#include <cstdarg>
#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "platform/log.h"
#include "render/device.h"
#include "render/maths.h"
#include "render/sc1_model.h"
#include "render/texture.h"

namespace render {

inline constexpr long kE_INVALIDARG = 0x80070057L;
inline constexpr long kS_OK = 0;

struct DisplayGlobals {
  RenderDevice* d3dDevice = nullptr;
  platform::LogFile* log = nullptr;  // the editor's log stream; null drops lines
  std::array<D3DTexture, 4> Texture; // interface bitmaps: tools, font, console, cursors
  std::int32_t ScreenSize[2] = {640, 480};
  std::int16_t gUserWidth = 640, gUserHeight = 480, gUserBitDepth = 16;
  int WantZBuffer = 1;
  int HaveZBuffer = 0;
  int bGotTLHal = 1;
  int CullMode = 1;
  int TextureDither = 0, TexturePerspective = 1, TextureLinear = 0;
  std::string d3dName = "RGB";
  std::int64_t rdtsc_freq = 0;            // time-stamp ticks per second, 0 when unknown
  std::function<void()> pauseApplication; // called when a texture cannot be created
};
DisplayGlobals& display();
// Releases the textures and restores the defaults (keeps nothing of the device).
void resetDisplay();

// Writes one line to the engine log (texts carry their own "\n").
void engineLog(const char* format, ...) __attribute__((format(printf, 1, 2)));

// The clip window, ScreenSize and the interface textures for a render target;
// Init3DState and init_tables. Returns 1.
int attachRenderDevice(RenderDevice& device);
// Depth state and the four interface textures ("toolbar\tools1.bmp" ...). Returns 1.
int Init3DState(RenderDevice& device);

// Projection matrix: zero except _11 = aspect cot(fov/2), _22 = cot(fov/2),
// _33 = Q = far/(far - near), _34 = 1, _43 = -Q near. kE_INVALIDARG when
// |far - near| < 0.01 or |sin(fov/2)| < 0.01 (m is then left alone). fov in radians.
long D3DUtil_SetProjectionMatrix(D3DMATRIX& m, float fov, float aspect, float nearPlane,
                                 float farPlane);
long D3DUtil_SetProjectionMatrixTL(D3DMATRIX& m, float fov, float aspect, float nearPlane,
                                   float farPlane);
// The same matrix, and the software pipeline's gTransS, gTransC, gTransQ, gTrans33,
// gTrans34 and nearClipConst.
long SetProjectionMatrixGlobals(D3DMATRIX& m, float fov, float aspect, float nearPlane,
                                float farPlane);
// Left-handed look-at. kE_INVALIDARG when from and at are closer than 1e-6; an up
// vector parallel to the view falls back to (0, 1, 0), then (0, 0, 1).
long D3DUtil_SetViewMatrix(D3DMATRIX& m, const vector_4& from, const vector_4& at,
                           const vector_4& up);
void D3DUtil_SetIdentityMatrix(D3DMATRIX& m);
float SquareMagnitude(const vector_4& v);
float DotProduct(const vector_4& a, const vector_4& b);
// Returns 1 without effect when far <= near; else sets world and view to identity and
// the projection to identity with _33 = far/(far - near), returns 0.
int set_wbuffer_planes(RenderDevice& device, float nearPlane, float farPlane);

// 8-bit palette: entries 0-9 and 246-255 from the system's 20 static colours; 10-73,
// 74-137, 138-201 red, green and blue ramps (255k/63); 202-245 black.
std::array<BmpRgb, 256> buildPalette8(std::span<const BmpRgb, 20> systemColours);

// Display-mode menu: item data bits 0-11 width, 12-23 height, 24-31 bits per pixel.
struct DisplayMode {
  int width, height, bitsPerPixel;
  bool operator==(const DisplayMode&) const = default;
};
std::uint32_t packDisplayMode(const DisplayMode& mode);
DisplayMode unpackDisplayMode(std::uint32_t data);
// Modes of 8 or fewer bits per pixel, narrower than 640 or lower than 480 are skipped.
bool modeListedInMenu(const DisplayMode& mode);
std::string modeMenuText(const DisplayMode& mode); // "%dx%dx%d"
inline constexpr int kModeMenuFirstCommand = 100;

// MHz of the time-stamp counter (x86 with TSC), else 0; sets display().rdtsc_freq.
int GetProcessorSpeed();
// Reads the time-stamp counter (0 where there is none).
std::uint64_t readTimeStampCounter();

// Mesh vertex buffer of a model: position (scale x, scale z, scale y), unit normal
// from the origin towards it, u, 1 - v. Nothing when bGotTLHal is 0 or the model has
// no source vertices.
std::optional<std::vector<MeshVertex>> getVertexBuffer(const SC1header_t& model, float scale);

// Fixes up a loaded model block in place: offsets become pointers (each checked to
// lie inside the block, aligned, with room for its count), vertices become
// (scale x, scale z, scale y); flags bit 0 also applies the model's position.
// Returns 1, or 0 with a log line when the block is malformed (then unchanged).
int init_LOADsc1_object(std::span<std::byte> block, float scale, int flags);

} // namespace render
