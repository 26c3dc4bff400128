// game_data.h: synthetic "typical game data" for the packer benchmarks: the mix a
// level file holds (i32 vertex coordinates, f32 normals and UVs, zero runs, names).
#pragma once

#include <cmath>
#include <cstdint>
#include <cstring>
#include <random>
#include <string>
#include <vector>

inline std::vector<std::uint8_t> makeGameData(std::size_t size, unsigned seed = 7) {
  std::vector<std::uint8_t> out;
  out.reserve(size + 256);
  std::mt19937 rng(seed);
  std::normal_distribution<float> coord(0.f, 2000.f);
  std::uniform_real_distribution<float> unit(-1.f, 1.f);
  static const char* kWords[] = {"wall",  "floor", "crate", "door", "Graphics\\Level1\\",
                                 "stone", ".kig",  "metal", "lamp"};
  auto put32 = [&](std::uint32_t v) {
    for (int i = 0; i < 4; ++i) out.push_back(static_cast<std::uint8_t>(v >> (8 * i)));
  };
  while (out.size() < size) {
    switch (rng() % 6) {
    case 0: // vertices: small integers
    case 1:
      for (int i = 0; i < 96; ++i)
        put32(static_cast<std::uint32_t>(static_cast<std::int32_t>(coord(rng))));
      break;
    case 2: // normals / UVs: floats
      for (int i = 0; i < 64; ++i) {
        float f = unit(rng);
        std::uint32_t v;
        std::memcpy(&v, &f, 4);
        put32(v);
      }
      break;
    case 3: // polygons: small counts, indices and 0xFF filler
      for (int i = 0; i < 16; ++i) {
        put32(rng() % 2 ? 3 : 24), put32(static_cast<std::uint32_t>(i)), put32(0),
            put32(rng() % 4096);
        put32(rng() % 500), put32(rng() % 500), put32(rng() % 500), put32(~0u), put32(~0u);
      }
      break;
    case 4: // zero runs
      out.insert(out.end(), 64 + rng() % 512, 0);
      break;
    default: // names
      for (int i = 0; i < 8; ++i) {
        std::string w = kWords[rng() % 9];
        w += std::to_string(rng() % 100);
        out.insert(out.end(), w.begin(), w.end());
        out.insert(out.end(), 4 - w.size() % 4, 0);
      }
    }
  }
  out.resize(size);
  return out;
}
