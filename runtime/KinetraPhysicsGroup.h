// The base of a physics group that a renderer owns. The spring physics derive
// their bone and element groups from it; the runtime itself only owns and
// frees them, so the base stays small.
#pragma once

#include <string>

enum TPhysicsGroupType : int { gtSpring = 0, gtElement = 1 };

class TPhysicsGroup {
 public:
  explicit TPhysicsGroup(TPhysicsGroupType type) : fGroupType(type) {}
  virtual ~TPhysicsGroup() = default;
  TPhysicsGroup(const TPhysicsGroup&) = delete;
  TPhysicsGroup& operator=(const TPhysicsGroup&) = delete;

  TPhysicsGroupType GroupType() const { return fGroupType; }

  virtual void Update(double dt) = 0;
  virtual void Apply() = 0;
  virtual void Appease() = 0;
  virtual void AddForce(double x, double y, double z) = 0;

  std::u16string Name;
  std::u16string AliasName;

 private:
  TPhysicsGroupType fGroupType;
};
