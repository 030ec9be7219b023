// One user edit of the document. Everything that changes the rig, whether an
// operation of TProjectFile, a window or a script, does so inside a
// TProjectEdit: the items it hands out are marked changed as they are handed
// out, and the outermost open edit takes exactly one undo snapshot when it
// closes. Operations called inside an open edit join it, so an edit built
// from several operations is still one undo step. Edits that carry the same
// gesture (a drag, typing into one field) make one undo step together, taken
// when the gesture ends: TProjectFile::EndGesture, or the next edit that is
// not of that gesture, or an undo or redo.
#pragma once

#include "uProjectCommon.h"

class TProjectEdit {
 public:
  explicit TProjectEdit(TProjectFile& f, const void* gesture = nullptr);
  ~TProjectEdit();
  TProjectEdit(const TProjectEdit&) = delete;
  TProjectEdit& operator=(const TProjectEdit&) = delete;

  TProjectFile& File() const { return fFile; }
  // The rig's own fields (frame rate, canvas, memo).
  TKinetra& Rig() const;
  // The selected animation's own fields, or null.
  TKinetraAnimation* Animation() const;
  // The selected object of the selected animation (its layers and keys), or null.
  TKinetraObject* Object() const;
  // The rig-level object at the selected index (settings, files, layer names), or null.
  TKinetraObject* ReserveObject() const;
  // A key of the selected object (as GetKeyFromIndex), or null.
  TKinetraKey* Key(int layerindex, int keyindex) const;
  TKinetraKey* CurrentKey() const;
  // Any object or animation of the rig the edit writes.
  TKinetraObject& Touch(TKinetraObject& o) const;
  TKinetraAnimation& Touch(TKinetraAnimation& a) const;

 private:
  TProjectFile& fFile;
  const void* fGesture;
};
