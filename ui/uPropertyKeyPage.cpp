// The Key page: the fields of the selected keys, one sheet per layer type,
// the easing curve and the blend and seek pads.
#include "uPropertyPage.h"

#include "KinetraKeyFields.h"
#include "KinetraMisc.h"
#include "uEditorHost.h"
#include "uKeyRouting.h"
#include "uNumberField.h"
#include "uProjectEdit.h"
#include "uProjectInstance.h"
#include "uPropertyEasingInputForm.h"

#include <QAction>
#include <QColorDialog>
#include <QFormLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMouseEvent>
#include <QPainter>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QStackedWidget>
#include <QVBoxLayout>

#include <algorithm>
#include <array>
#include <cmath>

using namespace NumberField;
using TKeyRow = TPropertyForm::TKeyRow;
namespace KF = KinetraKeyFields;

namespace {

// Stands in for the colour dialog in ChooseColor when set; while empty, QColorDialog asks the
// user. One hook serves all forms.
std::function<QColor(const QColor&)> gColorHook;

// The position in this list is the code stored in the key, so the order must not change.
const QStringList kSplines{"Linear", "Spline", "Hermit", "AutoBezier"};
const QStringList kColors{"000000", "0000FF", "FF0000", "FF00FF", "00FF00", "00FFFF", "FFFF00", "FFFFFF"};

// A number row: its key field, bounds and input references come from the rig's field tables.
TKeyRow Num(QString control, QString label) {
  TKeyRow r;
  r.control = control;
  r.label = label;
  // The control name is also the key for the lookup, so a name the field tables do not know trips
  // the assert.
  r.field = KF::FieldForControl(control.toStdString());
  Q_ASSERT(r.field);
  if (!r.field) return r;
  r.lo = r.field->edit.lo;
  r.hi = r.field->edit.hi;
  r.refs = r.field->edit.refs;
  return r;
}
// A choice row: the item index is the field's code; a colour row takes any RGB.
TKeyRow Item(QString control, QString label, QStringList items, const KF::TKeyField& field,
             TKeyRow::TKind kind = TKeyRow::Item) {
  TKeyRow r;
  r.control = control;
  r.label = label;
  r.kind = kind;
  r.field = &field;
  // Has to come before the next line, which moves `items` away. Four splines give an upper bound
  // of 3.
  r.hi = kind == TKeyRow::Color ? 0xFFFFFF : items.size() - 1;
  r.items = std::move(items);
  return r;
}
// Builds rows that carry text, not a number, so bounds and references stay at their defaults. The
// items are suggestions; `source` names a further list that is fetched when the combo opens.
TKeyRow Text(QString control, QString label, QStringList items, const KF::TKeyField& field,
             TKeyRow::TSource source = TKeyRow::NoSource, TKeyRow::TKind kind = TKeyRow::Text) {
  TKeyRow r;
  r.control = control;
  r.label = label;
  r.kind = kind;
  r.items = std::move(items);
  r.source = source;
  r.field = &field;
  return r;
}

// A blend or seek sheet: both key families carry the same rows under their
// own prefix (p), and their pad's two values, spline, easing and power (pad).
template <auto& Fields>
void AddBlendRows(std::vector<TKeyRow>& v, const QString& p, const QString& pad, const QString& xy) {
  // The shared body keeps the pad's spline and easing at these places.
  static_assert(Fields[10].kind == KF::fkSpline && Fields[11].kind == KF::fkEasing);
  // The field is looked up by its name within the family's own table, so one line serves both
  // families.
  v.push_back(Item(p + "AllowCombo", "Allow", {"allow diffrent", "allow always"}, KF::Field(Fields, "AnimationAllowAlways")));
  v.push_back(Text(p + "AnimationCombo", "Animation", {"none", "empty"}, KF::Field(Fields, "Animation"), TKeyRow::Animations));
  v.push_back(Item(p + "AddCombo", "Set / add", {"setAnimation", "addAnimation"}, KF::Field(Fields, "AnimationAdd")));
  v.push_back(Item(p + "MixBlendCombo", "Mix blend", {"mix replace", "mix add"}, KF::Field(Fields, "AnimationMixBlend")));
  v.push_back(Item(p + "LoopCombo", "Loop", {"play once", "play loop"}, KF::Field(Fields, "AnimationLoop")));
  // Num finds the field from the joined name: "AnimBlend" gives "AnimBlendMixDurationEdit" here,
  // and the pad prefix "BlendAlpha" gives "BlendAlphaXEdit" below.
  v.push_back(Num(p + "MixDurationEdit", "Mix duration time"));
  // Neighbouring rows with the same label end up side by side on one form line, so the two loop
  // rows must stay together and keep their labels equal.
  v.push_back(Num(p + "LoopBeginEdit", "Custom loop time (begin,end)"));
  v.push_back(Num(p + "LoopEndEdit", "Custom loop time (begin,end)"));
  v.push_back(Num(pad + "XEdit", xy));
  v.push_back(Num(pad + "YEdit", xy));
  v.push_back(Item(pad + "SplineCombo", "Spline", kSplines, Fields[10]));
  v.push_back(Item(pad + "EasingCombo", "Easing", TPropertyForm::EasingList(), Fields[11]));
  v.push_back(Num(pad + "PowerEdit", "Power"));
}

// The Key page's rows by sheet: 0 common, then the sheets in the order of kSheets.
std::vector<TKeyRow> KeyRowTable() {
  std::vector<TKeyRow> t;
  const QStringList easings = TPropertyForm::EasingList();
  // Stamps the sheet number on each row and appends it, so the table stays grouped by sheet in the
  // order of the calls.
  const auto add = [&](int sheet, std::vector<TKeyRow> v) {
    for (auto& r : v) {
      r.sheet = sheet;
      t.push_back(std::move(r));
    }
  };
  using namespace KinetraKeyFields;
  // ShowKey and WriteKey apply sheet 0 to a key of any layer type, next to that type's own sheet.
  add(0, {Num("PrevTrackAlphaEdit", "Previous"),
          Num("CurrentTrackAlphaEdit", "Current"),
          Item("TrackAlphaEasingCombo", "Easing", easings, Field(kCommonFields, "TrackAlphaEasing")),
          Num("TrackAlphaPowerEdit", "Power")});
  {
    std::vector<TKeyRow> v;
    AddBlendRows<kAnimBlendFields>(v, "AnimBlend", "BlendAlpha", "Alpha xy");
    add(1, std::move(v));
  }
  {
    std::vector<TKeyRow> v;
    AddBlendRows<kSeekBlendFields>(v, "SeekBlend", "SeekTime", "Time xy");
    add(2, std::move(v));
  }
  {
    std::vector<TKeyRow> v;
    // Makes nine rows, "PositionXEdit" to "RotateZEdit". The label depends on the name alone, so
    // x, y and z share a form line.
    for (const char* name : {"Position", "Scale", "Rotate"})
      for (const char* axis : {"X", "Y", "Z"})
        v.push_back(Num(QString::fromLatin1(name) + axis + "Edit", QString::fromLatin1(name) + " x,y,z"));
    v.push_back(Item("TransSplineCombo", "Spline", kSplines, Field(kTransformFields, "TransSpline")));
    v.push_back(Item("RotateOrderCombo", "Rotate order", {"pass(zyx)", "xyz", "xzy", "yxz", "yzx", "zxy", "zyx"},
                     Field(kTransformFields, "RotateOrder")));
    v.push_back(Item("TransformEasingCombo", "Easing", easings, Field(kTransformFields, "TransformEasing")));
    v.push_back(Num("TransformPowerEdit", "Power"));
    // The colours listed are only a choice to start from; a colour row's combo is editable and
    // takes other hexadecimal values as well.
    v.push_back(Item("MulColorCombo", "Multiply color", kColors, Field(kTransformFields, "MulColor"), TKeyRow::Color));
    v.push_back(Num("ColorAlphaEdit", "Alpha(Opacity)"));
    v.push_back(Item("TintColorCombo", "Tint color", kColors, Field(kTransformFields, "TintColor"), TKeyRow::Color));
    v.push_back(Item("ColorEasingCombo", "Color easing", easings, Field(kTransformFields, "ColorEasing")));
    v.push_back(Num("ColorPowerEdit", "Color power"));
    add(3, std::move(v));
  }
  // The ID may be any text, not just the two items offered, while the "Allow" and "Ignition" rows
  // store the index of their item.
  add(4, {Text("EventIDCombo", "ID", {"none", "event"}, Field(kEventFields, "ID")),
          Item("EventAllowCombo", "Allow", {"allow diffrent", "allow always"}, Field(kEventFields, "AllowAlways")),
          Item("EventIgnitionCombo", "Ignition", {"one shot", "ignition always"}, Field(kEventFields, "IgnitionAlways")),
          Text("EventString0Memo", "Strings", {}, Field(kEventFields, "EventString[0]"), TKeyRow::NoSource, TKeyRow::Memo),
          Text("EventString1Memo", "Strings", {}, Field(kEventFields, "EventString[1]"), TKeyRow::NoSource, TKeyRow::Memo),
          Num("EventFloat0Edit", "Floats"),
          Num("EventFloat1Edit", "Floats")});
  add(5, {Num("PriorityEdit", "Priority"),
          Item("PriorityEasingCombo", "Easing", easings, Field(kPriorityFields, "PriorityEasing")),
          Num("PriorityPowerEdit", "Power")});
  add(6, {Item("StateEnableCombo", "Enable", {"false", "true"}, Field(kStateFields, "Enable")),
          Item("StateVisibleCombo", "Visible", {"false", "true"}, Field(kStateFields, "Visible"))});
  {
    std::vector<TKeyRow> v{
        Text("ObjectTargetCombo", "Object target", {"self", "all"}, Field(kPhysicsForceFields, "ObjectTarget"),
             TKeyRow::ObjectTargets),
        Text("PhysicsTargetCombo", "Physics target", {"none", "all"}, Field(kPhysicsForceFields, "PhysicsTarget"),
             TKeyRow::PhysicsTargets)};
    // The axis completes the control name, as in "ForceVectorXEdit", and the shared label puts the
    // three on one line.
    for (const char* axis : {"X", "Y", "Z"})
      v.push_back(Num(QStringLiteral("ForceVector%1Edit").arg(axis), "Direction vector x,y,z"));
    v.push_back(Item("ForceEasingCombo", "Easing", easings, Field(kPhysicsForceFields, "ForceEasing")));
    v.push_back(Num("ForcePowerEdit", "Power"));
    v.push_back(Item("ForceSplineCombo", "Spline", kSplines, Field(kPhysicsForceFields, "ForceSpline")));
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

// Maps a layer type to its rows' sheet number, counted from 1. Here 0 means that the type has no
// sheet and the page shows "none", whereas in the row table 0 marks the common rows.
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

// The easing rows (prefix + "EasingCombo", "PowerEdit") each sheet is chiefly
// about: the curve the Key page draws unless the user touched another one.
const char* const kMainEasing[] = {"TrackAlpha", "BlendAlpha", "SeekTime", "Transform",
                                   "TrackAlpha", "Priority",   "TrackAlpha", "Force"};

// Six upper-case digits with red first: 255 becomes "0000FF". ChooseColor and the colour case of
// Write use the same layout.
QString ColorText(double v) { return QString::asprintf("%06X", unsigned(v) & 0xFFFFFFu); }

}  // namespace

// ---------------------------------------------------------------- blend pads

const QColor kLiveInputColor(255, 136, 68);

// The pad of an animation blend (alpha, range 1) or seek blend (time, range 10)
// key: the path through the layer's keys, the selected keys, the live input point.
class TBlendPad : public QWidget {
 public:
  // Keeps the host by reference and the form by pointer, so both must outlive the pad.
  TBlendPad(TPropertyForm* form, const TPropertyHost& main, double range, QWidget* parent)
      : QWidget(parent), fForm(form), fMain(main), fRange(range) {
    setFixedSize(240, 240);
  }
  bool fDown = false;
  QPoint fLast;

 protected:
  TProjectFile& File() const { return fMain.File(); }
  // The 20 pixels leave room for the marks at the rim; at the fixed size of 240 the radius is 100.
  int Radius() const { return std::min(width(), height()) / 2 - 20; }
  // Turns a value pair into widget pixels. With range 1 there are 100 pixels to the unit, so (0.5,
  // 0.25) lands at (170, 95); y is subtracted because widget rows count downwards.
  QPointF At(double x, double y) const {
    const double r = Radius() / fRange;
    return {width() / 2 + x * r, height() / 2 - y * r};
  }
  // Gives the number to draw for a stored value, which may be a reference to an input and not a
  // number itself. The clamp keeps a live input beyond the range on the pad's edge.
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
    // Without a current key that has an alpha pair, the pad shows just its axes and circle.
    if (!layer || !cur || !cur->HasAlphaXY()) return;
    const int n = layer->KeyCount();
    // The index is clamped, so the curve's outer neighbours repeat at the ends: the first segment
    // uses key 0 for both k0 and k1, and the last one uses the final key for both k2 and k3.
    const auto key = [&](int i) -> const TKinetraKey& { return layer->Key(std::clamp(i, 0, n - 1)); };
    for (int i = 0; i + 1 < n; ++i) {
      const TKinetraKey &k0 = key(i - 1), &k1 = key(i), &k2 = key(i + 1), &k3 = key(i + 2);
      // The segment that starts at the current key stands out from the rest of the path.
      p.setPen(&k1 == cur ? QColor(170, 170, 68) : QColor(68, 136, 136));
      QPointF prev = At(Resolve(k1.GetAlphaX()), Resolve(k1.GetAlphaY()));
      // Each segment is drawn as eight straight pieces, with t running from 0.125 to 1; `prev`
      // carries the end of one piece to the start of the next.
      for (int s = 1; s <= 8; ++s) {
        const float t = s / 8.0f;
        // Evaluates one axis, chosen by the getter. References are resolved before the spline sees
        // them, and the spline kind comes from the key at the segment's start.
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
    // Top, right, bottom, left: entry i belongs to flag i of `exists`, so the order matters.
    const QPointF ends[4] = {{c.x(), c.y() - r}, {c.x() + r, c.y()}, {c.x(), c.y() + r}, {c.x() - r, c.y()}};
    for (int i = 0; i < 4; ++i)
      if (exists[size_t(i)]) p.fillRect(QRectF(ends[i] - QPointF(4, 4), QSizeF(8, 8)), QColor(255, 136, 255));
    // The black square is one pixel larger on every side and shows as a border round the coloured
    // one.
    const auto square = [&](QPointF at, QColor inside) {
      p.fillRect(QRectF(at - QPointF(5, 5), QSizeF(10, 10)), Qt::black);
      p.fillRect(QRectF(at - QPointF(4, 4), QSizeF(8, 8)), inside);
    };
    // The index pair may no longer lead to a key, hence the null test. The current key is left out
    // here and drawn afterwards, so that its square lies on top.
    for (int i = 0; i < File().MultiKeyCount(); ++i)
      if (TKinetraKey* k = File().GetKeyFromIndex(File().MultiKey(i).Layer, File().MultiKey(i).Key); k && k != cur)
        square(At(Resolve(k->GetAlphaX()), Resolve(k->GetAlphaY())), QColor(187, 187, 187));
    square(At(Resolve(cur->GetAlphaX()), Resolve(cur->GetAlphaY())), QColor(255, 255, 68));
    // Where the inputs the keys refer to stand now: small marks on top, so
    // they stay visible inside a selected key's square.
    for (int i = 0; i < n; ++i) {
      const TKinetraKey& k = layer->Key(i);
      // One axis that refers to an input is enough for a mark; the other may hold a plain number.
      if (!IsInputReferenceValue(k.GetAlphaX()) && !IsInputReferenceValue(k.GetAlphaY())) continue;
      const QPointF at = At(Resolve(k.GetAlphaX()), Resolve(k.GetAlphaY()));
      p.fillRect(QRectF(at - QPointF(3, 3), QSizeF(6, 6)), Qt::black);
      p.fillRect(QRectF(at - QPointF(2, 2), QSizeF(4, 4)), kLiveInputColor);
    }
    p.setPen(QColor(238, 238, 238));
    // These are the resolved numbers, so for a reference the text shows where the input stands
    // now.
    p.drawText(4, height() - 20, QString::asprintf("x : %.3f", Resolve(cur->GetAlphaX())));
    p.drawText(4, height() - 6, QString::asprintf("y : %.3f", Resolve(cur->GetAlphaY())));
  }

  void mousePressEvent(QMouseEvent* ev) override {
    // Pressing another button clears the flag, so a drag goes on with the left button alone.
    fDown = ev->button() == Qt::LeftButton;
    fLast = ev->position().toPoint();
  }
  void mouseMoveEvent(QMouseEvent* ev) override {
    if (!fDown) return;
    const QPoint at = ev->position().toPoint();
    // Value units for one pixel: 0.01 at range 1 and 0.1 at range 10. The sign of dy turns round
    // because the mouse's y grows downwards.
    const double unit = fRange / Radius();
    const double dx = (at.x() - fLast.x()) * unit, dy = -(at.y() - fLast.y()) * unit;
    // Moving the anchor makes each event add just its own distance.
    fLast = at;
    Shift(dx, dy, false);
  }
  void mouseReleaseEvent(QMouseEvent* ev) override {
    if (!fDown) return;
    fDown = false;
    // Adds no distance; it is there to round the keys to the grid when Shift is held at release.
    // It runs before EndGesture so that the rounding belongs to the drag's undo step.
    Shift(0, 0, ev->modifiers() & Qt::ShiftModifier);
    File().EndGesture();
    fMain.UpdateGUI(false);
  }
  void Shift(double dx, double dy, bool snap) {
    TProjectFile& f = File();
    // No edit is opened, and so no undo step made, without a key that has an alpha pair or while
    // the test preview runs.
    if (!f.CurrentKey() || !f.CurrentKey()->HasAlphaXY() || f.PreviewMode() == pmTest) return;
    // A drag across the pad is one undo step.
    TProjectEdit edit(f, this);
    // The keys to change are fetched through the open edit; the pointer tested above is not used
    // again.
    TKinetraKey* cur = edit.CurrentKey();
    const auto move = [&](TKinetraKey& k) {
      const auto step = [&](float v, double d) {
        // A reference must stay exactly as it is, since adding a distance would turn it into some
        // other value. Dragging such a key moves its other axis only.
        if (IsInputReferenceValue(v)) return v;
        double x = std::clamp(v + d, -fRange, fRange);
        // The grid is a tenth of the range: at range 1 a value of 0.234 becomes 0.2, at range 10 a
        // value of 3.4 becomes 3.
        if (snap) x = std::round(x / fRange * 10) * fRange / 10;
        // Stored with three decimals, so 0.12345 is kept as 0.123.
        return float(std::round(x * 1000) / 1000);
      };
      k.SetAlphaX(step(k.GetAlphaX(), dx));
      k.SetAlphaY(step(k.GetAlphaY(), dy));
    };
    move(*cur);
    // Each selected key shifts from its own value, which keeps the distances between keys until
    // one reaches the edge and is clamped. Keys without an alpha pair are passed over.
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


// ---------------------------------------------------------------- rows

QWidget* TKeyRow::Widget() const {
  // BuildKeySheet makes exactly one of the three for a row, depending on its kind, so the combo is
  // what remains.
  if (edit) return edit;
  if (memo) return memo;
  return combo;
}

double TKeyRow::Value(const TKinetraKey& key) const { return field->get(key); }

// The text the row would hold for this key. Show and ShowKey compare it with Held(), so both must
// write a value in the same form.
QString TKeyRow::Shown(const TKinetraKey& key) const {
  switch (kind) {
    case Number: return ToQString(refs ? KeyValueText(float(field->get(key))) : Format3(field->get(key)));
    // A code outside the list gives an empty string here, not an error.
    case Item: return items.value(int(field->get(key)));
    case Color: return ColorText(field->get(key));
    case Text:
    case Memo: break;
  }
  return ToQString(field->getText(key));
}

QString TKeyRow::Held() const {
  if (edit) return edit->text();
  if (memo) return memo->toPlainText();
  return combo->currentText();
}

void TKeyRow::Show(const TKinetraKey& key) {
  mixed = false;
  const QString shown = Shown(key);
  // Set before the early return below, so the swatch follows the key even when the text already
  // fits.
  if (swatch) swatch->setStyleSheet(QStringLiteral("background: #") + shown);
  // Leaving a matching widget alone keeps the cursor where the user is typing. Item rows compare
  // the index too, because a code outside the list has an empty text that an empty combo would
  // seem to match.
  if (Held() == shown && !(kind == Item && combo->currentIndex() != int(field->get(key)))) return;
  if (edit) {
    edit->setText(shown);
    edit->setCursorPosition(0);  // a narrow field shows the sign and first digits
  } else if (memo) {
    memo->setPlainText(shown);
  } else if (kind == Item) {
    // A code past the end selects the last item, so 9 in a list of four shows index 3; a negative
    // code selects nothing.
    combo->setCurrentIndex(std::clamp(int(field->get(key)), -1, combo->count() - 1));
  } else {
    combo->setCurrentText(shown);
  }
}

// An item combo cannot be edited, so it is emptied by selecting no item; editable combos get an
// empty text.
void TKeyRow::ShowMixed() {
  mixed = true;
  if (edit) edit->clear();
  else if (memo) memo->clear();
  else if (kind == Item) combo->setCurrentIndex(-1);
  else combo->setCurrentText(QString());
}

void TKeyRow::Write(TKinetraKey& key) const {
  // An emptied row has no value of its own. Writing it would put 0, the first item or an empty
  // text into every selected key.
  if (mixed) return;
  switch (kind) {
    case Number:
      // Rows that accept references parse either a reference or a number; the others take a number
      // only, with 0 for text that is none.
      field->set(key, refs ? double(KeyValueFromText(FromQString(edit->text()), lo, hi))
                           : Clamp(ParseOr(FromQString(edit->text()), 0), lo, hi));
      break;
    // With nothing selected the index is -1, which is stored as 0.
    case Item: field->set(key, std::clamp(combo->currentIndex(), 0, int(items.size()) - 1)); break;
    case Color: {
      bool ok = false;
      // Read as hexadecimal into 64 bits, so "FFFFFFFF" still parses and is then clamped to
      // FFFFFF. Unreadable text is stored as 0, which is black.
      const qlonglong v = combo->currentText().trimmed().toLongLong(&ok, 16);
      field->set(key, double(ok ? std::clamp<qlonglong>(v, 0, qlonglong(hi)) : 0));
      break;
    }
    case Memo:
    case Text: field->setText(key, FromQString(Held())); break;
  }
}

// ---------------------------------------------------------------- Key page

void TPropertyForm::SetColorHook(std::function<QColor(const QColor&)> hook) { gColorHook = std::move(hook); }

QWidget* TPropertyForm::BuildKeyPage() {
  auto* page = new QWidget;
  auto* v = new QVBoxLayout(page);
  fKeyNone = new QLabel(QStringLiteral("none"), page);
  fKeyNone->setObjectName(QStringLiteral("KeyNoneLabel"));
  v->addWidget(fKeyNone);
  // Must be filled before any sheet is built, as BuildKeySheet walks it. The signal handlers keep
  // indexes into it, so its rows must not be reordered or removed later.
  fKeyRows = KeyRowTable();
  fKeyCommon = BuildKeySheet(0, QStringLiteral("Kinetra track blend"), nullptr);
  v->addWidget(fKeyCommon);
  fKeyCurve = new TEasingCurve(page);
  fKeyCurve->setFixedHeight(64);
  fKeyCurve->setObjectName(QStringLiteral("KeyEasingCurve"));
  v->addWidget(fKeyCurve);
  fKeySheets = new QStackedWidget(page);
  fKeySheets->setObjectName(QStringLiteral("KeySheets"));
  // The sheets are added in number order, so sheet s sits at stack index s - 1, which
  // UpdateKeyPage relies on.
  for (int s = 1; s < 8; ++s)
    fKeySheets->addWidget(BuildKeySheet(s, QString::fromLatin1(kSheets[s - 1]),
                                        s == 1 ? &fAlphaPad : s == 2 ? &fSeekPad : nullptr));
  v->addWidget(fKeySheets);
  v->addStretch(1);
  return page;
}

// Builds the widgets of one sheet's rows and stores them back in fKeyRows. `pad` is null for
// sheets without a blend pad; otherwise its address also tells which of the two pads to make.
QWidget* TPropertyForm::BuildKeySheet(int sheet, const QString& name, TBlendPad** pad) {
  auto* box = new QGroupBox(sheet == 0 ? name : QString());
  box->setObjectName(name);
  auto* form = new QFormLayout(box);
  form->setRowWrapPolicy(QFormLayout::WrapLongRows);
  if (pad) {
    // The seek pad spans what a seek time may hold, so no drag leaves the reader's bound.
    constexpr double kSeekRange = KF::Field(KF::kSeekBlendFields, "SeekTimeX").edit.hi;
    *pad = new TBlendPad(this, fMain, pad == &fAlphaPad ? 1.0 : kSeekRange, box);
    (*pad)->setObjectName(pad == &fAlphaPad ? QStringLiteral("AnimBlendAlphaImage") : QStringLiteral("SeekBlendTimeImage"));
    form->addRow(*pad);
  }
  QString lastLabel;
  QHBoxLayout* row = nullptr;
  for (size_t index = 0; index < fKeyRows.size(); ++index) {
    TKeyRow& r = fKeyRows[index];
    if (r.sheet != sheet) continue;
    // Captures the index, not the row, so the handler finds the row through fKeyRows at the time
    // of the change.
    const auto changed = [this, index] { KeyFieldChanged(index); };
    switch (r.kind) {
      case TKeyRow::Number:
        r.edit = AddNumber(box, r.control);
        // textChanged also fires for text set by code. InputMenu depends on that to store a chosen
        // reference, and KeyFieldChanged has to sort out the changes it must ignore.
        connect(r.edit, &QLineEdit::textChanged, this, changed);
        break;
      case TKeyRow::Memo:
        r.memo = new QPlainTextEdit(box);
        r.memo->setObjectName(r.control);
        MarkFreeText(r.memo);
        r.memo->setFixedHeight(48);
        connect(r.memo, &QPlainTextEdit::textChanged, this, changed);
        break;
      case TKeyRow::Item:
      case TKeyRow::Text:
      case TKeyRow::Color: {
        auto* c = new TDropCombo(box);
        r.combo = c;
        c->setObjectName(r.control);
        c->addItems(r.items);
        c->setEditable(r.kind != TKeyRow::Item);
        // Connected after addItems, because filling an empty combo selects its first item and
        // would report a change.
        connect(c, &QComboBox::currentTextChanged, this, changed);
        // Choices that change what the page draws refresh it at once.
        const bool refresh = r.kind == TKeyRow::Color || r.control.endsWith(QLatin1String("EasingCombo")) ||
                             r.control.endsWith(QLatin1String("SplineCombo"));
        // Sent for a choice by the user and not for one made by code. Picking an item counts as
        // leaving the field.
        connect(c, &QComboBox::activated, this, [this, refresh] {
          KeyFieldLeft();
          if (refresh) UpdateGUI();
        });
        if (r.source != TKeyRow::NoSource) {
          // The list is rebuilt at each opening, since names in the project may have changed. The
          // lambda holds its own copies of the source and the fixed items, and the fixed ones come
          // first.
          c->OnDropDown = [this, c, source = r.source, items = r.items] {
            c->clear();
            c->addItems(items);
            TStringList extra;
            if (source == TKeyRow::Animations) extra = File().GetInstanceAnimationList();
            else if (source == TKeyRow::ObjectTargets) extra = File().GetObjectAliasNameList();
            else if (auto* target = findChild<QComboBox*>(QStringLiteral("ObjectTargetCombo")))
              extra = File().GetPhysicsGroupList(FromQString(target->currentText()));
            for (const auto& s : extra) c->addItem(ToQString(s));
          };
        }
        break;
      }
    }
    QWidget* w = r.Widget();
    WatchLeave(w, [this] { KeyFieldLeft(); });
    if (r.refs) {
      // Replaces the widget's usual context menu by the list of inputs, on rows that accept
      // references.
      w->setContextMenuPolicy(Qt::CustomContextMenu);
      connect(w, &QWidget::customContextMenuRequested, this,
              [this, w](const QPoint& at) { InputMenu(w)->exec(w->mapToGlobal(at)); });
    }
    // A row with the label of the one before joins its line and skips the rest of the loop. That
    // includes the swatch, so a colour row needs a label different from its neighbour's.
    if (r.label == lastLabel && row) {
      row->addWidget(w);
      continue;
    }
    row = new QHBoxLayout;
    row->addWidget(w);
    if (r.kind == TKeyRow::Color) {
      r.swatch = new QPushButton(box);
      r.swatch->setObjectName(r.control + QStringLiteral("Swatch"));
      r.swatch->setFixedSize(22, 22);
      QComboBox* combo = r.combo;
      connect(r.swatch, &QPushButton::clicked, this, [this, combo] { ChooseColor(combo); });
      // Works because colour combos were made editable above; a combo that is not editable has no
      // line edit.
      OnEvent(combo->lineEdit(), QEvent::MouseButtonDblClick, [this, combo] { ChooseColor(combo); });
      row->addWidget(r.swatch);
    }
    form->addRow(r.label, row);
    lastLabel = r.label;
  }
  return box;
}

bool TPropertyForm::IsKeyField(const QWidget* w) const {
  return std::any_of(fKeyRows.begin(), fKeyRows.end(), [w](const TKeyRow& r) { return r.Widget() == w; });
}

QMenu* TPropertyForm::InputMenu(QWidget* field) {
  // The menu is kept as a child of its field and filled afresh, so repeated right clicks do not
  // pile up menus.
  auto* menu = field->findChild<QMenu*>(QStringLiteral("InputValueMenu"), Qt::FindDirectChildrenOnly);
  if (!menu) {
    menu = new QMenu(field);
    menu->setObjectName(QStringLiteral("InputValueMenu"));
  }
  menu->clear();
  auto* edit = qobject_cast<QLineEdit*>(field);
  auto* combo = qobject_cast<QComboBox*>(field);
  const QString text = edit ? edit->text() : combo ? combo->currentText() : QString();
  // -1 matches no entry, so a field that holds a plain number shows no tick.
  const int current = IsInputReferenceText(FromQString(text)) ? InputReferenceIndex(FromQString(text)) : -1;
  TProjectInstance* inst = File().CurrentInstance();
  for (int i = 0; i < kInputReferenceCount; ++i) {
    // Two indexes belong to each input, first x and then y: index 5 is the y of input 2.
    const QString name = inst ? ToQString(inst->InputName[size_t(i / 2)]) : QStringLiteral("none");
    const float live = File().GetObjectInputIndex(File().SelectObject(), i);
    // Name and axis go in through one arg call, so a percent sign in an input's name is not
    // mistaken for a place marker.
    QAction* a = menu->addAction(QStringLiteral("*input %1 : %2%3").arg(i).arg(name, i % 2 ? " .y" : " .x") +
                                 QString::asprintf(" (%.3f)", live));
    a->setObjectName(QStringLiteral("InputVaueMenuItem%1").arg(i));
    a->setCheckable(true);
    a->setChecked(i == current);
    connect(a, &QAction::triggered, this, [this, edit, combo, i] {
      // Setting the text is enough to store the reference, as the field's change signal leads to
      // KeyFieldChanged.
      const QString ref = ToQString(InputReferenceText(i));
      if (edit) edit->setText(ref);
      else if (combo) combo->setCurrentText(ref);
      KeyFieldLeft();
    });
  }
  return menu;
}

void TPropertyForm::ChooseColor(QComboBox* box) {
  TKinetraKey* key = File().CurrentKeyCheck(anlTransform);
  if (!key || File().PreviewMode() == pmTest) return;
  const bool tint = box->objectName() == QLatin1String("TintColorCombo");
  const auto& was = static_cast<const TKinetraTransformKey&>(*key);
  // Both colours are packed alike: 0xFF8000 opens the dialog with red 255, green 128 and blue 0,
  // and the same shifts pack the answer again.
  const int32_t old = tint ? was.TintColor : was.MulColor;
  // The key keeps red in its high byte and blue in its low one; the dialog
  // takes its colour by channel, so each channel moves to its own place.
  const QColor preset((old >> 16) & 0xFF, (old >> 8) & 0xFF, old & 0xFF);
  const QColor chosen = gColorHook ? gColorHook(preset) : QColorDialog::getColor(preset, this);
  // Cancelling the colour dialog gives an invalid colour and leaves the key as it was.
  if (!chosen.isValid()) return;
  {
    // Opened after the dialog has closed, so cancelling makes no edit, and the key is fetched
    // again through it. The block ends the edit before the form is refreshed.
    TProjectEdit edit(File());
    auto& t = static_cast<TKinetraTransformKey&>(*edit.CurrentKey());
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
  // The current key has to come first: it fills the rows and clears their mixed marks, while the
  // other keys are merely compared with what it left.
  ShowKey(*cur, true);
  for (int i = 0; i < f.MultiKeyCount(); ++i)
    if (TKinetraKey* k = f.GetKeyFromIndex(f.MultiKey(i).Layer, f.MultiKey(i).Key); k && k != cur) ShowKey(*k, false);
  UpdateKeyCurve(*cur);
}

// The first key sets every row; each later one empties the rows it disagrees
// with and marks them mixed, so writing skips them.
void TPropertyForm::ShowKey(const TKinetraKey& key, bool first) {
  const int sheet = SheetOf(key.GetLayerType());
  for (TKeyRow& r : fKeyRows) {
    // Rows of other sheets are skipped because their fields belong to other key types. Selected
    // keys of different layer types therefore meet only in the common rows.
    if (r.sheet != 0 && r.sheet != sheet) continue;
    // With Position X at 1 in the first key and 2 in the second, the row shows 1 and is then
    // emptied. A row already mixed is not compared again.
    if (first) r.Show(key);
    else if (!r.mixed && r.Held() != r.Shown(key)) r.ShowMixed();
  }
}

// The curve of the easing the user last touched on this key's sheet, else the
// easing the sheet is chiefly about.
void TPropertyForm::UpdateKeyCurve(const TKinetraKey& key) {
  const int sheet = SheetOf(key.GetLayerType());
  // Limited to the common rows and this key's sheet, so that no field is read from a key of the
  // wrong type.
  const auto find = [&](const QString& control) -> const TKeyRow* {
    for (const TKeyRow& r : fKeyRows)
      if ((r.sheet == 0 || r.sheet == sheet) && r.control == control) return &r;
    return nullptr;
  };
  // Draws the curve if both rows of the prefix exist for this key, and returns whether it did.
  const auto curve = [&](const QString& prefix) {
    const TKeyRow* easing = find(prefix + QLatin1String("EasingCombo"));
    const TKeyRow* power = find(prefix + QLatin1String("PowerEdit"));
    if (easing && power) fKeyCurve->SetCurve(EasingMode(easing->Value(key)), float(power->Value(key)));
    return easing && power;
  };
  // The call inside the condition does the drawing. If "Color" was touched last and a priority key
  // is shown, no such rows exist there and the sheet's own "Priority" curve is drawn instead.
  if (fCurvePrefix.isEmpty() || !curve(fCurvePrefix)) curve(QString::fromLatin1(kMainEasing[sheet]));
}

void TPropertyForm::KeyFieldChanged(size_t index) {
  // Has to come before anything else, so that a change which is not allowed does not clear the
  // row's mixed mark either.
  if (!EditKeysAllowed()) return;
  TKeyRow& row = fKeyRows[index];
  // The user typed into it: it holds a value for every selected key now.
  row.mixed = false;
  TProjectFile& f = File();
  if (!f.CurrentKey()) return;
  fMain.PausePreview();
  // Typing into the key's fields is one undo step, up to leaving a field.
  TProjectEdit edit(f, fKeyCommon);
  TKinetraKey* cur = edit.CurrentKey();
  // Writes all rows of the key that are not mixed, not just the changed one; the others still hold
  // what the key showed.
  WriteKey(*cur);
  for (int i = 0; i < f.MultiKeyCount(); ++i)
    if (TKinetraKey* k = edit.Key(f.MultiKey(i).Layer, f.MultiKey(i).Key); k && k != cur) WriteKey(*k);
  // Remembers which curve to draw: "ColorPowerEdit" and "ColorEasingCombo" both leave "Color".
  // Other fields keep the earlier choice.
  for (const QLatin1String end : {QLatin1String("EasingCombo"), QLatin1String("PowerEdit")})
    if (row.control.endsWith(end)) fCurvePrefix = row.control.chopped(end.size());
  UpdateKeyCurve(*cur);
  // The change may have moved a key on the pad or altered its path.
  if (fAlphaPad) fAlphaPad->update();
  if (fSeekPad) fSeekPad->update();
}

void TPropertyForm::WriteKey(TKinetraKey& key) {
  const int sheet = SheetOf(key.GetLayerType());
  // The same test as in ShowKey, so a key is written from rows it was compared with when the page
  // was filled.
  for (const TKeyRow& r : fKeyRows)
    if (r.sheet == 0 || r.sheet == sheet) r.Write(key);
}

// Repaints the pad that belongs to the current layer, so that its live input marks follow the
// preview. Other layer types need nothing here.
void TPropertyForm::DrawPreview() {
  TKinetraLayer* layer = File().CurrentLayer();
  const int sheet = layer ? SheetOf(layer->GetLayerType()) : 0;
  if (sheet == 1 && fAlphaPad) fAlphaPad->update();
  if (sheet == 2 && fSeekPad) fSeekPad->update();
}
