// kinetra-cli project script / project info: the editor document from outside.
#include "cli.h"

#include "ARGB8888Lib.h"
#include "ProjectPaths.h"
#include "uMessage.h"
#include "uProjectCommon.h"
#include "uProjectScript.h"
#include "uSpineObject.h"
#include "uUtf.h"

#include <cstdio>
#include <filesystem>
#include <sstream>
#include <iostream>

namespace {

// Opens RIG as the editor does: messages from the program's folder, then the
// document's own load (instances, presets).
bool OpenRig(TProject& project, const std::string& rigfile) {
  LoadMessageFile(ProjectPaths::Native(ProjectPaths::DataFolder()) + "message.u.txt");
  TProjectFile& f = *project.CurrentFile();
  // LoadFromBinary takes no path, so the name has to be set before it runs. RIG arrives as UTF-8
  // and is converted to the UTF-16 form the document's names use.
  f.SetFilename(FromUtf8(rigfile));
  if (!f.LoadFromBinary()) {
    std::cerr << rigfile << ": cannot load the rig\n";
    return false;
  }
  return true;
}

// The rig is opened before the script, so a rig that cannot be loaded is reported without reading
// anything from standard input. After that the result of RunProjectScript is the exit code.
int RunScript(const std::string& rigfile, const std::string& scriptfile) {
  TProject project(false);
  if (!OpenRig(project, rigfile)) return kcli::kInputFailure;
  // `script` may point at this stream, so it has to live until RunProjectScript returns.
  std::istringstream holder;
  std::istream* script = kcli::OpenScript(scriptfile, holder);
  if (!script) return kcli::kInputFailure;
  // OpenScript answers std::cin both for an absent name and for "-", so comparing the pointer
  // covers the two cases and passes on <stdin> as the script's name.
  return RunProjectScript(project, *script, script == &std::cin ? "<stdin>" : scriptfile, std::cout, std::cerr);
}

// Words for the object lines of RunInfo; a kind without a case of its own prints as "any".
const char* TypeName(ObjectType t) {
  switch (t) {
    case anoSpine: return "spine";
    case anoNull: return "null";
    case anoCamera: return "camera";
    default: return "any";
  }
}

// A file named by a rig lies outside the rig's folder (an absolute name, or
// one that climbs out with "..").
bool OutsideFolder(const std::u16string& folder, const std::u16string& file) {
  namespace fs = std::filesystem;
  // Both lexical calls work on the text of the paths alone, so the file need not exist and links
  // are not followed. With the folder /rigs/a, /rigs/a/img/x.png becomes img/x.png and counts as
  // inside, while /rigs/b/x.png becomes ../b/x.png and counts as outside.
  const fs::path dir = fs::path(ProjectPaths::Native(folder)).lexically_normal();
  const fs::path rel = fs::path(ProjectPaths::Native(file)).lexically_normal().lexically_relative(dir);
  // An empty result means that no relative path could be formed, as between an absolute and a
  // relative name, and counts as outside. The whole first component is compared, so a folder named
  // "..x" is not taken for a climb.
  return rel.empty() || *rel.begin() == "..";
}

void PrintOutside(const std::u16string& folder, const std::vector<std::u16string>& files) {
  for (const auto& file : files)
    if (!file.empty() && OutsideFolder(folder, file))
      std::printf("  outside %s\n", std::filesystem::absolute(ProjectPaths::Native(file)).lexically_normal().c_str());
}

// An object that fails to load is reported in its own lines and the listing goes on; the exit code
// tells of a failure only when the rig itself cannot be opened.
int RunInfo(const std::string& rigfile) {
  TProject project(false);
  if (!OpenRig(project, rigfile)) return kcli::kInputFailure;
  TProjectFile& f = *project.CurrentFile();
  TKinetra& rig = f.Anim();
  std::printf("rig %s\nanimations %d objects %d presets %zu\n", rigfile.c_str(), rig.AnimationCount(),
              rig.ObjectCount(), f.InputPreset().size());
  for (int i = 0; i < rig.ObjectCount(); ++i) {
    const TKinetraObject& o = rig.Object(i);
    std::printf("object %d %s %s\n", i, TypeName(o.GetObjectType()), ToUtf8(o.Name).c_str());
    // The instance decides which details follow. An object whose instance is neither of the two
    // kinds tested here gets its object line and nothing more.
    if (auto* s = dynamic_cast<TProjectInstanceSpine*>(f.GetObjectInstance(i))) {
      const auto& so = static_cast<const TKinetraSpineObject&>(o);
      std::printf("  skeleton %s\n", ToUtf8(so.SpineFilename).c_str());
      // This branch leaves before the skeleton data and the atlas are read, since the lines below
      // dereference both. The file is still checked against the rig's folder, by the name the rig
      // holds.
      if (!s->Spine()->Loaded()) {
        std::printf("  failed %s\n", ToUtf8(s->LoadReport()).c_str());
        PrintOutside(f.FilePath(), {ProjectPaths::Resolve(f.FilePath(), so.SpineFilename)});
        continue;
      }
      const auto* d = s->Spine()->SkeletonData();
      // The version the file states, and the editor line it was read as.
      std::printf("  version %s (Spine %s)\n", d->version ? d->version->c_str() : "unknown",
                  kspine::VersionName(d->spineVersion));
      std::printf("  bones %zu slots %zu skins %zu animations %zu\n", d->bones.size(), d->slots.size(), d->skins.size(),
                  d->animations.size());
      std::printf("  atlas pages %zu textures %d failed %d\n", s->Spine()->Atlas()->pages.size(), s->TexturesLoaded(),
                  s->TexturesFailed());
      PrintOutside(f.FilePath(), s->UsedFiles());
    } else if (auto* n = dynamic_cast<TProjectInstanceNull*>(f.GetObjectInstance(i))) {
      // Three outcomes are told apart: no image named, a texture with its size, and an image named
      // but without a texture.
      const auto& no = static_cast<const TKinetraNullObject&>(o);
      if (no.ImageFilename.empty())
        std::printf("  image none\n");
      else if (n->ImageTexture())
        std::printf("  image %s %dx%d\n", ToUtf8(no.ImageFilename).c_str(), n->ImageTexture()->Width(),
                    n->ImageTexture()->Height());
      else
        std::printf("  image %s failed\n", ToUtf8(no.ImageFilename).c_str());
      if (!no.ImageFilename.empty()) PrintOutside(f.FilePath(), {ProjectPaths::Resolve(f.FilePath(), no.ImageFilename)});
    }
  }
  return kcli::kOk;
}

// A rig around a skeleton, made as the editor's File > New from Spine
// skeleton makes it, then saved; an existing RIG is never overwritten.
int RunNew(const std::string& skeleton, const std::string& out) {
  // This command does not go through OpenRig, so it loads the messages itself before the document
  // is used.
  LoadMessageFile(ProjectPaths::Native(ProjectPaths::DataFolder()) + "message.u.txt");
  namespace fs = std::filesystem;
  // Absolute, normalised names no longer depend on the working directory or hold steps such as
  // "a/../hero.json".
  const std::u16string skel = FromUtf8(fs::absolute(skeleton).lexically_normal().string());
  const std::u16string rig =
      out.empty() ? NewRigFileName(skel) : FromUtf8(fs::absolute(out).lexically_normal().string());
  std::error_code ec;
  // The test comes before the document is made, so a refusal leaves the existing file as it is.
  // The error_code form reports trouble without throwing.
  if (fs::exists(ProjectPaths::Native(rig), ec)) {
    std::cerr << ToUtf8(rig) << ": already exists; name another with --out\n";
    return kcli::kInputFailure;
  }
  TProject project(false);
  TProjectFile& f = *project.CurrentFile();
  if (!f.NewFromSkeleton(skel, rig)) return kcli::kInputFailure;
  if (!f.SaveToBinary()) {
    std::cerr << ToUtf8(rig) << ": cannot save the rig\n";
    return kcli::kInputFailure;
  }
  // The summary is printed only after the save has succeeded, so its lines also tell that the rig
  // was written.
  const TKinetra& r = f.Anim();
  std::printf("rig %s\ncanvas %g %g offset %g %g\nanimations %d\n", ToUtf8(rig).c_str(), r.Size.x, r.Size.y,
              r.Offset.x, r.Offset.y, r.AnimationCount());
  for (int i = 0; i < r.AnimationCount(); ++i)
    std::printf("animation %d %s frames %d\n", i, ToUtf8(r.Animation(i).Name).c_str(),
                r.Animation(i).LoopEndFrame());
  return kcli::kOk;
}

// The callbacks run during parsing, long after this function has returned, and capture nothing;
// the strings they read are static for that reason. The 60 places this group after those
// registered with lower numbers, such as 40 for spine.
kcli::Registrar reg(60, [](CLI::App& root) {
  CLI::App* project = kcli::Group(root, "project", "The editor document");
  static std::string rigfile, scriptfile, inforig;
  CLI::App* script = project->add_subcommand("script", "Run document operations on a rig, one a line");
  script->add_option("RIG", rigfile, "the rig file")->required();
  script->add_option("SCRIPT", scriptfile, "the script; standard input when absent or -");
  script->callback([] { kcli::SetExit(RunScript(rigfile, scriptfile)); });
  CLI::App* info = project->add_subcommand("info", "Open a rig as the editor does and tell what each object loaded");
  info->add_option("RIG", inforig, "the rig file")->required();
  info->callback([] { kcli::SetExit(RunInfo(inforig)); });
  static std::string newskeleton, newout;
  CLI::App* make = project->add_subcommand("new", "Make a rig around a Spine skeleton and save it");
  make->add_option("SKELETON", newskeleton, "the skeleton (.json or .skel); its atlas is searched for beside it")
      ->required();
  make->add_option("--out", newout, "the rig to write; by default beside the skeleton, named after it");
  make->callback([] { kcli::SetExit(RunNew(newskeleton, newout)); });
});

}  // namespace
