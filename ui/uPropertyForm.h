// The property panel: four pages (Global, Object, Animation, Key), one file
// each, whose fields write straight into the open document while the user
// types; leaving a field records one undo step. The Key page's rows are typed
// (`TKeyRow`: kind, bound, the key field it reads and writes, widget state),
// so showing the selection (mixed values empty), writing it back and binding a
// field to a runtime input are the same code for every row.
#pragma once

#include "uPropertyValues.h"

#include <QEvent>
#include <QPointer>
#include <QString>
#include <QWidget>

#include <functional>
#include <memory>
#include <vector>

class QColor;
class QComboBox;
class QLabel;
class QLineEdit;
class QListWidget;
class QMenu;
class QPlainTextEdit;
class QPushButton;
class QStackedWidget;
class QTabWidget;
class QVBoxLayout;
class TBlendPad;
class TKinetra;
class TKinetraKey;
class TNumberFieldDrag;
class TProjectFile;
namespace KinetraObjectFields {
struct TObjectField;
}

// What the panel asks of the main window; the window fills it in.
struct TPropertyHost {
  std::function<TProjectFile&()> file;
  std::function<void(bool keepplay)> updateGUI;
  std::function<void()> pausePreview;
  // Runs a main menu command ("Object", "Add").
  std::function<void(const QString& menu, const QString& item)> menuCommand;
  std::function<int()> windowAlpha;  // 128..255, for the floating dialogs

  TProjectFile& File() const { return file(); }
  void UpdateGUI(bool keepplay) const { updateGUI(keepplay); }
  void PausePreview() const { pausePreview(); }
  void MenuCommand(const QString& menu, const QString& item) const { menuCommand(menu, item); }
  int WindowAlpha() const { return windowAlpha(); }
};

class TPropertyForm : public QWidget {
 public:
  // The easing names every easing box lists, item index = easing mode.
  static QStringList EasingList();

  TPropertyForm(TPropertyHost host, QWidget* parent);
  const TPropertyHost& Host() const { return fMain; }
  ~TPropertyForm() override;

  void UpdateGUI();
  void DrawPreview();
  // "Global", "Object", "Animation" or "Key".
  void SetPage(const QString& caption);
  QTabWidget* Pages() const { return fPages; }
  const TPropertyValueList& ValueList() const { return fEditList; }

  // A field by its control name (tests, screenshots).
  template <class T>
  T* Field(const QString& name) const {
    return findChild<T*>(name);
  }
  // The key field's input popup, rebuilt as when it opens.
  QMenu* InputMenu(QWidget* field);
  // Opens the field's dialog as a double click does (value or easing dialog).
  void OpenFieldDialog(QLineEdit* field);
  // Test seam: runs instead of a modal dialog's exec (gets the dialog shown).
  static void SetDialogHook(std::function<void(QWidget* dialog)> hook);
  // Test seam: asks for a colour instead of the colour dialog (invalid: cancelled).
  static void SetColorHook(std::function<QColor(const QColor& preset)> hook);

  struct TKeyRow;

 private:
  TProjectFile& File() const;
  QWidget* BuildGlobalPage();
  // What a page's list shows, selects, counts and reorders.
  struct TListRule {
    QString kind;  // "Object", "Animation": the menu and the control names
    int height;
    void (TProjectFile::*select)(int);
    int (TProjectFile::*selected)() const;
    int (TKinetra::*count)() const;
    void (TProjectFile::*swap)(int, int);
  };
  QListWidget* BuildListWithButtons(QWidget* page, QVBoxLayout* v, const TListRule& rule);
  QPushButton* AddButton(QWidget* parent, const QString& caption, const QString& name, std::function<void()> clicked);
  QWidget* BuildObjectPage();
  QWidget* BuildAnimationPage();
  QWidget* BuildKeyPage();
  QWidget* BuildKeySheet(int sheet, const QString& name, TBlendPad** pad);
  QLineEdit* AddNumber(QWidget* parent, const QString& name);
  void OnEvent(QWidget* w, QEvent::Type type, std::function<void()> fn);
  void WatchLeave(QWidget* w, std::function<void()> onLeave);

  void UpdateGlobalPage();
  void UpdateObjectPage();
  void UpdateAnimationPage();
  void UpdateKeyPage();
  void ShowKey(const TKinetraKey& key, bool first);

  bool IsKeyField(const QWidget* w) const;
  void UpdateKeyCurve(const TKinetraKey& key);
  void KeyFieldChanged(size_t row);
  void WriteKey(TKinetraKey& key);
  void KeyFieldLeft();
  void GlobalChanged();
  void FramerateChange();
  void CenteringAndRounding();
  void ObjectChanged(bool reload);
  void ObjectLeft();
  void Browse();
  void ChooseAtlas();
  void EditPhysics();
  void AnimationChanged(bool loopfields);
  void ChooseColor(QComboBox* box);
  bool EditKeysAllowed() const;
  void Leave();

  TPropertyHost fMain;
  bool GUIEventLock = false;
  bool fObjectReloadFlag = false;
  TPropertyValueList fEditList;
  TNumberFieldDrag* fDrag = nullptr;
  QTabWidget* fPages = nullptr;
  std::vector<TKeyRow> fKeyRows;

  // Global page.
  QLabel* fFileVersion = nullptr;
  QLabel* fFramerate = nullptr;
  QLineEdit* fCanvas[6]{};
  QPlainTextEdit* fUserMemo = nullptr;
  // Object page.
  QListWidget* fObjectList = nullptr;
  QWidget* fObjectPages = nullptr;
  QWidget* fSpineBox = nullptr;
  QWidget* fNullBox = nullptr;
  QWidget* fCameraBox = nullptr;
  QLineEdit *fObjName = nullptr, *fObjAlias = nullptr, *fObjPriority = nullptr;
  // A number row of the page and the field of an object table it shows.
  struct TObjectNumber {
    QLineEdit* edit;
    const KinetraObjectFields::TObjectField* field;
  };
  std::vector<TObjectNumber> fObjectNumbers;
  QComboBox *fObjEnable = nullptr, *fObjVisible = nullptr, *fObjParent = nullptr, *fObjBone = nullptr;
  QLineEdit* fObjOffset[3]{};
  QLineEdit* fObjScale[3]{};
  QLineEdit *fSpineFile = nullptr, *fNullFile = nullptr;
  QLabel* fSpineAtlas = nullptr;
  QComboBox *fSpineDuration = nullptr, *fSpineTexture = nullptr, *fSpineSkin = nullptr;
  QLineEdit *fCamAreaBegin = nullptr, *fCamAreaEnd = nullptr;
  QLineEdit* fCamRotate[3]{};
  QPlainTextEdit* fSettings = nullptr;
  // Animation page.
  QListWidget* fAnimList = nullptr;
  QWidget* fAnimFields = nullptr;
  QLineEdit* fAnimName = nullptr;
  QComboBox *fAnimBase = nullptr, *fAnimLoop = nullptr, *fAnimBegin = nullptr, *fAnimEnd = nullptr;
  QList<QPushButton*> fEditModeButtons;
  // Key page.
  QLabel* fKeyNone = nullptr;
  QWidget* fKeyCommon = nullptr;
  QStackedWidget* fKeySheets = nullptr;
  TBlendPad* fAlphaPad = nullptr;
  TBlendPad* fSeekPad = nullptr;
  class TEasingCurve* fKeyCurve = nullptr;
  QString fCurvePrefix;  // "TrackAlpha", "Color", ...: the easing last touched
};
