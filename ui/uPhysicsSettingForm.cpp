/*
 * Edits one physics group's settings as text beside a live spring simulation. GetSetting fills the
 * controls from the setting lines and SetSetting writes them back under the group name it stored,
 * so it must be called first. A changed number field rebuilds the simulated groups through
 * RebuildPreview; a timer then advances them with StepPreview and repaints the preview box, whose
 * events are handled in eventFilter. EventLock silences the field handlers while code fills
 * fields, and the preview's model, bone count, swing and offset outlive the dialog.
 */
#include "uPhysicsSettingForm.h"

#include "KinetraPhysicsSpring.h"
#include "KinetraState.h"
#include "uEditorHost.h"
#include "uNumberField.h"
#include "uPropertyEdit.h"
#include "uPropertyInputForm.h"

#include <QCheckBox>
#include <QComboBox>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPainter>
#include <QPushButton>
#include <QTimer>
#include <QVBoxLayout>

#include <cmath>

using namespace NumberField;

namespace {

struct TField {
  const char* name;  // control name, also its line in "property_physics.txt"
  const char* key;
  const char* label;
  const char* hint;
  // Used by the preview only: def replaces text that gives no number, and lo and hi clamp the
  // result. SetSetting writes the typed text without clamping it.
  double lo, hi, def;
};
// Order matters: the two angle fields share one key and sit together.
const TField kFields[] = {
    {"KEdit", ".k", "K (spring power)", "100.00", 0.1, 10000, 100},
    {"DampingEdit", ".damping", "Damping", "10.00", 0.1, 10000, 10},
    {"MassEdit", ".mass", "Mass", "1.00", 0.001, 1000, 1},
    {"AlphaEdit", ".alpha", "Alpha (blend physics ratio)", "1.00", 0, 1, 1},
    {"ForceEdit", ".force", "Force (input force ratio)", "1.00", -10, 10, 1},
    {"WiggleEdit", ".wiggle", "Wiggle (input force wiggler)", "0.00", 0, 1, 0},
    {"LimitVelocityEdit", ".limitvelocity", "limit Velocity", "Unlimited", 1, 65535, 65535},
    {"LimitAngleMinEdit", ".limitangle", "limit Angle (min , max)", "Unlimited", -255, 0, -255},
    {"LimitAngleMaxEdit", ".limitangle", "limit Angle (min , max)", "Unlimited", 0, 255, 255},
    {"LimitMoveEdit", ".limitmove", "limit Movable area", "Unlimited", 0, 65535, 65535},
};
// Positions in kFields. RebuildPreview reads the other rows by literal position too (0 to 6 and
// 9), so inserting or moving a row means changing both places.
constexpr int kAngleMin = 7, kAngleMax = 8;
// The position is also the Mode combo's index and is cast to TPhysicsGroupSpringBoneMode, so this
// list, kModeItems and the enum must keep the same order.
const char* const kModes[] = {"bone", "strbone", "point", "strpoint"};
const char* const kModeItems[] = {"bone (rotate only)", "strbone (rotate & stretch)", "point (fixed position)",
                                  "strpoint (stretch position)"};

// Shared by every opening of the dialog during one run of the program.
struct TPreviewState {
  int model = 1;  // "Line : down"
  int bones = 6;
  bool swingX = false, swingY = false;
  // In preview units from the centre of the box, with y pointing up.
  QPointF offset;
};
TPreviewState& Preview() {
  static TPreviewState s;
  return s;
}

}  // namespace

TPhysicsSettingForm::TPhysicsSettingForm(int alpha, QWidget* parent) : QDialog(parent) {
  setObjectName(QStringLiteral("PhysicsSettingForm"));
  setWindowTitle(QStringLiteral("Physics settings"));
  resize(938, 583);
  setWindowOpacity(alpha / 255.0);
  std::string reason;
  fEditList.LoadFromFile("property_physics.txt", reason);  // missing: zero definitions, no message
  // The control's object name is the key into the definitions, so the names in kFields must match
  // those in the file.
  fDrag = new TNumberFieldDrag(this, [this](QLineEdit* e) {
    return TDragRule::From(fEditList.Definition(FromQString(e->objectName())), true);
  });
  fDrag->OnDoubleClick = [this](QLineEdit* e) {
    TPropertyInputForm d(this);
    d.TargetEdit = e;
    d.Setup(fEditList, FromQString(e->objectName()));
    d.Run();
  };
  auto* h = new QHBoxLayout(this);
  auto* left = new QVBoxLayout;
  auto* form = new QFormLayout;
  fEnable = new QComboBox(this);
  fEnable->setObjectName(QStringLiteral("EnableCombo"));
  fEnable->addItems({QStringLiteral("false"), QStringLiteral("true")});
  form->addRow(QStringLiteral("Enable"), fEnable);
  fMode = new QComboBox(this);
  fMode->setObjectName(QStringLiteral("ModeCombo"));
  for (const char* m : kModeItems) fMode->addItem(QString::fromLatin1(m));
  form->addRow(QStringLiteral("Mode"), fMode);
  for (size_t i = 0; i < std::size(kFields); ++i) {
    auto* e = new QLineEdit(this);
    e->setObjectName(QString::fromLatin1(kFields[i].name));
    e->setPlaceholderText(QString::fromLatin1(kFields[i].hint));
    fDrag->Attach(e);
    fFields.push_back(e);
    // Fires for setText as well as for typing. AngleTyped goes first so that the rebuild sees both
    // angles; the change it makes to the other field is silenced by EventLock, which leaves one
    // rebuild per edit.
    connect(e, &QLineEdit::textChanged, this, [this, e] {
      AngleTyped(e);
      RebuildPreview();
    });
    // The minimum angle has no row of its own: it is placed when its partner, the next field, is
    // built.
    if (int(i) == kAngleMin) continue;
    if (int(i) == kAngleMax) {
      auto* row = new QHBoxLayout;
      row->addWidget(fFields[kAngleMin]);
      row->addWidget(e);
      fLink = new QCheckBox(QStringLiteral("link"), this);
      fLink->setChecked(true);
      row->addWidget(fLink);
      form->addRow(QString::fromLatin1(kFields[i].label), row);
    } else {
      form->addRow(QString::fromLatin1(kFields[i].label), e);
    }
  }
  left->addLayout(form);
  auto* buttons = new QHBoxLayout;
  auto* ok = new QPushButton(QStringLiteral("OK"), this);
  auto* cancel = new QPushButton(QStringLiteral("Cancel"), this);
  auto* defaults = new QPushButton(QStringLiteral("Set default"), this);
  connect(ok, &QPushButton::clicked, this, [this] {
    // Set before accept() so that it already holds when the dialog closes; the Cancel path leaves
    // it alone.
    IsCancel = false;
    accept();
  });
  connect(cancel, &QPushButton::clicked, this, &QDialog::reject);
  connect(defaults, &QPushButton::clicked, this, [this] {
    // Defaults are stored as empty text, not as numbers: the preview falls back to def and
    // SetSetting passes empty values on. Enable and Mode keep their choice.
    for (QLineEdit* e : fFields) e->clear();
    RebuildPreview();
  });
  for (QPushButton* b : {ok, cancel, defaults}) buttons->addWidget(b);
  left->addLayout(buttons);
  left->addStretch(1);
  h->addLayout(left);

  auto* right = new QVBoxLayout;
  auto* bar = new QHBoxLayout;
  fModel = new QComboBox(this);
  fModel->setObjectName(QStringLiteral("ModelCombo"));
  fModel->addItems({QStringLiteral("Target bones"), QStringLiteral("Line : down"), QStringLiteral("Line : up"),
                    QStringLiteral("Line : left"), QStringLiteral("Line : right")});
  // The stored choices are restored before the signals are connected, so this neither writes them
  // back nor rebuilds.
  fModel->setCurrentIndex(Preview().model);
  fBones = new QComboBox(this);
  for (int n = 2; n <= 10; ++n) fBones->addItem(QString::number(n));
  fBones->setCurrentText(QString::number(Preview().bones));
  fSwingX = new QCheckBox(QStringLiteral("SwingX"), this);
  fSwingY = new QCheckBox(QStringLiteral("SwingY"), this);
  fSwingX->setChecked(Preview().swingX);
  fSwingY->setChecked(Preview().swingY);
  auto* center = new QPushButton(QStringLiteral("Center"), this);
  connect(center, &QPushButton::clicked, this, [this] {
    Preview().offset = {};
    RebuildPreview();
  });
  for (QWidget* w : std::initializer_list<QWidget*>{fModel, fBones, fSwingX, fSwingY, center}) bar->addWidget(w);
  right->addLayout(bar);
  fPreview = new QWidget(this);
  fPreview->setObjectName(QStringLiteral("PreviewPaintBox"));
  fPreview->setMinimumSize(707, 495);
  fPreview->installEventFilter(this);
  right->addWidget(fPreview, 1);
  h->addLayout(right, 1);
  connect(fModel, &QComboBox::currentIndexChanged, this, [this](int i) {
    Preview().model = i;
    RebuildPreview();
  });
  connect(fBones, &QComboBox::currentTextChanged, this, [this](const QString& t) {
    Preview().bones = t.toInt();
    RebuildPreview();
  });
  // No rebuild is needed for swinging: StepPreview reads both flags at each tick, so the chain
  // keeps its motion.
  connect(fSwingX, &QCheckBox::toggled, this, [](bool b) { Preview().swingX = b; });
  connect(fSwingY, &QCheckBox::toggled, this, [](bool b) { Preview().swingY = b; });
  fTimer = new QTimer(this);
  fTimer->setInterval(32);
  connect(fTimer, &QTimer::timeout, this, [this] {
    const qint64 now = fClock.elapsed();
    // Advances by the time really passed, in seconds, since timer ticks can be late. After a long
    // stall the step is held to one second.
    StepPreview(std::min(1.0, (now - FPrevTime) / 1000.0));
    FPrevTime = now;
    fPreview->update();
  });
  fClock.start();
  fTimer->start();
  RebuildPreview();
}

TPhysicsSettingForm::~TPhysicsSettingForm() = default;

// Finds a field by the object name given in the constructor, or returns null if there is none.
QLineEdit* TPhysicsSettingForm::Field(const QString& name) const { return findChild<QLineEdit*>(name); }

void TPhysicsSettingForm::GetSetting(const std::u16string& g, const TStringList& lines) {
  FGroupName = g;
  setWindowTitle(QStringLiteral("Physics settings : ") + ToQString(g));
  // Without the lock each setText below would rebuild the preview from half-loaded values, and the
  // link could overwrite the other angle.
  EventLock = true;
  // Anything but "false" counts as enabled, including a missing entry.
  fEnable->setCurrentIndex(PhysicsSettingText::Get(lines, g + u".enable") == u"false" ? 0 : 1);
  const std::u16string mode = PhysicsSettingText::Get(lines, g + u".mode");
  // A missing or unknown mode leaves nothing selected. SetSetting then leaves the mode entry
  // alone, and the preview uses the first mode.
  fMode->setCurrentIndex(-1);
  for (int i = 0; i < 4; ++i)
    if (mode == FromQString(QString::fromLatin1(kModes[i]))) fMode->setCurrentIndex(i);
  for (size_t i = 0; i < std::size(kFields); ++i) {
    const std::u16string v = PhysicsSettingText::Get(lines, g + FromQString(QString::fromLatin1(kFields[i].key)));
    if (int(i) == kAngleMin || int(i) == kAngleMax) {
      const size_t comma = v.find(u',');
      // One entry holds both angles: "-0.2,0.3" fills the fields with -0.2 and 0.3. Without a
      // comma the whole text goes to the minimum and the maximum stays empty.
      const std::u16string part = int(i) == kAngleMin ? v.substr(0, comma)
                                  : comma == std::u16string::npos ? std::u16string()
                                                                  : v.substr(comma + 1);
      fFields[i]->setText(ToQString(part));
    } else {
      fFields[i]->setText(ToQString(v));
    }
  }
  EventLock = false;
  RebuildPreview();
}

void TPhysicsSettingForm::SetSetting(TStringList& lines) const {
  const std::u16string& g = FGroupName;
  // Enabled is passed as an empty value, because GetSetting reads everything except "false" as
  // true.
  PhysicsSettingText::Set(lines, g, u".enable", fEnable->currentIndex() == 0 ? u"false" : u"");
  if (fMode->currentIndex() >= 0)
    PhysicsSettingText::Set(lines, g, u".mode", FromQString(QString::fromLatin1(kModes[fMode->currentIndex()])));
  for (size_t i = 0; i < std::size(kFields); ++i) {
    if (int(i) == kAngleMin || int(i) == kAngleMax) continue;
    PhysicsSettingText::Set(lines, g, FromQString(QString::fromLatin1(kFields[i].key)), FromQString(fFields[i]->text()));
  }
  const QString lo = fFields[kAngleMin]->text(), hi = fFields[kAngleMax]->text();
  // If only one angle is filled the comma stays, as in "-0.2," or ",0.3", so GetSetting can put
  // the number back into the right field.
  PhysicsSettingText::Set(lines, g, u".limitangle",
                          lo.isEmpty() && hi.isEmpty() ? std::u16string() : FromQString(lo + QLatin1Char(',') + hi));
}

// With "link", an angle below one turn opens the limit the same amount both ways.
void TPhysicsSettingForm::AngleTyped(QLineEdit* edit) {
  if (EventLock || !fLink->isChecked() || (edit != fFields[kAngleMin] && edit != fFields[kAngleMax])) return;
  double v = 0;
  // Typing 0.25 as the maximum sets the minimum to -0.250, and typing -0.25 as the minimum sets
  // the maximum to 0.250. A value of 1 or more, such as 90, leaves the other field alone.
  if (!TryParse(FromQString(edit->text()), v) || std::fabs(v) >= 1) return;
  // The other field follows; the one being typed keeps the user's text.
  EventLock = true;
  if (edit == fFields[kAngleMax]) fFields[kAngleMin]->setText(QString::asprintf("%.3f", -std::fabs(v)));
  else fFields[kAngleMax]->setText(QString::asprintf("%.3f", std::fabs(v)));
  EventLock = false;
}

void TPhysicsSettingForm::SetTargetBones(TKinetraStateRenderer* renderer, const std::u16string& groupname) {
  fTargets.clear();
  // Gives the loop an empty list when there is no renderer, so a null pointer just clears the
  // targets.
  static const std::vector<std::unique_ptr<TPhysicsGroup>> kNone;
  for (const auto& group : renderer ? renderer->PhysicsGroups() : kNone) {
    // The type test has to come before the cast below. Several groups can share the alias, and all
    // of them are collected.
    if (group->GroupType() != gtSpring || group->AliasName != groupname) continue;
    const auto* g = static_cast<const TPhysicsGroupSpringBone*>(group.get());
    // The preview works on copies, so its settings and motion stay out of the renderer's own
    // groups.
    auto copy = g->CopyBones(g->Mode());
    // The chain keeps how its root bone turns and scales it, not where it stands.
    copy->RootMatrix = g->RootMatrix;
    copy->RootMatrix.Push(g->ExternalMatrix);
    // Row 3 of the matrix holds the translation; clearing it puts the chain at the preview's
    // origin.
    for (int i = 0; i < 3; ++i) copy->RootMatrix.m[3][i] = 0;
    fTargets.push_back(std::move(copy));
  }
  RebuildPreview();
}

QPointF TPhysicsSettingForm::PreviewOffset() { return Preview().offset; }

void TPhysicsSettingForm::RebuildPreview() {
  // Callers that hold the lock rebuild once themselves after releasing it.
  if (EventLock) return;
  const auto value = [&](int i) {
    // Text without a number takes def, then the limits apply: a K of 20000 becomes 10000 and a K
    // of 0 becomes 0.1.
    return Clamp(ParseOr(FromQString(fFields[size_t(i)]->text()), kFields[i].def), kFields[i].lo, kFields[i].hi);
  };
  const auto mode = TPhysicsGroupSpringBoneMode(std::max(0, fMode->currentIndex()));
  FGroups.clear();
  fRootBase.clear();
  // The stored targets are copied again at each rebuild, so the simulation starts from their
  // original pose and not from where the last run left them.
  if (Preview().model == 0 && !fTargets.empty()) {
    for (const auto& t : fTargets) {
      FGroups.push_back(t->CopyBones(mode));
      fRootBase.push_back(t->RootMatrix);
    }
  } else {
    // A chain of N bones, 350 units in all, pointing the model's way ("Target
    // bones" without bones of its own hangs down).
    auto g = std::make_unique<TPhysicsGroupSpringBone>();
    g->Name = g->AliasName = FGroupName;
    g->SetMode(mode);
    const int n = std::clamp(Preview().bones, 2, 10);
    // In turns, by model index: a quarter turn down for the first two, then up, left (half a turn)
    // and right (0).
    const double angle[] = {-0.25, -0.25, 0.25, 0.5, 0};
    const double len = 350.0 / n;
    TPhysicsNodeBone* parent = nullptr;
    // N bones need N + 1 nodes: with 6 bones each is about 58.3 long, and the seventh node has
    // length 0 and only marks the end. Just the first node carries the angle; the others sit one
    // length along their parent.
    for (int i = 0; i <= n; ++i) {
      auto node = std::make_unique<TPhysicsNodeBone>(parent);
      node->LocalLength = i < n ? len : 0;
      node->LocalAngle = i == 0 ? angle[std::clamp(Preview().model, 0, 4)] : 0;
      node->LocalPosition = i == 0 ? TPhysicsVector3{0, 0, 0} : TPhysicsVector3{len, 0, 0};
      parent = g->AddBone(std::move(node));
    }
    // A second pass, since each spring needs both of its nodes to exist. It also takes the spring
    // before it, or null for the first.
    for (int i = 0; i < n; ++i)
      g->AddSpring(std::make_unique<TPhysicsSpringBone>(g.get(), g->GetBone(i), g->GetBone(i + 1),
                                                        i ? g->GetSpring(i - 1) : nullptr));
    FGroups.push_back(std::move(g));
    // One base matrix per group: fRootBase and FGroups share their index here and in StepPreview.
    fRootBase.emplace_back();
  }
  for (size_t i = 0; i < FGroups.size(); ++i) {
    TPhysicsGroupSpringBone& g = *FGroups[i];
    g.K = value(0);
    g.Damping = value(1);
    g.Mass = value(2);
    g.Alpha = value(3);
    g.ForceRatio = value(4);
    g.ForceWiggle = value(5);
    g.LimitVelocity = value(6);
    g.LimitAngleMin = value(kAngleMin);
    g.LimitAngleMax = value(kAngleMax);
    g.LimitMoveRatio = value(9);
    g.RootMatrix = fRootBase[i];
    g.RootMatrix.PushMove(Preview().offset.x(), Preview().offset.y(), 0);
    // Comes last, once the settings and the root's place are set.
    g.SetupNatural();
  }
}

void TPhysicsSettingForm::StepPreview(double seconds) {
  // One full swing per second. At 250 ms the sine is 1 and the cosine 0, so SwingX shifts the root
  // by 100 and SwingY by nothing; with both on, the root runs round a circle of radius 100.
  const double phase = 2 * M_PI * double(fClock.elapsed() % 1000) / 1000.0;
  for (size_t i = 0; i < FGroups.size(); ++i) {
    TPhysicsGroupSpringBone& g = *FGroups[i];
    // Starts from the base matrix at every tick, otherwise the moves would add up. A dragged
    // offset enters here without a rebuild, so the chain is pulled along by its root.
    g.RootMatrix = fRootBase[i];
    g.RootMatrix.PushMove(Preview().offset.x() + (Preview().swingX ? 100 * std::sin(phase) : 0),
                          Preview().offset.y() + (Preview().swingY ? 100 * std::cos(phase) : 0), 0);
    g.Update(std::clamp(seconds, 0.0, 1.0));
  }
}

void TPhysicsSettingForm::PaintPreview(QWidget* box) {
  QPainter p(box);
  p.fillRect(box->rect(), QColor(68, 68, 68));
  const int cx = box->width() / 2, cy = box->height() / 2;
  // Puts the origin at the centre, turns y upward and rounds to whole pixels: in a box of 707 by
  // 495, the point (100.4, -20) lands on (453, 267).
  const auto pixel = [&](double x, double y) { return QPointF(std::floor(x + cx + 0.5), std::floor(cy - y + 0.5)); };
  p.setPen(QColor(68, 136, 68));
  const QPointF o = pixel(Preview().offset.x(), Preview().offset.y());
  // The axes cross at the chain's origin and reach 4095 pixels from the centre, well past the
  // edges of a usual window.
  p.drawLine(QPointF(o.x(), cy - 4095), QPointF(o.x(), cy + 4095));
  p.drawLine(QPointF(cx - 4095, o.y()), QPointF(cx + 4095, o.y()));
  for (const auto& g : FGroups) {
    TPhysicsMatrix4 w = g->RootMatrix;
    w.Push(g->ExternalMatrix);
    const auto at = [&](const TPhysicsNode& n) {
      const TPhysicsVector3 v = w.Transform(n.WorldPosition);
      return pixel(v.x, v.y);
    };
    // The movable area: how far a free end may stray, as a share of its bone.
    if (g->LimitMoveRatio < 255) {
      p.setPen(QColor(34, 136, 34));
      p.setBrush(Qt::NoBrush);
      for (const auto& s : g->SpringList()) {
        if (!s->Child() || !s->Owner() || s->Child()->Fixed) continue;
        // Transformed as a direction, so the root's scale counts but its position doesn't. A bone
        // of 58.3 with ratio 0.5 and no scaling gives a radius of 29.
        const TPhysicsVector3 d = w.TransformDirection({s->Owner()->LocalLength, 0, 0});
        const double radius = std::floor(g->LimitMoveRatio * std::sqrt(d.x * d.x + d.y * d.y + d.z * d.z));
        p.drawEllipse(at(*s->Child()), radius, radius);
      }
    }
    const auto& nodes = g->NodeList();
    // In opaque mode the gaps of the dotted line are painted in the background grey, which keeps
    // it readable over the axes and circles.
    p.setBackgroundMode(Qt::OpaqueMode);
    p.setBackground(QColor(68, 68, 68));
    p.setPen(QPen(QColor(255, 68, 170), 1, Qt::DotLine));
    for (size_t i = 0; i + 1 < nodes.size(); ++i) p.drawLine(at(*nodes[i]), at(*nodes[i + 1]));
    p.setBackgroundMode(Qt::TransparentMode);
    p.setPen(QColor(34, 34, 34));
    p.setBrush(QColor(255, 68, 170));
    // Drawn after the lines so that the joints cover their ends.
    for (const auto& n : nodes) p.drawEllipse(at(*n), 5, 5);
  }
}

bool TPhysicsSettingForm::eventFilter(QObject* watched, QEvent* event) {
  if (watched != fPreview) return false;
  switch (event->type()) {
    // Returning true keeps the event from the plain widget, which has nothing of its own to draw.
    case QEvent::Paint: PaintPreview(fPreview); return true;
    case QEvent::MouseButtonPress: {
      auto* m = static_cast<QMouseEvent*>(event);
      fMouseDownFlag = m->button() == Qt::LeftButton || m->button() == Qt::RightButton;
      fM = m->position();
      return true;
    }
    case QEvent::MouseMove:
      if (fMouseDownFlag) {
        const QPointF at = static_cast<QMouseEvent*>(event)->position();
        // Screen y grows downward and the offset's upward, so moving from y 100 to y 90 adds 10.
        // Each move adds only the distance since the last one; the timer repaints.
        Preview().offset += QPointF(at.x() - fM.x(), -(at.y() - fM.y()));
        fM = at;
      }
      return true;
    case QEvent::MouseButtonRelease: fMouseDownFlag = false; return true;
    case QEvent::MouseButtonDblClick:
      // The double click leaves fMouseDownFlag cleared by the first release, so moving with the
      // button still held doesn't drag the centred chain away.
      Preview().offset = {};
      RebuildPreview();
      return true;
    default: return false;
  }
}
