#include "uPropertyForm.h"

#include "KinetraEasing.h"
#include "KinetraKeyFields.h"
#include "KinetraObjectFields.h"
#include "KinetraMisc.h"
#include "ProjectPaths.h"
#include "uEditorHost.h"
#include "uFlowLayout.h"
#include "uKeyRouting.h"
#include "uNumberField.h"
#include "uPhysicsSettingForm.h"
#include "uProjectCommon.h"
#include "uProjectEdit.h"
#include "uProjectInstance.h"
#include "uPropertyEdit.h"
#include "uPropertyEasingInputForm.h"
#include "uPropertyInputForm.h"

#include <QAction>
#include <QColorDialog>
#include <QComboBox>
#include <QFormLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QInputDialog>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMenu>
#include <QMouseEvent>
#include <QPainter>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScrollBar>
#include <QScrollArea>
#include <QStackedWidget>
#include <QTabWidget>
#include <QTextBlock>
#include <QVBoxLayout>

#include <cmath>
#include <type_traits>

using namespace NumberField;

namespace {

std::function<void(QWidget*)> gDialogHook;
std::function<QColor(const QColor&)> gColorHook;

int RunDialog(QDialog& d) {
  if (gDialogHook) {
    d.show();
    gDialogHook(&d);
    if (d.isVisible()) d.reject();
    return d.result();
  }
  return d.exec();
}

QString TextQuery(QWidget* parent, const QString& caption, const QString& prompt, const QString& value, bool* ok) {
  QInputDialog d(parent);
  d.setWindowTitle(caption);
  d.setLabelText(prompt);
  d.setTextValue(value);
  *ok = RunDialog(d) == QDialog::Accepted;
  return d.textValue();
}

// A box that refills its items when it drops down.
class TDropCombo : public QComboBox {
 public:
  using QComboBox::QComboBox;
  std::function<void()> OnDropDown;
  void showPopup() override {
    if (OnDropDown) {
      const QString keep = currentText();
      const QSignalBlocker block(this);
      OnDropDown();
      setCurrentText(keep);
    }
    QComboBox::showPopup();
  }
};

enum TFieldKind { fkNumber, fkItem, fkText, fkMemo, fkColor };
enum TTextSource { tsNone, tsAnimation, tsObjectTarget, tsPhysicsTarget };

const QStringList kSplines{"Linear", "Spline", "Hermit", "AutoBezier"};
const QStringList kColors{"000000", "0000FF", "FF0000", "FF00FF", "00FF00", "00FFFF", "FFFF00", "FFFFFF"};

template <class K>
K& As(TKinetraKey& k) {
  return static_cast<K&>(k);
}
template <class K>
const K& As(const TKinetraKey& k) {
  return static_cast<const K&>(k);
}

template <class M>
M FromDouble(double v) {
  if constexpr (std::is_floating_point_v<M>) return M(v);
  else return M(static_cast<long long>(v));
}

}  // namespace

// One key field: its control, row label, how it is edited and where it lives in the key.
struct TPropertyForm::TKeyField {
  QString control;
  QString label;
  TFieldKind kind = fkNumber;
  double lo = 0, hi = 0;
  bool ref = false;  // may hold an input reference
  QStringList items;
  TTextSource source = tsNone;
  std::function<double(const TKinetraKey&)> num;
  std::function<void(TKinetraKey&, double)> setNum;
  std::function<std::u16string(const TKinetraKey&)> text;
  std::function<void(TKinetraKey&, const std::u16string&)> setText;
};

#define KF_NUM(K, m)                                                                     \
  [](const TKinetraKey& k) { return double(As<K>(k).m); },                             \
      [](TKinetraKey& k, double v) {                                                     \
        using M = std::remove_reference_t<decltype(As<K>(k).m)>;                         \
        As<K>(k).m = FromDouble<M>(v);                                                   \
      }
#define KF_TEXT(K, m) \
  [](const TKinetraKey& k) { return As<K>(k).m; }, [](TKinetraKey& k, const std::u16string& v) { As<K>(k).m = v; }

namespace {

using TKeyField = TPropertyForm::TKeyField;

// A number row: its key field, bounds and input references come from the rig's field tables.
TKeyField Num(QString control, QString label) {
  TKeyField f;
  f.control = control;
  f.label = label;
  const KinetraKeyFields::TKeyField* field = KinetraKeyFields::FieldForControl(control.toStdString());
  Q_ASSERT(field);
  if (!field) return f;
  f.lo = field->edit.lo;
  f.hi = field->edit.hi;
  f.ref = field->edit.refs;
  f.num = field->get;
  f.setNum = field->set;
  return f;
}
TKeyField Item(QString control, QString label, QStringList items, std::function<double(const TKinetraKey&)> get,
               std::function<void(TKinetraKey&, double)> set, TFieldKind kind = fkItem) {
  TKeyField f;
  f.control = control;
  f.label = label;
  f.hi = items.size() - 1;
  f.num = std::move(get);
  f.setNum = std::move(set);
  f.kind = kind;
  f.items = std::move(items);
  if (kind == fkColor) f.hi = 16777215;
  return f;
}
TKeyField Text(QString control, QString label, QStringList items, TTextSource source,
               std::function<std::u16string(const TKinetraKey&)> get,
               std::function<void(TKinetraKey&, const std::u16string&)> set, TFieldKind kind = fkText) {
  TKeyField f;
  f.control = control;
  f.label = label;
  f.kind = kind;
  f.items = std::move(items);
  f.source = source;
  f.text = std::move(get);
  f.setText = std::move(set);
  return f;
}

// The fields both blend key families carry under the same names.
template <class K>
void AddBlendFields(std::vector<TKeyField>& v, const QString& p) {
  v.push_back(Item(p + "AllowCombo", "Allow", {"allow diffrent", "allow always"}, KF_NUM(K, AnimationAllowAlways)));
  v.push_back(Text(p + "AnimationCombo", "Animation", {"none", "empty"}, tsAnimation, KF_TEXT(K, Animation)));
  v.push_back(Item(p + "AddCombo", "Set / add", {"setAnimation", "addAnimation"}, KF_NUM(K, AnimationAdd)));
  v.push_back(Item(p + "MixBlendCombo", "Mix blend", {"mix replace", "mix add"}, KF_NUM(K, AnimationMixBlend)));
  v.push_back(Item(p + "LoopCombo", "Loop", {"play once", "play loop"}, KF_NUM(K, AnimationLoop)));
  v.push_back(Num(p + "MixDurationEdit", "Mix duration time"));
  v.push_back(Num(p + "LoopBeginEdit", "Custom loop time (begin,end)"));
  v.push_back(Num(p + "LoopEndEdit", "Custom loop time (begin,end)"));
}

// Key fields by sheet: 0 common, then the sheets in the order of kSheets.
std::vector<std::pair<int, TKeyField>> KeyFieldTable() {
  std::vector<std::pair<int, TKeyField>> t;
  const QStringList easings = TPropertyForm::EasingList();
  const auto add = [&](int sheet, std::vector<TKeyField> v) {
    for (auto& f : v) t.emplace_back(sheet, std::move(f));
  };
  using K = TKinetraKey;
  add(0, {Num("PrevTrackAlphaEdit", "Previous"),
          Num("CurrentTrackAlphaEdit", "Current"),
          Item("TrackAlphaEasingCombo", "Easing", easings, KF_NUM(K, TrackAlphaEasing)),
          Num("TrackAlphaPowerEdit", "Power")});
  {
    using B = TKinetraAnimBlend4Key;
    std::vector<TKeyField> v;
    AddBlendFields<B>(v, "AnimBlend");
    v.push_back(Num("BlendAlphaXEdit", "Alpha xy"));
    v.push_back(Num("BlendAlphaYEdit", "Alpha xy"));
    v.push_back(Item("BlendAlphaSplineCombo", "Spline", kSplines, KF_NUM(B, BlendAlphaSpline)));
    v.push_back(Item("BlendAlphaEasingCombo", "Easing", easings, KF_NUM(B, BlendAlphaEasing)));
    v.push_back(Num("BlendAlphaPowerEdit", "Power"));
    add(1, std::move(v));
  }
  {
    using S = TKinetraSeekBlend4Key;
    std::vector<TKeyField> v;
    AddBlendFields<S>(v, "SeekBlend");
    v.push_back(Num("SeekTimeXEdit", "Time xy"));
    v.push_back(Num("SeekTimeYEdit", "Time xy"));
    v.push_back(Item("SeekTimeSplineCombo", "Spline", kSplines, KF_NUM(S, SeekTimeSpline)));
    v.push_back(Item("SeekTimeEasingCombo", "Easing", easings, KF_NUM(S, SeekTimeEasing)));
    v.push_back(Num("SeekTimePowerEdit", "Power"));
    add(2, std::move(v));
  }
  {
    using T = TKinetraTransformKey;
    std::vector<TKeyField> v;
    for (const char* name : {"Position", "Scale", "Rotate"})
      for (const char* axis : {"X", "Y", "Z"})
        v.push_back(Num(QString::fromLatin1(name) + axis + "Edit", QString::fromLatin1(name) + " x,y,z"));
    v.push_back(Item("TransSplineCombo", "Spline", kSplines, KF_NUM(T, TransSpline)));
    v.push_back(Item("RotateOrderCombo", "Rotate order", {"pass(zyx)", "xyz", "xzy", "yxz", "yzx", "zxy", "zyx"},
                     KF_NUM(T, RotateOrder)));
    v.push_back(Item("TransformEasingCombo", "Easing", easings, KF_NUM(T, TransformEasing)));
    v.push_back(Num("TransformPowerEdit", "Power"));
    v.push_back(Item("MulColorCombo", "Multiply color", kColors, KF_NUM(T, MulColor), fkColor));
    v.push_back(Num("ColorAlphaEdit", "Alpha(Opacity)"));
    v.push_back(Item("TintColorCombo", "Tint color", kColors, KF_NUM(T, TintColor), fkColor));
    v.push_back(Item("ColorEasingCombo", "Color easing", easings, KF_NUM(T, ColorEasing)));
    v.push_back(Num("ColorPowerEdit", "Color power"));
    add(3, std::move(v));
  }
  {
    using E = TKinetraEventKey;
    add(4, {Text("EventIDCombo", "ID", {"none", "event"}, tsNone, KF_TEXT(E, ID)),
            Item("EventAllowCombo", "Allow", {"allow diffrent", "allow always"}, KF_NUM(E, AllowAlways)),
            Item("EventIgnitionCombo", "Ignition", {"one shot", "ignition always"}, KF_NUM(E, IgnitionAlways)),
            Text("EventString0Memo", "Strings", {}, tsNone, KF_TEXT(E, EventString[0]), fkMemo),
            Text("EventString1Memo", "Strings", {}, tsNone, KF_TEXT(E, EventString[1]), fkMemo),
            Num("EventFloat0Edit", "Floats"),
            Num("EventFloat1Edit", "Floats")});
  }
  {
    using P = TKinetraPriorityKey;
    add(5, {Num("PriorityEdit", "Priority"),
            Item("PriorityEasingCombo", "Easing", easings, KF_NUM(P, PriorityEasing)),
            Num("PriorityPowerEdit", "Power")});
  }
  {
    using S = TKinetraStateKey;
    add(6, {Item("StateEnableCombo", "Enable", {"false", "true"}, KF_NUM(S, Enable)),
            Item("StateVisibleCombo", "Visible", {"false", "true"}, KF_NUM(S, Visible))});
  }
  {
    using F = TKinetraPhysicsForceKey;
    std::vector<TKeyField> v{Text("ObjectTargetCombo", "Object target", {"self", "all"}, tsObjectTarget, KF_TEXT(F, ObjectTarget)),
                             Text("PhysicsTargetCombo", "Physics target", {"none", "all"}, tsPhysicsTarget,
                                  KF_TEXT(F, PhysicsTarget))};
    for (const char* axis : {"X", "Y", "Z"})
      v.push_back(Num(QStringLiteral("ForceVector%1Edit").arg(axis), "Direction vector x,y,z"));
    v.push_back(Item("ForceEasingCombo", "Easing", easings, KF_NUM(F, ForceEasing)));
    v.push_back(Num("ForcePowerEdit", "Power"));
    v.push_back(Item("ForceSplineCombo", "Spline", kSplines, KF_NUM(F, ForceSpline)));
    v.push_back(Num("WiggleRatioEdit", "Wiggle (ratio , cycle per sec)"));
    v.push_back(Num("WiggleCycleEdit", "Wiggle (ratio , cycle per sec)"));
    add(7, std::move(v));
  }
  return t;
}

// Sheets of the Key page, by the first table index above.
const char* const kSheets[] = {"KeyAnimBlendSheet", "KeySeekBlendSheet",   "KeyTransformSheet",
                               "KeyEventSheet",     "KeyPrioritySheet",    "KeyEnableSheet",
                               "KeyPhysicsForceSheet"};

int SheetOf(LayerType t) {
  switch (t) {
    case anlAnimBlend4:
    case anlAnimBlend2:
    case anlAnimBlend1: return 1;
    case anlSeekBlend4:
    case anlSeekBlend2:
    case anlSeekBlend1: return 2;
    case anlTransform: return 3;
    case anlEvent: return 4;
    case anlPriority: return 5;
    case anlState: return 6;
    case anlPhysicsForce: return 7;
    default: return 0;
  }
}

// The easing and power a key's sheet is chiefly about: the curve the Key page draws.
std::pair<EasingMode, float> MainEasing(const TKinetraKey& k) {
  switch (SheetOf(k.GetLayerType())) {
    case 1: return {As<TKinetraAnimBlend4Key>(k).BlendAlphaEasing, As<TKinetraAnimBlend4Key>(k).BlendAlphaPower};
    case 2: return {As<TKinetraSeekBlend4Key>(k).SeekTimeEasing, As<TKinetraSeekBlend4Key>(k).SeekTimePower};
    case 3: return {As<TKinetraTransformKey>(k).TransformEasing, As<TKinetraTransformKey>(k).TransformPower};
    case 5: return {As<TKinetraPriorityKey>(k).PriorityEasing, As<TKinetraPriorityKey>(k).PriorityPower};
    case 7: return {As<TKinetraPhysicsForceKey>(k).ForceEasing, As<TKinetraPhysicsForceKey>(k).ForcePower};
    default: return {k.TrackAlphaEasing, k.TrackAlphaPower};
  }
}

QString ColorText(double v) { return QString::asprintf("%06X", unsigned(v) & 0xFFFFFFu); }

}  // namespace

// ---------------------------------------------------------------- blend pads

const QColor kLiveInputColor(255, 136, 68);

// The pad of an animation blend (alpha, range 1) or seek blend (time, range 10)
// key: the path through the layer's keys, the selected keys, the live input point.
class TBlendPad : public QWidget {
 public:
  TBlendPad(TPropertyForm* form, const TPropertyHost& main, double range, QWidget* parent)
      : QWidget(parent), fForm(form), fMain(main), fRange(range) {
    setFixedSize(240, 240);
  }
  bool fDown = false;
  QPoint fLast;

 protected:
  TProjectFile& File() const { return fMain.File(); }
  int Radius() const { return std::min(width(), height()) / 2 - 20; }
  QPointF At(double x, double y) const {
    const double r = Radius() / fRange;
    return {width() / 2 + x * r, height() / 2 - y * r};
  }
  double Resolve(float v) const {
    const double x = File().GetObjectInputValue(File().SelectObject(), v);
    return std::clamp(x, -fRange, fRange);
  }

  void paintEvent(QPaintEvent*) override {
    QPainter p(this);
    p.fillRect(rect(), QColor(68, 68, 68));
    const int r = Radius();
    const QPointF c(width() / 2.0, height() / 2.0);
    p.setPen(QColor(102, 102, 102));
    p.drawLine(QPointF(0, c.y()), QPointF(width(), c.y()));
    p.drawLine(QPointF(c.x(), 0), QPointF(c.x(), height()));
    p.drawEllipse(c, r, r);
    TKinetraLayer* layer = File().CurrentLayer();
    TKinetraKey* cur = File().CurrentKey();
    if (!layer || !cur || !cur->HasAlphaXY()) return;
    const int n = layer->KeyCount();
    const auto key = [&](int i) -> const TKinetraKey& { return layer->Key(std::clamp(i, 0, n - 1)); };
    for (int i = 0; i + 1 < n; ++i) {
      const TKinetraKey &k0 = key(i - 1), &k1 = key(i), &k2 = key(i + 1), &k3 = key(i + 2);
      p.setPen(&k1 == cur ? QColor(170, 170, 68) : QColor(68, 136, 136));
      QPointF prev = At(Resolve(k1.GetAlphaX()), Resolve(k1.GetAlphaY()));
      for (int s = 1; s <= 8; ++s) {
        const float t = s / 8.0f;
        const auto sp = [&](auto get) {
          return TKinetraMisc::SplineFloat(k1.GetAlphaSpline(), float(Resolve(get(k0))), float(Resolve(get(k1))),
                                           float(Resolve(get(k2))), float(Resolve(get(k3))), t, 1.0f);
        };
        const QPointF q = At(sp([](const TKinetraKey& k) { return k.GetAlphaX(); }),
                             sp([](const TKinetraKey& k) { return k.GetAlphaY(); }));
        p.drawLine(prev, q);
        prev = q;
      }
    }
    const std::array<bool, 4> exists = File().GetInstanceAnimationExists();
    const QPointF ends[4] = {{c.x(), c.y() - r}, {c.x() + r, c.y()}, {c.x(), c.y() + r}, {c.x() - r, c.y()}};
    for (int i = 0; i < 4; ++i)
      if (exists[size_t(i)]) p.fillRect(QRectF(ends[i] - QPointF(4, 4), QSizeF(8, 8)), QColor(255, 136, 255));
    const auto square = [&](QPointF at, QColor inside) {
      p.fillRect(QRectF(at - QPointF(5, 5), QSizeF(10, 10)), Qt::black);
      p.fillRect(QRectF(at - QPointF(4, 4), QSizeF(8, 8)), inside);
    };
    for (int i = 0; i < File().MultiKeyCount(); ++i)
      if (TKinetraKey* k = File().GetKeyFromIndex(File().MultiKey(i).Layer, File().MultiKey(i).Key); k && k != cur)
        square(At(Resolve(k->GetAlphaX()), Resolve(k->GetAlphaY())), QColor(187, 187, 187));
    square(At(Resolve(cur->GetAlphaX()), Resolve(cur->GetAlphaY())), QColor(255, 255, 68));
    // Where the inputs the keys refer to stand now: small marks on top, so
    // they stay visible inside a selected key's square.
    for (int i = 0; i < n; ++i) {
      const TKinetraKey& k = layer->Key(i);
      if (!IsInputReferenceValue(k.GetAlphaX()) && !IsInputReferenceValue(k.GetAlphaY())) continue;
      const QPointF at = At(Resolve(k.GetAlphaX()), Resolve(k.GetAlphaY()));
      p.fillRect(QRectF(at - QPointF(3, 3), QSizeF(6, 6)), Qt::black);
      p.fillRect(QRectF(at - QPointF(2, 2), QSizeF(4, 4)), kLiveInputColor);
    }
    p.setPen(QColor(238, 238, 238));
    p.drawText(4, height() - 20, QString::asprintf("x : %.3f", Resolve(cur->GetAlphaX())));
    p.drawText(4, height() - 6, QString::asprintf("y : %.3f", Resolve(cur->GetAlphaY())));
  }

  void mousePressEvent(QMouseEvent* ev) override {
    fDown = ev->button() == Qt::LeftButton;
    fLast = ev->position().toPoint();
  }
  void mouseMoveEvent(QMouseEvent* ev) override {
    if (!fDown) return;
    const QPoint at = ev->position().toPoint();
    const double unit = fRange / Radius();
    const double dx = (at.x() - fLast.x()) * unit, dy = -(at.y() - fLast.y()) * unit;
    fLast = at;
    Shift(dx, dy, false);
  }
  void mouseReleaseEvent(QMouseEvent* ev) override {
    if (!fDown) return;
    fDown = false;
    Shift(0, 0, ev->modifiers() & Qt::ShiftModifier);
    File().EndGesture();
    fMain.UpdateGUI(false);
  }
  void Shift(double dx, double dy, bool snap) {
    TProjectFile& f = File();
    if (!f.CurrentKey() || !f.CurrentKey()->HasAlphaXY() || f.PreviewMode() == pmTest) return;
    // A drag across the pad is one undo step.
    TProjectEdit edit(f, this);
    TKinetraKey* cur = edit.CurrentKey();
    const auto move = [&](TKinetraKey& k) {
      const auto step = [&](float v, double d) {
        if (IsInputReferenceValue(v)) return v;
        double x = std::clamp(v + d, -fRange, fRange);
        if (snap) x = std::round(x / fRange * 10) * fRange / 10;
        return float(std::round(x * 1000) / 1000);
      };
      k.SetAlphaX(step(k.GetAlphaX(), dx));
      k.SetAlphaY(step(k.GetAlphaY(), dy));
    };
    move(*cur);
    for (int i = 0; i < f.MultiKeyCount(); ++i)
      if (TKinetraKey* k = edit.Key(f.MultiKey(i).Layer, f.MultiKey(i).Key); k && k != cur && k->HasAlphaXY())
        move(*k);
    update();
    fForm->UpdateGUI();
  }

 private:
  TPropertyForm* fForm;
  const TPropertyHost& fMain;
  double fRange;
};

// ---------------------------------------------------------------- the panel

QStringList TPropertyForm::EasingList() {
  QStringList r;
  for (auto n : TKinetraMisc::EasingModeNames) r << ToQString(n);
  return r;
}

void TPropertyForm::SetDialogHook(std::function<void(QWidget*)> hook) { gDialogHook = std::move(hook); }
void TPropertyForm::SetColorHook(std::function<QColor(const QColor&)> hook) { gColorHook = std::move(hook); }

TPropertyForm::TPropertyForm(TPropertyHost host, QWidget* parent) : QWidget(parent), fMain(std::move(host)) {
  setObjectName(QStringLiteral("PropertyForm"));
  std::string reason;
  if (!fEditList.LoadFromFile("property_values.txt", reason)) {
    ShowError(u"file not found : property_values.txt", true);
  }
  fDrag = new TNumberFieldDrag(this, [this](QLineEdit* e) {
    return TDragRule::From(fEditList.Definition(FromQString(e->objectName())));
  });
  fDrag->OnDoubleClick = [this](QLineEdit* e) { OpenFieldDialog(e); };
  auto* v = new QVBoxLayout(this);
  v->setContentsMargins(0, 0, 0, 0);
  fPages = new QTabWidget(this);
  fPages->setObjectName(QStringLiteral("PageControl"));
  fPages->setDocumentMode(true);
  const auto scrolled = [this](QWidget* page) {
    auto* s = new QScrollArea(fPages);
    s->setWidget(page);
    s->setWidgetResizable(true);
    s->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    for (auto* c : page->findChildren<QComboBox*>())
      c->setSizeAdjustPolicy(QComboBox::AdjustToMinimumContentsLengthWithIcon);
    // A field that does not fit beside its label goes under it, so the page fits the panel's width.
    for (auto* f : page->findChildren<QFormLayout*>()) f->setRowWrapPolicy(QFormLayout::WrapLongRows);
    return s;
  };
  fPages->addTab(scrolled(BuildGlobalPage()), QStringLiteral("Global"));
  fPages->addTab(scrolled(BuildObjectPage()), QStringLiteral("Object"));
  fPages->addTab(scrolled(BuildAnimationPage()), QStringLiteral("Animation"));
  fPages->addTab(scrolled(BuildKeyPage()), QStringLiteral("Key"));
  v->addWidget(fPages);
}

TPropertyForm::~TPropertyForm() = default;

TProjectFile& TPropertyForm::File() const { return fMain.File(); }

void TPropertyForm::SetPage(const QString& caption) {
  for (int i = 0; i < fPages->count(); ++i)
    if (fPages->tabText(i) == caption) fPages->setCurrentIndex(i);
}

QLineEdit* TPropertyForm::AddNumber(QWidget* parent, const QString& name) {
  auto* e = new QLineEdit(parent);
  e->setObjectName(name);
  // Three to a row in a 300-pixel panel.
  e->setMinimumWidth(40);
  e->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Fixed);
  fDrag->Attach(e);
  return e;
}

// Runs `fn` on every event of `type` that reaches `w`, letting the event go on.
void TPropertyForm::OnEvent(QWidget* w, QEvent::Type type, std::function<void()> fn) {
  struct TWatch : QObject {
    QEvent::Type type;
    std::function<void()> fn;
    bool eventFilter(QObject*, QEvent* e) override {
      if (e->type() == type) fn();
      return false;
    }
  };
  auto* f = new TWatch;
  f->setParent(w);
  f->type = type;
  f->fn = std::move(fn);
  w->installEventFilter(f);
}

// Leaving a field: focus moving away, or Enter in a one-line field.
void TPropertyForm::WatchLeave(QWidget* w, std::function<void()> onLeave) {
  OnEvent(w, QEvent::FocusOut, std::move(onLeave));
}

bool TPropertyForm::EditKeysAllowed() const {
  return !GUIEventLock && File().PreviewMode() != pmTest && File().CurrentObject();
}

// ---------------------------------------------------------------- Global page

QWidget* TPropertyForm::BuildGlobalPage() {
  auto* page = new QWidget;
  auto* v = new QVBoxLayout(page);
  fFileVersion = new QLabel(page);
  fFileVersion->setObjectName(QStringLiteral("FileVersion"));
  fFramerate = new QLabel(page);
  fFramerate->setObjectName(QStringLiteral("Framerate"));
  auto* rate = new QPushButton(QStringLiteral("Framerate change"), page);
  rate->setObjectName(QStringLiteral("FramerateChangeButton"));
  connect(rate, &QPushButton::clicked, this, &TPropertyForm::FramerateChange);
  v->addWidget(fFileVersion);
  v->addWidget(fFramerate);
  v->addWidget(rate);
  auto* canvas = new QGroupBox(QStringLiteral("Canvas size"), page);
  auto* form = new QFormLayout(canvas);
  const char* names[6] = {"CanvasSizeWidthEdit", "CanvasSizeHeightEdit", "CanvasSizeDepthEdit",
                          "CanvasOffsetXEdit",   "CanvasOffsetYEdit",    "CanvasOffsetZEdit"};
  for (int row = 0; row < 2; ++row) {
    auto* h = new QHBoxLayout;
    for (int i = 0; i < 3; ++i) {
      QLineEdit* e = fCanvas[row * 3 + i] = AddNumber(canvas, QString::fromLatin1(names[row * 3 + i]));
      connect(e, &QLineEdit::textChanged, this, &TPropertyForm::GlobalChanged);
      WatchLeave(e, [this] { Leave(); });
      h->addWidget(e);
    }
    form->addRow(row == 0 ? QStringLiteral("Size") : QStringLiteral("Offset"), h);
  }
  auto* center = new QPushButton(QStringLiteral("Centering and Rounding"), canvas);
  center->setObjectName(QStringLiteral("CenteringButton"));
  connect(center, &QPushButton::clicked, this, &TPropertyForm::CenteringAndRounding);
  form->addRow(center);
  v->addWidget(canvas);
  v->addWidget(new QLabel(QStringLiteral("User memo field"), page));
  fUserMemo = new QPlainTextEdit(page);
  fUserMemo->setObjectName(QStringLiteral("UserMemo"));
  MarkFreeText(fUserMemo);
  connect(fUserMemo, &QPlainTextEdit::textChanged, this, [this] {
    if (GUIEventLock) return;
    TStringList lines;
    for (const QString& l : fUserMemo->toPlainText().split(QLatin1Char('\n'))) lines.push_back(FromQString(l));
    TProjectEdit(File(), fUserMemo).Rig().UserMemo() = lines;
  });
  WatchLeave(fUserMemo, [this] { File().EndGesture(); });
  v->addWidget(fUserMemo, 1);
  return page;
}

void TPropertyForm::UpdateGlobalPage() {
  TKinetra& rig = File().Anim();
  fFileVersion->setText(QString::asprintf("File version : %d (latest:%d)", rig.LoadVersion(), TKinetra::kFileVersion));
  fFramerate->setText(QString::asprintf("Framerate : %d", rig.Framerate()));
  const float vals[6] = {rig.Size.x, rig.Size.y, rig.Size.z, rig.Offset.x, rig.Offset.y, rig.Offset.z};
  for (int i = 0; i < 6; ++i)
    if (fCanvas[i]->text() != ToQString(Format3(vals[i]))) fCanvas[i]->setText(ToQString(Format3(vals[i])));
  QStringList memo;
  for (const auto& l : rig.UserMemo()) memo << ToQString(l);
  if (fUserMemo->toPlainText() != memo.join(QLatin1Char('\n')))
    fUserMemo->setPlainText(memo.join(QLatin1Char('\n')));
}

void TPropertyForm::GlobalChanged() {
  if (GUIEventLock) return;
  TProjectEdit edit(File(), &fCanvas);
  TKinetra& rig = edit.Rig();
  const auto val = [&](int i, double lo, double hi) { return float(Clamp(ParseOr(FromQString(fCanvas[i]->text()), 0), lo, hi)); };
  rig.Size = {val(0, 0, 8192), val(1, 0, 8192), val(2, 0, 8192)};
  rig.Offset = {val(3, -65535, 65535), val(4, -65535, 65535), val(5, -65535, 65535)};
}

void TPropertyForm::FramerateChange() {
  TKinetra& rig = File().Anim();
  bool ok = false;
  const QString answer = TextQuery(this, QStringLiteral("Set base frame rate"), QStringLiteral("framerate"),
                                   QString::number(rig.Framerate()), &ok);
  if (!ok || answer.isEmpty()) return;
  bool isnum = false;
  int rate = answer.trimmed().toInt(&isnum);
  if (!isnum) rate = 30;
  if (rate < 5 || rate > 60) return;
  if (rate != rig.Framerate() && ConfirmYesNo(u"project.framerate")) {
    TProjectEdit edit(File());
    edit.Rig().StretchFramerate(rig.Framerate(), rate);
  }
  fMain.UpdateGUI(false);
}

void TPropertyForm::CenteringAndRounding() {
  {
    TProjectEdit edit(File());
    TKinetra& rig = edit.Rig();
    CenterCanvas(rig.Size, rig.Offset);
  }
  UpdateGUI();
}

// ---------------------------------------------------------------- Object page

// The page's list (a click selects) and its buttons: Add, Delete and Clone run
// the main menu's commands of that name; Up and Down swap the selected item with
// its neighbour and follow it (edit mode only).
QListWidget* TPropertyForm::BuildListWithButtons(QWidget* page, QVBoxLayout* v, const QString& kind, int height,
                                                 std::function<void(int)> select, std::function<int()> selected,
                                                 std::function<int()> count,
                                                 std::function<void(int, int)> swapAndFollow) {
  auto* list = new QListWidget(page);
  list->setObjectName(kind + QStringLiteral("List"));
  list->setMaximumHeight(height);
  connect(list, &QListWidget::currentRowChanged, this, [this, select](int row) {
    if (GUIEventLock || row < 0) return;
    select(row);
    fMain.UpdateGUI(false);
  });
  v->addWidget(list);
  // The buttons take as many rows as the panel's width needs.
  auto* bar = new QWidget(page);
  auto* buttons = new TFlowLayout(bar);
  for (const char* b : {"Add", "Delete", "Clone", "Up", "Down"}) {
    const QString caption = QString::fromLatin1(b);
    auto* btn = new QPushButton(caption, page);
    btn->setObjectName(kind + caption + QStringLiteral("Button"));
    fEditModeButtons << btn;
    buttons->addWidget(btn);
    connect(btn, &QPushButton::clicked, this, [=, this] {
      if (caption == QLatin1String("Up") || caption == QLatin1String("Down")) {
        const int i = selected(), j = i + (caption == QLatin1String("Up") ? -1 : 1);
        if (File().PreviewMode() != pmEdit || i < 0 || j < 0 || j >= count()) return;
        swapAndFollow(i, j);
        fMain.UpdateGUI(false);
      } else {
        fMain.MenuCommand(kind, caption);
      }
    });
  }
  v->addWidget(bar);
  return list;
}

QWidget* TPropertyForm::BuildObjectPage() {
  auto* page = new QWidget;
  auto* v = new QVBoxLayout(page);
  fObjectList = BuildListWithButtons(
      page, v, QStringLiteral("Object"), 120, [this](int row) { File().SetSelectObject(row); },
      [this] { return File().SelectObject(); }, [this] { return File().Anim().ObjectCount(); },
      [this](int i, int j) {
        File().SwapObject(i, j);
        File().SetSelectObject(j);
      });
  fObjectPages = new QWidget(page);
  auto* ov = new QVBoxLayout(fObjectPages);
  ov->setContentsMargins(0, 0, 0, 0);
  auto* common = new QGroupBox(QStringLiteral("Common"), fObjectPages);
  auto* form = new QFormLayout(common);
  const auto line = [&](QWidget* parent, const QString& name) {
    auto* e = new QLineEdit(parent);
    e->setObjectName(name);
    MarkFreeText(e);
    return e;
  };
  const auto combo = [&](QWidget* parent, const QString& name, QStringList items, bool editable = false) {
    auto* c = new TDropCombo(parent);
    c->setObjectName(name);
    c->addItems(items);
    c->setEditable(editable);
    return c;
  };
  fObjName = line(common, QStringLiteral("ObjectNameEdit"));
  fObjAlias = line(common, QStringLiteral("ObjectAliasEdit"));
  auto* names = new QHBoxLayout;
  names->addWidget(fObjName);
  names->addWidget(fObjAlias);
  form->addRow(QStringLiteral("Name , Alias name"), names);
  fObjEnable = combo(common, QStringLiteral("ObjectEnableCombo"), {"false", "true"});
  fObjVisible = combo(common, QStringLiteral("ObjectVisibleCombo"), {"false", "true"});
  form->addRow(QStringLiteral("Enable"), fObjEnable);
  form->addRow(QStringLiteral("Visible"), fObjVisible);
  const auto triple = [&](QWidget* parent, QLineEdit** out, const char* base, const QString& label, QFormLayout* f) {
    auto* h = new QHBoxLayout;
    const char* axes[3] = {"X", "Y", "Z"};
    for (int i = 0; i < 3; ++i) h->addWidget(out[i] = AddNumber(parent, QStringLiteral("%1%2Edit").arg(base, axes[i])));
    f->addRow(label, h);
  };
  triple(common, fObjOffset, "ObjectOffset", QStringLiteral("Offset x,y,z"), form);
  triple(common, fObjScale, "ObjectScale", QStringLiteral("Scale x,y,z"), form);
  auto* parentBox = combo(common, QStringLiteral("ObjectParentCombo"), {});
  fObjParent = parentBox;
  auto* boneBox = combo(common, QStringLiteral("ObjectBoneCombo"), {"none"}, true);
  fObjBone = boneBox;
  boneBox->OnDropDown = [this, boneBox] {
    boneBox->clear();
    boneBox->addItem(QStringLiteral("none"));
    const int parent = fObjParent->currentIndex() - 1;
    if (parent >= 0 && parent < File().Anim().ObjectCount())
      if (auto* inst = File().GetObjectInstance(parent))
        for (const auto& b : File().GetSpineBoneList(inst->Renderer())) boneBox->addItem(ToQString(b));
  };
  auto* group = new QHBoxLayout;
  group->addWidget(fObjParent);
  group->addWidget(fObjBone);
  form->addRow(QStringLiteral("Group (parent object , bone)"), group);
  fObjPriority = AddNumber(common, QStringLiteral("ObjectPriorityEdit"));
  form->addRow(QStringLiteral("Draw priority"), fObjPriority);
  ov->addWidget(common);

  fSpineBox = new QGroupBox(QStringLiteral("Spine object"), fObjectPages);
  auto* sf = new QFormLayout(fSpineBox);
  fSpineFile = line(fSpineBox, QStringLiteral("SpineFileEdit"));
  // Wide enough to read a name: a narrow panel puts the row under its label.
  fSpineFile->setMinimumWidth(140);
  auto* browse = new QPushButton(QStringLiteral("browse"), fSpineBox);
  browse->setObjectName(QStringLiteral("SpineBrowseButton"));
  connect(browse, &QPushButton::clicked, this, &TPropertyForm::Browse);
  auto* fileRow = new QHBoxLayout;
  fileRow->addWidget(fSpineFile);
  fileRow->addWidget(browse);
  sf->addRow(QStringLiteral("File"), fileRow);
  // The atlas in use; "choose" picks one when the export did not name it after the skeleton.
  fSpineAtlas = new QLabel(fSpineBox);
  fSpineAtlas->setObjectName(QStringLiteral("SpineAtlasLabel"));
  fSpineAtlas->setMinimumWidth(140);
  fSpineAtlas->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
  auto* chooseAtlas = new QPushButton(QStringLiteral("choose"), fSpineBox);
  chooseAtlas->setObjectName(QStringLiteral("SpineAtlasButton"));
  connect(chooseAtlas, &QPushButton::clicked, this, &TPropertyForm::ChooseAtlas);
  auto* atlasRow = new QHBoxLayout;
  atlasRow->addWidget(fSpineAtlas, 1);
  atlasRow->addWidget(chooseAtlas);
  sf->addRow(QStringLiteral("Atlas"), atlasRow);
  fSpineDuration = combo(fSpineBox, QStringLiteral("SpineDurationCombo"), {"0.0", "0.25", "0.5", "0.75", "1.0"}, true);
  sf->addRow(QStringLiteral("Default duration"), fSpineDuration);
  fSpineTexture = combo(fSpineBox, QStringLiteral("SpineTextureCombo"), {"Bleed", "PreMultiplyAlpha"});
  sf->addRow(QStringLiteral("Texture mode"), fSpineTexture);
  auto* skin = combo(fSpineBox, QStringLiteral("SpineSkinCombo"), {}, true);
  fSpineSkin = skin;
  skin->OnDropDown = [this, skin] {
    skin->clear();
    for (const auto& s : File().GetSpineSkinList()) skin->addItem(ToQString(s));
  };
  sf->addRow(QStringLiteral("Default skin"), fSpineSkin);
  ov->addWidget(fSpineBox);

  fNullBox = new QGroupBox(QStringLiteral("Null object"), fObjectPages);
  auto* nf = new QFormLayout(fNullBox);
  fNullFile = line(fNullBox, QStringLiteral("NullFileEdit"));
  fNullFile->setMinimumWidth(140);
  auto* nbrowse = new QPushButton(QStringLiteral("browse"), fNullBox);
  connect(nbrowse, &QPushButton::clicked, this, &TPropertyForm::Browse);
  auto* nrow = new QHBoxLayout;
  nrow->addWidget(fNullFile);
  nrow->addWidget(nbrowse);
  nf->addRow(QStringLiteral("Preview image filename"), nrow);
  ov->addWidget(fNullBox);

  fCameraBox = new QGroupBox(QStringLiteral("Camera object"), fObjectPages);
  auto* cf = new QFormLayout(fCameraBox);
  fCamAreaBegin = AddNumber(fCameraBox, QStringLiteral("CameraAreaBeginEdit"));
  fCamAreaEnd = AddNumber(fCameraBox, QStringLiteral("CameraAreaEndEdit"));
  auto* area = new QHBoxLayout;
  area->addWidget(fCamAreaBegin);
  area->addWidget(fCamAreaEnd);
  cf->addRow(QStringLiteral("Target priority area (begin,end)"), area);
  triple(fCameraBox, fCamRotate, "CameraRotate", QStringLiteral("Rotate offset x,y,z"), cf);
  auto* camButtons = new QHBoxLayout;
  for (const auto& [caption, z] : {std::pair{"Default", "0.00"}, std::pair{"View point", "1000.00"}}) {
    auto* b = new QPushButton(QString::fromLatin1(caption), fCameraBox);
    const QString zText = QString::fromLatin1(z);
    connect(b, &QPushButton::clicked, this, [this, zText] {
      fCamRotate[0]->setText(QStringLiteral("0.00"));
      fCamRotate[1]->setText(QStringLiteral("0.00"));
      fCamRotate[2]->setText(zText);
      ObjectLeft();
    });
    camButtons->addWidget(b);
  }
  cf->addRow(camButtons);
  ov->addWidget(fCameraBox);

  ov->addWidget(new QLabel(QStringLiteral("Settings"), fObjectPages));
  fSettings = new QPlainTextEdit(fObjectPages);
  fSettings->setObjectName(QStringLiteral("SettingMemo"));
  MarkFreeText(fSettings);
  fSettings->setLineWrapMode(QPlainTextEdit::NoWrap);
  fSettings->setTabChangesFocus(false);
  fSettings->setMinimumHeight(160);
  fSettings->setContextMenuPolicy(Qt::CustomContextMenu);
  connect(fSettings, &QWidget::customContextMenuRequested, this, [this](const QPoint& at) {
    std::unique_ptr<QMenu> menu(fSettings->createStandardContextMenu());
    const QString g = ToQString(PhysicsSettingText::GroupOfLine(FromQString(fSettings->textCursor().block().text())));
    menu->addSeparator();
    menu->addAction(g.isEmpty() ? QStringLiteral("Edit physics") : QStringLiteral("Edit physics : ") + g, this,
                    &TPropertyForm::EditPhysics);
    menu->exec(fSettings->mapToGlobal(at));
  });
  auto* refresh = new QPushButton(QStringLiteral("Refresh setting text"), fObjectPages);
  refresh->setObjectName(QStringLiteral("EditPhysicsButton"));
  connect(refresh, &QPushButton::clicked, this, &TPropertyForm::EditPhysics);
  ov->addWidget(fSettings);
  ov->addWidget(refresh);
  v->addWidget(fObjectPages);
  v->addStretch(1);

  // Typing writes every field; the file fields, texture mode and settings need the instance rebuilt.
  for (QLineEdit* e : fObjectPages->findChildren<QLineEdit*>()) {
    if (qobject_cast<QComboBox*>(e->parent())) continue;
    const bool reload = e == fSpineFile || e == fNullFile;
    connect(e, &QLineEdit::textChanged, this, [this, reload] { ObjectChanged(reload); });
    WatchLeave(e, [this] { ObjectLeft(); });
  }
  for (QComboBox* c : fObjectPages->findChildren<QComboBox*>()) {
    const bool reload = c == fSpineTexture;
    connect(c, &QComboBox::currentTextChanged, this, [this, reload] { ObjectChanged(reload); });
    connect(c, &QComboBox::activated, this, [this] { ObjectLeft(); });
    WatchLeave(c, [this] { ObjectLeft(); });
  }
  connect(fSettings, &QPlainTextEdit::textChanged, this, [this] { ObjectChanged(true); });
  WatchLeave(fSettings, [this] { ObjectLeft(); });
  return page;
}

void TPropertyForm::UpdateObjectPage() {
  TKinetra& rig = File().Anim();
  const int scroll = fObjectList->verticalScrollBar() ? fObjectList->verticalScrollBar()->value() : 0;
  fObjectList->clear();
  for (int i = 0; i < rig.ObjectCount(); ++i) {
    const TKinetraObject& o = rig.Object(i);
    QString s = QStringLiteral("%1 : %2 : %3").arg(i).arg(ToQString(TKinetraMisc::ObjectTypeToString(o.GetObjectType())),
                                                      ToQString(o.Name));
    if (o.ParentObjectIndex >= 0 && o.ParentObjectIndex < rig.ObjectCount())
      s += QStringLiteral(" (+") + ToQString(rig.Object(o.ParentObjectIndex).Name) + QLatin1Char(')');
    // A skeleton or atlas that is not there shows in the row, the reason on it.
    const auto* spine = dynamic_cast<const TProjectInstanceSpine*>(File().GetObjectInstance(i));
    if (spine && !spine->MissingFiles().empty()) {
      s += spine->SkeletonMissing() ? QStringLiteral(" : missing skeleton") : QStringLiteral(" : missing atlas");
      auto* item = new QListWidgetItem(s, fObjectList);
      item->setForeground(QColor(230, 80, 80));
      item->setToolTip(ToQString(spine->LoadReport()));
      continue;
    }
    fObjectList->addItem(s);
  }
  fObjectList->setCurrentRow(File().SelectObject());
  fObjectList->verticalScrollBar()->setValue(scroll);
  const bool edit = File().PreviewMode() == pmEdit;
  for (QPushButton* b : fEditModeButtons) b->setEnabled(edit);
  TKinetraObject* o = File().CurrentReserveObject();
  fObjectPages->setVisible(o);
  if (!o) return;
  // Only what differs is set again, so a field being typed in keeps its caret.
  const auto set = [](QLineEdit* e, const QString& s) {
    if (e->text() != s) e->setText(s);
  };
  set(fObjName, ToQString(o->Name));
  set(fObjAlias, ToQString(o->AliasName));
  fObjEnable->setCurrentIndex(o->Enable ? 1 : 0);
  fObjVisible->setCurrentIndex(o->Visible ? 1 : 0);
  for (int i = 0; i < 3; ++i) {
    set(fObjOffset[i], ToQString(Format3((&o->Offset.x)[i])));
    set(fObjScale[i], ToQString(Format3((&o->Scale.x)[i])));
  }
  fObjParent->clear();
  fObjParent->addItem(QStringLiteral("none"));
  for (int i = 0; i < rig.ObjectCount(); ++i) fObjParent->addItem(ToQString(rig.Object(i).Name));
  fObjParent->setCurrentIndex(std::clamp(o->ParentObjectIndex, -1, rig.ObjectCount() - 1) + 1);
  fObjBone->setCurrentText(ToQString(o->ParentBoneName));
  set(fObjPriority, ToQString(Format3(o->DrawPriority)));
  fSpineBox->setVisible(o->GetObjectType() == anoSpine);
  fNullBox->setVisible(o->GetObjectType() == anoNull);
  fCameraBox->setVisible(o->GetObjectType() == anoCamera);
  if (auto* s = dynamic_cast<TKinetraSpineObject*>(o)) {
    set(fSpineFile, ToQString(s->SpineFilename));
    const auto* inst = dynamic_cast<const TProjectInstanceSpine*>(File().GetObjectInstance(File().SelectObject()));
    const std::u16string chosen = PhysicsSettingText::Get(s->SettingField(), kAtlasSettingKey);
    QString atlas = chosen.empty() ? QString() : ToQString(chosen);
    if (atlas.isEmpty() && inst && inst->UsedFiles().size() > 1)
      atlas = ToQString(ProjectPaths::ExtractFileName(inst->UsedFiles().back()));
    fSpineAtlas->setText(atlas.isEmpty() ? QStringLiteral("not found") : atlas);
    fSpineDuration->setCurrentText(QString::number(s->MixDuration));
    fSpineTexture->setCurrentIndex(s->PreMultiplyAlpha ? 1 : 0);
    fSpineSkin->setCurrentText(ToQString(s->DefaultSkin));
  } else if (auto* n = dynamic_cast<TKinetraNullObject*>(o)) {
    set(fNullFile, ToQString(n->ImageFilename));
  } else if (auto* c = dynamic_cast<TKinetraCameraObject*>(o)) {
    set(fCamAreaBegin, ToQString(Format3(c->AreaBegin)));
    set(fCamAreaEnd, ToQString(Format3(c->AreaEnd)));
    for (int i = 0; i < 3; ++i) set(fCamRotate[i], ToQString(Format3((&c->RotateOffset.x)[i])));
  }
  QStringList lines;
  for (const auto& l : o->SettingField()) lines << ToQString(l);
  if (fSettings->toPlainText() != lines.join(QLatin1Char('\n'))) fSettings->setPlainText(lines.join(QLatin1Char('\n')));
}

void TPropertyForm::ObjectChanged(bool reload) {
  if (GUIEventLock || !File().CurrentReserveObject()) return;
  // Typing into the page's fields is one undo step, up to leaving a field.
  TProjectEdit edit(File(), fObjectPages);
  TKinetraObject* o = edit.ReserveObject();
  const auto num = [](QLineEdit* e, double lo, double hi) { return float(Clamp(ParseOr(FromQString(e->text()), 0), lo, hi)); };
  o->Name = FromQString(fObjName->text().trimmed());
  o->AliasName = FromQString(fObjAlias->text().trimmed());
  o->Enable = fObjEnable->currentIndex() == 1;
  o->Visible = fObjVisible->currentIndex() == 1;
  for (int i = 0; i < 3; ++i) {
    (&o->Offset.x)[i] = num(fObjOffset[i], -10000, 10000);
    (&o->Scale.x)[i] = num(fObjScale[i], -100, 100);
  }
  o->ParentObjectIndex = std::clamp(fObjParent->currentIndex() - 1, -1, File().Anim().ObjectCount() - 1);
  o->ParentBoneName = FromQString(fObjBone->currentText());
  o->DrawPriority = num(fObjPriority, -65535, 65535);
  if (auto* s = dynamic_cast<TKinetraSpineObject*>(o)) {
    s->SpineFilename = FromQString(fSpineFile->text().trimmed());
    s->MixDuration = KinetraObjectFields::EditValue(KinetraObjectFields::Field(KinetraObjectFields::kSpineFields, "MixDuration"), ParseOr(FromQString(fSpineDuration->currentText()), 0.25));
    s->PreMultiplyAlpha = fSpineTexture->currentIndex() == 1;
    s->DefaultSkin = FromQString(fSpineSkin->currentText());
  } else if (auto* n = dynamic_cast<TKinetraNullObject*>(o)) {
    n->ImageFilename = FromQString(fNullFile->text().trimmed());
  } else if (auto* c = dynamic_cast<TKinetraCameraObject*>(o)) {
    c->AreaBegin = num(fCamAreaBegin, -10000, 10000);
    c->AreaEnd = num(fCamAreaEnd, -10000, 10000);
    for (int i = 0; i < 3; ++i) (&c->RotateOffset.x)[i] = num(fCamRotate[i], -10000, 10000);
  }
  TStringList lines;
  for (const QString& l : fSettings->toPlainText().split(QLatin1Char('\n'))) lines.push_back(FromQString(l));
  if (lines != o->SettingField()) {
    o->SettingField() = lines;
    reload = true;
  }
  if (reload) fObjectReloadFlag = true;
}

void TPropertyForm::ObjectLeft() {
  if (GUIEventLock) return;
  if (fObjectReloadFlag) File().RebuildInstance(false);
  fObjectReloadFlag = false;
  File().EndGesture();
  fMain.UpdateGUI(true);
}

void TPropertyForm::Browse() {
  TKinetraObject* o = File().CurrentReserveObject();
  if (!o || o->GetObjectType() == anoCamera) return;
  const bool spine = o->GetObjectType() == anoSpine;
  const QString current = spine ? fSpineFile->text() : fNullFile->text();
  const QString name =
      AskFileName(this, false, spine ? QStringLiteral("Spine file") : QStringLiteral("Image file"),
                  ToQString(File().GetFilePath()) + current,
                  spine ? QStringLiteral("Spine json file (*.json *.skel);;All (*)")
                        : QStringLiteral("Image files (*.jpg *.jpeg *.png *.bmp);;Jpeg (*.jpg *.jpeg);;PNG (*.png);;Bitmap (*.bmp)"),
                  spine ? QStringLiteral("json") : QString());
  if (name.isEmpty()) return;
  const std::u16string rel = File().GetRelativeFilename(FromQString(name));
  if (ProjectPaths::IsAbsolute(rel) && !File().Filename().empty()) {
    ShowError(u"Can not set a relative path over the drive name. Please Put kinetra-file and this file in the same "
              u"drive. NG : c:\\aaa\\ -> d:\\bbb\\",
              true);
    return;
  }
  File().SetObjectFile(FromQString(name));
  fMain.UpdateGUI(false);
}

void TPropertyForm::ChooseAtlas() {
  auto* o = dynamic_cast<TKinetraSpineObject*>(File().CurrentReserveObject());
  if (!o || File().PreviewMode() != pmEdit) return;
  const std::u16string skeleton = ProjectPaths::Resolve(File().GetFilePath(), o->SpineFilename);
  const QString name = AskFileName(this, false, QStringLiteral("Atlas file"),
                                   ToQString(ProjectPaths::ExtractFileDir(skeleton)),
                                   QStringLiteral("Spine atlas (*.atlas *.atlas.txt);;All (*)"));
  if (name.isEmpty()) return;
  File().SetObjectAtlasFile(FromQString(name));
  fMain.UpdateGUI(false);
}

void TPropertyForm::EditPhysics() {
  TKinetraObject* o = File().CurrentReserveObject();
  if (!o) return;
  const int caret = fSettings->textCursor().blockNumber();
  const std::u16string group = PhysicsSettingText::GroupOfLine(FromQString(fSettings->textCursor().block().text()));
  if (group.empty()) return;
  TStringList lines;
  for (const QString& l : fSettings->toPlainText().split(QLatin1Char('\n'))) lines.push_back(FromQString(l));
  if (PhysicsSettingText::Find(lines, group + u".mode") < 0) return;
  TPhysicsSettingForm dialog(fMain.WindowAlpha(), this);
  dialog.SetTargetBones(File().CurrentRenderer(), group);
  dialog.GetSetting(group, lines);
  RunDialog(dialog);
  if (dialog.IsCancel) return;
  dialog.SetSetting(lines);
  {
    TProjectEdit edit(File());
    edit.ReserveObject()->SettingField() = lines;
    File().RebuildInstance(false);
  }
  fMain.UpdateGUI(false);
  QTextCursor c(fSettings->document()->findBlockByNumber(std::min(caret, fSettings->blockCount() - 1)));
  fSettings->setTextCursor(c);
}

// ---------------------------------------------------------------- Animation page

QWidget* TPropertyForm::BuildAnimationPage() {
  auto* page = new QWidget;
  auto* v = new QVBoxLayout(page);
  fAnimList = BuildListWithButtons(
      page, v, QStringLiteral("Animation"), 160, [this](int row) { File().SetSelectAnimation(row); },
      [this] { return File().SelectAnimation(); }, [this] { return File().Anim().AnimationCount(); },
      [this](int i, int j) {
        File().SwapAnimation(i, j);
        File().SetSelectAnimation(j);
      });
  fAnimFields = new QWidget(page);
  auto* form = new QFormLayout(fAnimFields);
  fAnimName = new QLineEdit(fAnimFields);
  fAnimName->setObjectName(QStringLiteral("AnimationNameEdit"));
  MarkFreeText(fAnimName);
  form->addRow(QStringLiteral("Name"), fAnimName);
  auto* base = new TDropCombo(fAnimFields);
  base->setObjectName(QStringLiteral("PreviewBaseCombo"));
  base->setEditable(true);
  fAnimBase = base;
  base->OnDropDown = [this, base] {
    base->clear();
    base->addItem(QString());
    for (const auto& a : File().Anim().AnimationList()) base->addItem(ToQString(a->Name));
  };
  form->addRow(QStringLiteral("Preview background animation"), fAnimBase);
  fAnimLoop = new QComboBox(fAnimFields);
  fAnimLoop->setObjectName(QStringLiteral("LoopEnableCombo"));
  fAnimLoop->addItems({QStringLiteral("false"), QStringLiteral("true")});
  form->addRow(QStringLiteral("Loop enable"), fAnimLoop);
  const auto frameBox = [&](const QString& name) {
    auto* c = new TDropCombo(fAnimFields);
    c->setObjectName(name);
    c->setEditable(true);
    c->OnDropDown = [this, c] {
      c->clear();
      const int rate = File().Anim().Framerate();
      for (int f : {File().SelectFrame(), 0, rate, rate * 5, rate * 10, rate * 20}) c->addItem(QString::number(f));
    };
    return c;
  };
  fAnimBegin = frameBox(QStringLiteral("LoopBeginCombo"));
  fAnimEnd = frameBox(QStringLiteral("LoopEndCombo"));
  form->addRow(QStringLiteral("Begin frame"), fAnimBegin);
  form->addRow(QStringLiteral("End frame"), fAnimEnd);
  v->addWidget(fAnimFields);
  v->addStretch(1);
  connect(fAnimName, &QLineEdit::textChanged, this, [this] { AnimationChanged(false); });
  connect(fAnimBase, &QComboBox::currentTextChanged, this, [this] { AnimationChanged(false); });
  for (QWidget* w : {static_cast<QWidget*>(fAnimName), static_cast<QWidget*>(fAnimBase)})
    WatchLeave(w, [this] { Leave(); });
  connect(fAnimBase, &QComboBox::activated, this, [this] { Leave(); });
  for (QComboBox* c : {fAnimLoop, fAnimBegin, fAnimEnd})
    connect(c, &QComboBox::currentTextChanged, this, [this] { AnimationChanged(true); });
  return page;
}

void TPropertyForm::UpdateAnimationPage() {
  TKinetra& rig = File().Anim();
  fAnimList->clear();
  for (int i = 0; i < rig.AnimationCount(); ++i)
    fAnimList->addItem(QStringLiteral("%1 : %2").arg(i).arg(ToQString(rig.Animation(i).Name)));
  fAnimList->setCurrentRow(File().SelectAnimation());
  TKinetraAnimation* a = File().CurrentAnimation();
  fAnimFields->setVisible(a);
  if (!a) return;
  if (fAnimName->text() != ToQString(a->Name)) fAnimName->setText(ToQString(a->Name));
  fAnimBase->setCurrentText(ToQString(a->PreviewBaseAnimation));
  fAnimLoop->setCurrentIndex(a->LoopEnable ? 1 : 0);
  fAnimBegin->setCurrentText(QString::number(a->LoopBeginFrame()));
  fAnimEnd->setCurrentText(QString::number(a->LoopEndFrame()));
}

void TPropertyForm::AnimationChanged(bool loopfields) {
  if (GUIEventLock || !File().CurrentAnimation()) return;
  // The name fields are typed into: one undo step up to leaving them.
  TProjectEdit edit(File(), loopfields ? nullptr : fAnimFields);
  TKinetraAnimation* a = edit.Animation();
  if (loopfields) {
    a->LoopEnable = fAnimLoop->currentIndex() == 1;
    const auto frame = [](QComboBox* c) {
      bool ok = false;
      const int v = c->currentText().trimmed().toInt(&ok);
      return ok ? v : 0;
    };
    a->SetLoopBeginFrame(frame(fAnimBegin));
    a->SetLoopEndFrame(frame(fAnimEnd));
    return;
  }
  a->Name = FromQString(fAnimName->text().trimmed());
  a->PreviewBaseAnimation = FromQString(fAnimBase->currentText());
}

// ---------------------------------------------------------------- Key page

QWidget* TPropertyForm::BuildKeyPage() {
  auto* page = new QWidget;
  auto* v = new QVBoxLayout(page);
  fKeyNone = new QLabel(QStringLiteral("none"), page);
  fKeyNone->setObjectName(QStringLiteral("KeyNoneLabel"));
  v->addWidget(fKeyNone);
  std::vector<std::vector<int>> bySheet(8);
  for (auto& [sheet, field] : KeyFieldTable()) {
    bySheet[size_t(sheet)].push_back(int(fKeyFields.size()));
    fKeyFields.push_back(std::move(field));
  }
  fKeyControls.assign(fKeyFields.size(), nullptr);
  fKeyCommon = BuildKeySheet(bySheet[0], QStringLiteral("Kinetra track blend"), nullptr);
  v->addWidget(fKeyCommon);
  fKeyCurve = new TEasingCurve(page);
  fKeyCurve->setFixedHeight(64);
  fKeyCurve->setObjectName(QStringLiteral("KeyEasingCurve"));
  v->addWidget(fKeyCurve);
  fKeySheets = new QStackedWidget(page);
  fKeySheets->setObjectName(QStringLiteral("KeySheets"));
  for (int s = 1; s < 8; ++s) {
    QWidget* sheet = BuildKeySheet(bySheet[size_t(s)], QString::fromLatin1(kSheets[s - 1]),
                                   s == 1 ? &fAlphaPad : s == 2 ? &fSeekPad : nullptr);
    fKeySheets->addWidget(sheet);
  }
  v->addWidget(fKeySheets);
  v->addStretch(1);
  return page;
}

QWidget* TPropertyForm::BuildKeySheet(const std::vector<int>& fields, const QString& name, TBlendPad** pad) {
  auto* box = new QGroupBox(name == QLatin1String("Kinetra track blend") ? name : QString());
  box->setObjectName(name);
  auto* form = new QFormLayout(box);
  form->setRowWrapPolicy(QFormLayout::WrapLongRows);
  if (pad) {
    // The seek pad spans what a seek time may hold, so no drag leaves the reader's bound.
    constexpr double kSeekRange = KinetraKeyFields::Field(KinetraKeyFields::kSeekBlendFields, "SeekTimeX").edit.hi;
    *pad = new TBlendPad(this, fMain, pad == &fAlphaPad ? 1.0 : kSeekRange, box);
    (*pad)->setObjectName(pad == &fAlphaPad ? QStringLiteral("AnimBlendAlphaImage") : QStringLiteral("SeekBlendTimeImage"));
    form->addRow(*pad);
  }
  QString lastLabel;
  QHBoxLayout* row = nullptr;
  for (int index : fields) {
    TKeyField& f = fKeyFields[size_t(index)];
    QWidget* w = nullptr;
    switch (f.kind) {
      case fkNumber: {
        QLineEdit* e = AddNumber(box, f.control);
        connect(e, &QLineEdit::textChanged, this, [this, e] { KeyFieldChanged(e); });
        WatchLeave(e, [this] { KeyFieldLeft(); });
        w = e;
        break;
      }
      case fkMemo: {
        auto* m = new QPlainTextEdit(box);
        m->setObjectName(f.control);
        MarkFreeText(m);
        m->setFixedHeight(48);
        connect(m, &QPlainTextEdit::textChanged, this, [this, m] { KeyFieldChanged(m); });
        WatchLeave(m, [this] { KeyFieldLeft(); });
        w = m;
        break;
      }
      default: {
        auto* c = new TDropCombo(box);
        c->setObjectName(f.control);
        c->addItems(f.items);
        c->setEditable(f.kind == fkText || f.kind == fkColor);
        connect(c, &QComboBox::currentTextChanged, this, [this, c] { KeyFieldChanged(c); });
        // Choices that change what the page draws refresh it at once.
        const bool refresh = f.kind == fkColor || f.control.endsWith(QLatin1String("EasingCombo")) ||
                             f.control.endsWith(QLatin1String("SplineCombo"));
        connect(c, &QComboBox::activated, this, [this, refresh] {
          KeyFieldLeft();
          if (refresh) UpdateGUI();
        });
        WatchLeave(c, [this] { KeyFieldLeft(); });
        if (f.source != tsNone) {
          const TTextSource source = f.source;
          c->OnDropDown = [this, c, source, items = f.items] {
            c->clear();
            c->addItems(items);
            TStringList extra;
            if (source == tsAnimation) extra = File().GetInstanceAnimationList();
            else if (source == tsObjectTarget) extra = File().GetObjectAliasNameList();
            else if (auto* target = findChild<QComboBox*>(QStringLiteral("ObjectTargetCombo")))
              extra = File().GetPhysicsGroupList(FromQString(target->currentText()));
            for (const auto& s : extra) c->addItem(ToQString(s));
          };
        }
        w = c;
        break;
      }
    }
    fKeyControls[size_t(index)] = w;
    if (f.ref) {
      w->setContextMenuPolicy(Qt::CustomContextMenu);
      connect(w, &QWidget::customContextMenuRequested, this,
              [this, w](const QPoint& at) { InputMenu(w)->exec(w->mapToGlobal(at)); });
    }
    if (f.label == lastLabel && row) {
      row->addWidget(w);
      continue;
    }
    row = new QHBoxLayout;
    row->addWidget(w);
    if (f.kind == fkColor) {
      auto* swatch = new QPushButton(box);
      swatch->setObjectName(f.control + QStringLiteral("Swatch"));
      swatch->setFixedSize(22, 22);
      auto* combo = static_cast<QComboBox*>(w);
      connect(swatch, &QPushButton::clicked, this, [this, combo] { ChooseColor(combo); });
      OnEvent(combo->lineEdit(), QEvent::MouseButtonDblClick, [this, combo] { ChooseColor(combo); });
      row->addWidget(swatch);
    }
    form->addRow(f.label, row);
    lastLabel = f.label;
  }
  return box;
}

QMenu* TPropertyForm::InputMenu(QWidget* field) {
  auto* menu = field->findChild<QMenu*>(QStringLiteral("InputValueMenu"), Qt::FindDirectChildrenOnly);
  if (!menu) {
    menu = new QMenu(field);
    menu->setObjectName(QStringLiteral("InputValueMenu"));
  }
  menu->clear();
  auto* edit = qobject_cast<QLineEdit*>(field);
  auto* combo = qobject_cast<QComboBox*>(field);
  const QString text = edit ? edit->text() : combo ? combo->currentText() : QString();
  const int current = IsInputReferenceText(FromQString(text)) ? InputReferenceIndex(FromQString(text)) : -1;
  TProjectInstance* inst = File().CurrentInstance();
  for (int i = 0; i < kInputReferenceCount; ++i) {
    const QString name = inst ? ToQString(inst->InputName[size_t(i / 2)]) : QStringLiteral("none");
    const float live = File().GetObjectInputIndex(File().SelectObject(), i);
    QAction* a = menu->addAction(QStringLiteral("*input %1 : %2%3").arg(i).arg(name, i % 2 ? " .y" : " .x") +
                                 QString::asprintf(" (%.3f)", live));
    a->setObjectName(QStringLiteral("InputVaueMenuItem%1").arg(i));
    a->setCheckable(true);
    a->setChecked(i == current);
    connect(a, &QAction::triggered, this, [this, edit, combo, i] {
      const QString ref = ToQString(InputReferenceText(i));
      if (edit) edit->setText(ref);
      else if (combo) combo->setCurrentText(ref);
      KeyFieldLeft();
    });
  }
  return menu;
}

void TPropertyForm::OpenFieldDialog(QLineEdit* field) {
  const QString name = field->objectName();
  if (name.endsWith(QLatin1String("PowerEdit"))) {
    QString comboName = name;
    comboName.replace(QLatin1String("PowerEdit"), QLatin1String("EasingCombo"));
    auto* combo = findChild<QComboBox*>(comboName);
    if (!combo) {
      ShowError(u"not found easing combobox.", true);
      return;
    }
    TPropertyEasingInputForm d(this);
    d.setWindowOpacity(fMain.WindowAlpha() / 255.0);
    d.TargetEdit = field;
    d.TargetCombo = combo;
    RunDialog(d);
    KeyFieldLeft();
    UpdateGUI();
    return;
  }
  TPropertyInputForm d(this);
  d.setWindowOpacity(fMain.WindowAlpha() / 255.0);
  d.TargetEdit = field;
  // Several keys keep their own values until the user commits one.
  const bool keyField = std::find(fKeyControls.begin(), fKeyControls.end(), field) != fKeyControls.end();
  d.MultiSelected = keyField && File().MultiKeyCount() > 1;
  d.Setup(fEditList, FromQString(name));
  RunDialog(d);
  File().EndGesture();
  field->setFocus();
}

void TPropertyForm::ChooseColor(QComboBox* box) {
  TKinetraKey* key = File().CurrentKeyCheck(anlTransform);
  if (!key || File().PreviewMode() == pmTest) return;
  const bool tint = box->objectName() == QLatin1String("TintColorCombo");
  const int32_t old = tint ? As<TKinetraTransformKey>(*key).TintColor : As<TKinetraTransformKey>(*key).MulColor;
  // The key keeps red in its high byte and blue in its low one; the dialog
  // takes its colour by channel, so each channel moves to its own place.
  const QColor preset((old >> 16) & 0xFF, (old >> 8) & 0xFF, old & 0xFF);
  const QColor chosen = gColorHook ? gColorHook(preset) : QColorDialog::getColor(preset, this);
  if (!chosen.isValid()) return;
  {
    TProjectEdit edit(File());
    auto& t = As<TKinetraTransformKey>(*edit.CurrentKey());
    (tint ? t.TintColor : t.MulColor) = (chosen.red() << 16) | (chosen.green() << 8) | chosen.blue();
  }
  UpdateGUI();
}

void TPropertyForm::UpdateKeyPage() {
  TProjectFile& f = File();
  TKinetraKey* cur = f.CurrentKey();
  const int sheet = cur ? SheetOf(cur->GetLayerType()) : 0;
  fKeyNone->setVisible(!cur || sheet == 0);
  fKeyCommon->setVisible(cur && sheet);
  fKeySheets->setVisible(cur && sheet);
  fKeyCurve->setVisible(cur && sheet);
  if (!cur || !sheet) return;
  fKeySheets->setCurrentIndex(sheet - 1);
  ShowKey(*cur, true);
  for (int i = 0; i < f.MultiKeyCount(); ++i)
    if (TKinetraKey* k = f.GetKeyFromIndex(f.MultiKey(i).Layer, f.MultiKey(i).Key); k && k != cur) ShowKey(*k, false);
  UpdateKeyCurve(*cur);
}

// The first key sets every field; each later one empties the fields it
// disagrees with and marks them mixed, so writing skips them.
void TPropertyForm::ShowKey(TKinetraKey& key, bool first) {
  const int sheet = SheetOf(key.GetLayerType());
  for (size_t i = 0; i < fKeyFields.size(); ++i) {
    const TKeyField& f = fKeyFields[i];
    QWidget* w = fKeyControls[i];
    if (!OnSheet(i, sheet)) continue;
    if (!first && w->property("tag").toInt() == -1) continue;
    QString shown;
    switch (f.kind) {
      case fkNumber: shown = ToQString(f.ref ? KeyValueText(float(f.num(key))) : Format3(f.num(key))); break;
      case fkItem: shown = f.items.value(int(f.num(key))); break;
      case fkColor: shown = ColorText(f.num(key)); break;
      default: shown = ToQString(f.text(key)); break;
    }
    auto* edit = qobject_cast<QLineEdit*>(w);
    auto* combo = qobject_cast<QComboBox*>(w);
    auto* memo = qobject_cast<QPlainTextEdit*>(w);
    const QString now = edit ? edit->text() : combo ? combo->currentText() : memo->toPlainText();
    if (first) {
      w->setProperty("tag", 0);
      if (f.kind == fkColor)
        if (auto* swatch = findChild<QPushButton*>(f.control + QStringLiteral("Swatch")))
          swatch->setStyleSheet(QStringLiteral("background: #") + shown);
      if (now == shown && !(combo && f.kind == fkItem && combo->currentIndex() != int(f.num(key)))) continue;
      if (edit) {
        edit->setText(shown);
        edit->setCursorPosition(0);  // a narrow field shows the sign and first digits
      } else if (memo) {
        memo->setPlainText(shown);
      }
      else if (f.kind == fkItem) combo->setCurrentIndex(std::clamp(int(f.num(key)), -1, combo->count() - 1));
      else combo->setCurrentText(shown);
    } else if (now != shown) {
      w->setProperty("tag", -1);
      if (edit) edit->clear();
      else if (memo) memo->clear();
      else if (f.kind == fkItem) combo->setCurrentIndex(-1);
      else combo->setCurrentText(QString());
    }
  }
}

bool TPropertyForm::OnSheet(size_t field, int sheet) const {
  const QWidget* box = fKeyControls[field]->parentWidget();
  return box == fKeyCommon || box == fKeySheets->widget(sheet - 1);
}

// The curve of the easing the user last touched on this key's sheet, else the
// easing the sheet is chiefly about.
void TPropertyForm::UpdateKeyCurve(const TKinetraKey& key) {
  const int sheet = SheetOf(key.GetLayerType());
  const TKeyField *easing = nullptr, *power = nullptr;
  for (size_t i = 0; i < fKeyFields.size() && !fCurvePrefix.isEmpty(); ++i) {
    if (!OnSheet(i, sheet)) continue;
    if (fKeyFields[i].control == fCurvePrefix + QLatin1String("EasingCombo")) easing = &fKeyFields[i];
    if (fKeyFields[i].control == fCurvePrefix + QLatin1String("PowerEdit")) power = &fKeyFields[i];
  }
  if (easing && power) fKeyCurve->SetCurve(EasingMode(easing->num(key)), float(power->num(key)));
  else fKeyCurve->SetCurve(MainEasing(key).first, MainEasing(key).second);
}

void TPropertyForm::KeyFieldChanged(QWidget* sender) {
  if (!EditKeysAllowed()) return;
  // The user typed into it: it holds a value for every selected key now.
  sender->setProperty("tag", 0);
  TProjectFile& f = File();
  if (!f.CurrentKey()) return;
  fMain.PausePreview();
  // Typing into the key's fields is one undo step, up to leaving a field.
  TProjectEdit edit(f, fKeyCommon);
  TKinetraKey* cur = edit.CurrentKey();
  WriteKey(*cur);
  for (int i = 0; i < f.MultiKeyCount(); ++i)
    if (TKinetraKey* k = edit.Key(f.MultiKey(i).Layer, f.MultiKey(i).Key); k && k != cur) WriteKey(*k);
  for (const QLatin1String end : {QLatin1String("EasingCombo"), QLatin1String("PowerEdit")})
    if (sender->objectName().endsWith(end)) fCurvePrefix = sender->objectName().chopped(end.size());
  UpdateKeyCurve(*cur);
  if (fAlphaPad) fAlphaPad->update();
  if (fSeekPad) fSeekPad->update();
}

void TPropertyForm::WriteKey(TKinetraKey& key) {
  const int sheet = SheetOf(key.GetLayerType());
  for (size_t i = 0; i < fKeyFields.size(); ++i) {
    const TKeyField& f = fKeyFields[i];
    QWidget* w = fKeyControls[i];
    if (!OnSheet(i, sheet)) continue;
    if (w->property("tag").toInt() == -1) continue;
    auto* edit = qobject_cast<QLineEdit*>(w);
    auto* combo = qobject_cast<QComboBox*>(w);
    auto* memo = qobject_cast<QPlainTextEdit*>(w);
    switch (f.kind) {
      case fkNumber:
        f.setNum(key, f.ref ? double(KeyValueFromText(FromQString(edit->text()), f.lo, f.hi))
                            : Clamp(ParseOr(FromQString(edit->text()), 0), f.lo, f.hi));
        break;
      case fkItem: f.setNum(key, std::clamp(combo->currentIndex(), 0, int(f.items.size()) - 1)); break;
      case fkColor: {
        bool ok = false;
        const qlonglong v = combo->currentText().trimmed().toLongLong(&ok, 16);
        f.setNum(key, double(ok ? std::clamp<qlonglong>(v, 0, 16777215) : 0));
        break;
      }
      case fkMemo: f.setText(key, FromQString(memo->toPlainText())); break;
      case fkText: f.setText(key, FromQString(combo->currentText())); break;
    }
  }
}

void TPropertyForm::KeyFieldLeft() {
  if (GUIEventLock) return;
  File().EndGesture();
}

void TPropertyForm::Leave() {
  if (GUIEventLock) return;
  File().EndGesture();
  UpdateGUI();
}

// ---------------------------------------------------------------- refresh

void TPropertyForm::UpdateGUI() {
  if (GUIEventLock) return;
  GUIEventLock = true;
  UpdateGlobalPage();
  UpdateKeyPage();
  UpdateAnimationPage();
  UpdateObjectPage();
  GUIEventLock = false;
  DrawPreview();
}

void TPropertyForm::DrawPreview() {
  TKinetraLayer* layer = File().CurrentLayer();
  const int sheet = layer ? SheetOf(layer->GetLayerType()) : 0;
  if (sheet == 1 && fAlphaPad) fAlphaPad->update();
  if (sheet == 2 && fSeekPad) fSeekPad->update();
}
