// Which parts of the preview's surface changed since the window last showed
// it, as a grid of square tiles, so that the window repaints those alone and
// keeps the rest of what it showed.
#pragma once

#include "ARGB8888CellDrawLib.h"

#include <cstdint>
#include <vector>

class TViewDamage {
 public:
  static constexpr int kTile = 16;

  // After the renderer's Rendering: marks where its last frame may differ from
  // the frame this saw before (everything on the first frame or a new size).
  void Track(const TARGB8888CellDraw& renderer);
  // Half-open pixel rectangle; clipped to the surface.
  void AddRect(int x0, int y0, int x1, int y1);
  void AddAll();
  // Once the window has shown everything marked.
  void Clear();

  bool IsEmpty() const;
  int Width() const { return fWidth; }
  int Height() const { return fHeight; }
  // Share of the surface's pixels marked, 0 to 1.
  double Share() const;
  // Calls f(x, y, w, h) for every run of marked tiles along a tile row,
  // clipped to the surface: rows top to bottom, runs left to right, so that
  // no two touch side by side and every run of a row has the same height.
  template <class F>
  void ForEachRect(F&& f) const {
    for (int r = 0; r < fRows; ++r) {
      const uint8_t* row = &fTiles[size_t(r) * size_t(fCols)];
      const int y = r * kTile, h = std::min(kTile, fHeight - y);
      for (int c = 0; c < fCols;) {
        if (!row[c]) {
          ++c;
          continue;
        }
        const int c0 = c;
        while (c < fCols && row[c]) ++c;
        const int x = c0 * kTile;
        f(x, y, std::min(c * kTile, fWidth) - x, h);
      }
    }
  }

 private:
  void Resize(int w, int h);

  int fWidth = 0, fHeight = 0, fCols = 0, fRows = 0;
  std::vector<uint8_t> fTiles;
  // The compared part and the pixel bounds of every entry of the frame before.
  std::vector<TDrawLog> fLast;
  bool fSeen = false;
};
