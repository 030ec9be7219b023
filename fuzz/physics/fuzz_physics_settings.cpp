// Physics settings text from outside: whatever the lines hold, every value
// read is finite and within its bounds, and a chain configured with it steps
// without fault.
#include "KinetraPhysicsSettings.h"

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace {

void Check(bool ok) {
  if (!ok) __builtin_trap();
}

void Within(double v, double lo, double hi) { Check(std::isfinite(v) && v >= lo && v <= hi); }

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  // Lines of the input, each byte one code unit; the first line names the prefix.
  std::vector<std::u16string> lines(1);
  for (size_t i = 0; i < size; ++i) {
    if (data[i] == '\n')
      lines.emplace_back();
    else
      lines.back().push_back(static_cast<char16_t>(data[i]));
  }
  const std::u16string prefix = lines.front();

  const TPhysicsSpringSettings s = TPhysicsSpringSettings::Read(lines, prefix);
  Within(s.K, 0.1, 10000);
  Within(s.Damping, 0.1, 10000);
  Within(s.Mass, 0.001, 1000);
  Within(s.Gravity, 0, 1000000);
  Within(std::sqrt(s.GravityVector.x * s.GravityVector.x + s.GravityVector.y * s.GravityVector.y +
                   s.GravityVector.z * s.GravityVector.z),
         0, 1.000001);
  Within(s.LimitVelocity, 1, 65535);
  Within(s.LimitAngleMin, -255, 0);
  Within(s.LimitAngleMax, 0, 255);
  Within(s.LimitMove, 0, 255);
  Within(s.Alpha, 0, 1);
  Within(s.Force, -10, 10);
  Within(s.Wiggle, 0, 1);
  Within(s.ForceRotate, 0, 10);
  Check(s.Mode >= gsmBone && s.Mode <= gsmStrPoint);

  const TPhysicsElementSettings e = TPhysicsElementSettings::Read(lines, prefix);
  for (int m : {e.MaskPos, e.MaskScale, e.MaskRot}) Check(m >= 0 && m <= 7);
  Within(e.K, 0.1, 10000);
  Within(e.Damping, 0.1, 10000);
  Within(e.Mass, 0.001, 1000);
  Within(e.LimitVelocity, 1, 65535);
  Within(e.Alpha, 0, 2);

  // A short chain under a moving root, and an element, stepped with them.
  TPhysicsGroupSpringBone g;
  s.ApplyTo(g);
  TPhysicsNodeBone* prev = nullptr;
  for (int i = 0; i < 4; ++i) {
    auto n = std::make_unique<TPhysicsNodeBone>(prev);
    n->LocalPosition = {i ? 30.0 : 0.0, 0, 0};
    n->LocalAngle = 0.05 * i;
    TPhysicsNodeBone* node = g.AddBone(std::move(n));
    if (prev) g.AddSpring(std::make_unique<TPhysicsSpringBone>(&g, prev, node, i > 1 ? g.GetSpring(i - 2) : nullptr));
    prev = node;
  }
  g.SetupNatural();
  TPhysicsGroupElementBone el;
  e.ApplyTo(el);
  for (int f = 0; f < 30; ++f) {
    g.RootMatrix.m[3][0] = 40 * std::sin(f * 0.4);
    g.RootMatrix.PushRotateZ(0.01);
    if (f == 10) g.AddForce(5, -5, 0);
    g.Update(1.0 / 60);
    g.Apply();
    el.SpringRotate().Value.z = f * 0.13;
    el.SpringPosition().Value = {f * 3.0, -f * 2.0, 0};
    el.Update(1.0 / 60);
  }
  g.Appease();
  el.Appease();
  return 0;
}
