#include "uViewDamage.h"

#include <algorithm>
#include <cstring>

namespace {

// Entries may draw a few pixels past the bounds they are logged with; the
// renderer allows the same slack when it picks the entries of a band.
constexpr int kSlack = 4;

bool SameEntry(const TDrawLog& a, const TDrawLog& b) { return std::memcmp(&a.Cmp, &b.Cmp, sizeof a.Cmp) == 0; }

}  // namespace

void TViewDamage::Resize(int w, int h) {
  fWidth = w;
  fHeight = h;
  fCols = (w + kTile - 1) / kTile;
  fRows = (h + kTile - 1) / kTile;
  fTiles.assign(size_t(fCols) * size_t(fRows), 0);
}

void TViewDamage::Track(const TARGB8888CellDraw& renderer) {
  // A pixel is drawn again from the entries over it, in the drawing order. If
  // at every place in that order either the entry is the same as in the frame
  // before or neither the old nor the new one reaches the pixel, the pixel
  // comes out as before; so the bounds of the entries that differ, old and
  // new, hold every pixel that can have changed.
  const int n = renderer.VisibleCount();
  if (!fSeen || renderer.Width() != fWidth || renderer.Height() != fHeight) {
    Resize(renderer.Width(), renderer.Height());
    AddAll();
  } else {
    const int last = int(fLast.size());
    auto mark = [this](const TDrawLog& e) {
      AddRect(e.minX - kSlack, e.minY - kSlack, e.maxX + 1 + kSlack, e.maxY + 1 + kSlack);
    };
    for (int i = 0; i < std::max(n, last); ++i) {
      const TDrawLog* now = i < n ? &renderer.VisibleEntry(i) : nullptr;
      const TDrawLog* before = i < last ? &fLast[size_t(i)] : nullptr;
      if (now && before && SameEntry(*now, *before)) continue;
      if (now) mark(*now);
      if (before) mark(*before);
    }
  }
  fSeen = true;
  fLast.resize(size_t(n));
  // Byte copies: the entries are compared byte for byte, padding included.
  for (int i = 0; i < n; ++i) std::memcpy(static_cast<void*>(&fLast[size_t(i)]), &renderer.VisibleEntry(i), sizeof(TDrawLog));
}

void TViewDamage::AddRect(int x0, int y0, int x1, int y1) {
  x0 = std::max(x0, 0);
  y0 = std::max(y0, 0);
  x1 = std::min(x1, fWidth);
  y1 = std::min(y1, fHeight);
  if (x0 >= x1 || y0 >= y1) return;
  const int c1 = (x1 - 1) / kTile, r1 = (y1 - 1) / kTile;
  for (int r = y0 / kTile; r <= r1; ++r)
    std::fill_n(&fTiles[size_t(r) * size_t(fCols) + size_t(x0 / kTile)], c1 - x0 / kTile + 1, uint8_t(1));
}

void TViewDamage::AddAll() { std::fill(fTiles.begin(), fTiles.end(), uint8_t(1)); }

void TViewDamage::Clear() { std::fill(fTiles.begin(), fTiles.end(), uint8_t(0)); }

bool TViewDamage::IsEmpty() const { return std::find(fTiles.begin(), fTiles.end(), 1) == fTiles.end(); }

double TViewDamage::Share() const {
  if (fWidth < 1 || fHeight < 1) return 0;
  double pixels = 0;
  ForEachRect([&](int, int, int w, int h) { pixels += double(w) * h; });
  return pixels / (double(fWidth) * fHeight);
}
