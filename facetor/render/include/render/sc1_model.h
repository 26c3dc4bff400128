// sc1_model.h: the engine's mesh models (SC1header_t and its arrays) and the
// 32-byte vertices of mesh vertex buffers.
#pragma once

#include <cstddef>
#include <cstdint>

#include "render/maths.h"

namespace render {

struct UVf {
  float Uf, Vf;
};
struct RGBf {
  float r, g, b; // 0-255
};
struct MatDef {
  std::int32_t Type;   // 0 untextured
  std::int32_t TexOff; // texture page
  RGBf Diffuse;
  float Trans; // transparency; above 0.25 draws blended
};
struct SC1face_t {
  std::int16_t type;
  std::int16_t num_vertices; // 3 or 4
  std::int16_t material_id;
  std::int16_t pad;
  std::int32_t links[4];   // vertex indices
  std::int32_t UVlinks[4]; // indices into UVfs
  std::int32_t CVlinks[4]; // indices into ColorVx
  std::int16_t d3dVLinks[4];
};
// Source vertex of a hardware mesh: position, normal, colour, specular, two u/v pairs.
struct GWVertex {
  float x, y, z;
  float nx, ny, nz;
  std::uint32_t colour, specular;
  float u, v, u2, v2;
};
static_assert(sizeof(GWVertex) == 48);

// A model header. In a loaded block the pointer fields hold byte offsets from the
// block's start (-1: no array) until init_LOADsc1_object fixes them up.
struct SC1header_t {
  std::int32_t num_vertices = 0;
  std::int32_t num_faces = 0;
  point_4* vertices = nullptr;
  SC1face_t* faces = nullptr;
  std::int32_t num_exp_mats = 0;
  std::int32_t num_uvs = 0;
  std::int32_t num_color_vertex = 0;
  UVf* UVfs = nullptr;
  MatDef* Matdefs = nullptr;
  RGBf* ColorVx = nullptr;
  std::int32_t numD3DGWVertex = 0;
  GWVertex* d3dGWVertex = nullptr;
  float xpos = 0, ypos = 0, zpos = 0; // model position (applied by init_LOADsc1_object)
};

// Vertex-buffer vertex: position, normal, u, v (XYZ + NORMAL + TEX1).
struct MeshVertex {
  float x, y, z;
  float nx, ny, nz;
  float u, v;
};
static_assert(sizeof(MeshVertex) == 32);

// True when every face's vertex, uv, colour-vertex and material index lies inside
// its array (arrays that are absent accept no index).
bool validateSC1Model(const SC1header_t& model);

} // namespace render
