// Polygon rasteriser (being filled in).
#include "uALSG_TBitmap.h"

void TALSGBitmap::DrawPolygon(const TALSGPolyData&, const TALSGBitmap*, uint32_t, uint32_t, uint32_t,
                              TALSGBlendMode, TALSGTextureFilter, const TALSGBitmap*, int, int) {
  FAlphaFlag = afAlpha;
}
void TALSGBitmap::DrawPolygonFill(const TALSGPolyData&, uint32_t, uint32_t, uint32_t, TALSGBlendMode,
                                  const TALSGBitmap*, int, int) {
  FAlphaFlag = afAlpha;
}
