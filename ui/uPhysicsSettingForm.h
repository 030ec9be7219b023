// The physics settings dialog: one spring-bone group of an object's settings
// text as fields (empty means the default), with a live spring preview driven
// by the same runtime springs the rig uses.
#pragma once

#include "KinetraPhysicsSpring.h"
#include "uMisc.h"
#include "uPropertyValues.h"

#include <QDialog>
#include <QElapsedTimer>
#include <QPointF>

#include <memory>
#include <vector>

class QCheckBox;
class QComboBox;
class QLineEdit;
class QTimer;
class TKinetraStateRenderer;
class TNumberFieldDrag;

class TPhysicsSettingForm : public QDialog {
 public:
  // `alpha` 128..255: the floating windows' opacity.
  TPhysicsSettingForm(int alpha, QWidget* parent);
  ~TPhysicsSettingForm() override;

  // Reads the group's lines into the fields.
  void GetSetting(const std::u16string& groupname, const TStringList& lines);
  // Writes the fields back into `lines` in place (see PhysicsSettingText::Set).
  void SetSetting(TStringList& lines) const;
  // The chains of the object's renderer whose group is `groupname`, for the
  // "Target bones" model: only their bones and the way they hang are kept;
  // the dialog's fields drive them. Without a renderer: none.
  void SetTargetBones(TKinetraStateRenderer* renderer, const std::u16string& groupname);
  bool IsCancel = true;

  QLineEdit* Field(const QString& name) const;
  QComboBox* EnableCombo() const { return fEnable; }
  QComboBox* ModeCombo() const { return fMode; }
  const TPropertyValueList& Definitions() const { return fEditList; }
  // The preview's groups, rebuilt from the fields on every change.
  const std::vector<std::unique_ptr<TPhysicsGroupSpringBone>>& Groups() const { return FGroups; }
  void StepPreview(double seconds);
  QWidget* PreviewBox() const { return fPreview; }
  QComboBox* ModelCombo() const { return fModel; }
  // The drag offset of the preview (shared by every opening).
  static QPointF PreviewOffset();

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  void RebuildPreview();
  void PaintPreview(QWidget* box);
  void AngleTyped(QLineEdit* edit);

  TPropertyValueList fEditList;
  TNumberFieldDrag* fDrag = nullptr;
  std::u16string FGroupName;
  QComboBox* fEnable = nullptr;
  QComboBox* fMode = nullptr;
  std::vector<QLineEdit*> fFields;
  QCheckBox* fLink = nullptr;
  QComboBox* fModel = nullptr;
  QComboBox* fBones = nullptr;
  QCheckBox* fSwingX = nullptr;
  QCheckBox* fSwingY = nullptr;
  QWidget* fPreview = nullptr;
  QTimer* fTimer = nullptr;
  QElapsedTimer fClock;
  qint64 FPrevTime = 0;
  bool EventLock = false;
  bool fMouseDownFlag = false;
  QPointF fM;
  std::vector<std::unique_ptr<TPhysicsGroupSpringBone>> FGroups;
  // Each preview group's root matrix before the offset and swing move it.
  std::vector<TPhysicsMatrix4> fRootBase;
  std::vector<std::unique_ptr<TPhysicsGroupSpringBone>> fTargets;
};
