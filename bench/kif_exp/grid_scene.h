// grid_scene.h: the scene both exporter benchmarks export: a scale reference ("dravik",
// 2000 units tall), a nucleus at the origin and one flat grid of quadsX x quadsY quads
// (8 units apart) as an OBJ file.
#pragma once

#include <filesystem>
#include <fstream>

inline bool writeGridScene(const std::filesystem::path& file, int quadsX, int quadsY) {
  std::ofstream out{file};
  out << "o dravik\nv 0 0 0\nv 10 0 0\nv 0 2000 0\nf 1 2 3\no nucleus\nv 0 0 0\nv 1 0 0\n"
         "v 0 0 -1\nf 4 5 6\no Grid\n";
  for (int y = 0; y <= quadsY; ++y)
    for (int x = 0; x <= quadsX; ++x) out << "v " << x * 8 << " 0 " << -y * 8 << "\n";
  const int row = quadsX + 1;
  for (int y = 0; y < quadsY; ++y)
    for (int x = 0; x < quadsX; ++x) {
      const int a = 7 + y * row + x; // the grid's vertices follow the first six
      out << "f " << a << " " << a + 1 << " " << a + 1 + row << " " << a + row << "\n";
    }
  out.close();
  return static_cast<bool>(out);
}
