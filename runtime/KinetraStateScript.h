// Headless play of a rig: a renderer that records what the evaluator asks of
// it, and a small line-based script that drives a state and prints what the
// renderers saw. kinetra-cli's "rig play" and the tests run exactly this.
#pragma once

#include "KinetraState.h"

#include <iosfwd>
#include <string>
#include <vector>

// Records every animation, weight, seek-time, mix-duration and force call as
// one text line, prefixed with the object's index.
class TKinetraStateRecorder : public TKinetraStateRenderer {
 public:
  TKinetraStateRecorder(ObjectType objecttype_, int objectindex, std::vector<std::string>* log);

  void AddPhysicsForce(const std::u16string& target, double x, double y, double z) override;
  void SetAnimation(int trackindex, int usetrack, const std::u16string& basename, bool loop,
                    bool addanim, MixBlend trackmix, float duration, bool seekmode,
                    float loopbegin, float loopend) override;
  void SetTrackBlendAlpha(int trackindex, int usetrack, float alpha1, float alpha2, float alpha3,
                          float alpha4, bool exists) override;
  void SetTrackSeekTime(int trackindex, int usetrack, float time1, float time2, float time3,
                        float time4, bool exists) override;
  void SetMixDuration(float duration) override;

 private:
  void Log(const std::string& line);
  int fObjectIndex;
  std::vector<std::string>* fLog;
};

// The shortest text that reads back as the same float; -0 prints as 0.
std::string KinetraNumberText(double v);

// Runs the script over a state of `rig`; output goes to `out`, a failure
// (naming the script line, or the file and the reason) to `err`. Answers the
// exit code: 0 done, 1 a failure of the script or of a file it names.
int RunKinetraStateScript(TKinetra& rig, std::istream& script, const std::string& scriptname,
                          std::ostream& out, std::ostream& err);
