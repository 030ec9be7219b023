// The flat overlays drawn over the preview's frame: axis lines, canvas frame,
// key path, camera frame, physics bones, status text, the Spine track
// inspector, the handle glyphs and the fired events. They read the engine and
// the document and never change the rig.
#pragma once

#include <QImage>

class QPainter;
class TPreviewEngine;

// Draws every overlay in its order, each under its display switch; `handles`
// is the glyph sheet (a null image draws no glyphs). w and h are the frame's size.
void DrawPreviewOverlays(QPainter& p, TPreviewEngine& engine, const QImage& handles, int w, int h);

// The inspector's wrap of a looping Spine track time into its loop.
double InspectorLoopTime(double t, double start, double end);
