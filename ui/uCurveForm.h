// The Curves tab: the selected layer's key fields as lines over time, one per
// field ticked in the list, each segment bent by its key's easing. Key points
// are picked and dragged in time and value (TCurveView's rules: one undo step
// per drag, a key kept between its neighbours); Ctrl gathers keys. A press
// away from them moves the frame cursor, as the timeline's ruler does.
#pragma once

#include "uCurveView.h"
#include "uPreviewEngine.h"

#include <QWidget>

#include <functional>
#include <vector>

class QListWidget;
class TCurvePaintBox;

class TCurveForm : public QWidget {
 public:
  explicit TCurveForm(TPreviewEngine& engine, QWidget* parent = nullptr);

  std::function<void()> OnMainUpdateGUI;  // the main window's UpdateGUI(false)
  std::function<bool()> IsMainLocked;

  // The field list follows the current layer; the lines are drawn again.
  void UpdateGUI();
  // The fields ticked, in list order.
  std::vector<TCurveField> Shown() const;
  void SetShown(const std::vector<TCurveField>& fields);
  // The axes as they are drawn now (time fitted to the layer's keys, values
  // to the shown fields).
  TCurveGeometry Geometry() const;
  QWidget* PaintBox() const;
  QListWidget* FieldList() const { return fFields; }

 private:
  friend class TCurvePaintBox;
  void Paint(QWidget& box);
  void Press(QMouseEvent* e);
  void Move(QMouseEvent* e);
  void Release(QMouseEvent* e);
  // The frame cursor to `frame` (not below 0), the preview sought there.
  void Seek(TProjectFile& f, int frame);

  TPreviewEngine& fEngine;
  QListWidget* fFields = nullptr;
  TCurvePaintBox* fBox = nullptr;
  TCurveView fView;
  TCurveGeometry fDragGeometry;
  int fLayerType = -1;  // the layer type the field list was made for
  bool fFilling = false;
  bool fScrub = false;  // a press away from the key points moves the frame cursor
};
