// kinetra-cli batch: many exports from one JSON job file. Every job is checked
// before any runs; each then runs as its own `kinetra-cli export` process, so
// a job means what the same options mean on the command line, a job that
// fails or crashes takes no other with it, and a signal reaches every job's
// own clean-up. A complete job leaves a manifest; a rerun skips the jobs whose
// files still match theirs.
#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <simdjson.h>

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "cli.h"
#include "cli_export.h"
#include "uExportHash.h"
#include "uExportRun.h"
#include "uExportSignals.h"
#include "uFileIO.h"
#include "uMultiCore.h"

// Turns a JSON job file into child processes and follows them to their end. LoadJobFile expands
// the file's objects into TJob entries, parses the options of all of them, then tries their
// folders and looks for collisions, so a bad file stops the run before an export starts. RunBatch
// takes its shard of the jobs, asks ManifestMatches which are up to date, starts the rest through
// Spawn and feeds their error output to TakeLines. From loading on, jobs are handled as pointers
// into TJobFile::Jobs, so that vector must not grow or be reordered afterwards.
extern char** environ;

namespace {

namespace fs = std::filesystem;
using simdjson::dom::element;

// Zero in Parallel or Threads means that RunBatch works the number out from the processor count;
// an empty Shard means all jobs.
struct TBatchOptions {
  std::string JobFile;
  int Parallel = 0;
  int Threads = 0;
  std::string Shard;
  bool Verify = false;
  bool Quiet = false;
};

// Filled in stages: ExpandJob sets Number, Id and Args, ParseJob fills Req from Args, and
// CheckJobFiles sets the three paths. RigPath stays empty for a "shape:" rig, which has no file.
struct TJob {
  int Number = 0;  // 1-based, in the expanded order of the file
  std::string Id;
  std::vector<std::string> Args;  // the export's, RIG first
  TExportRequest Req;
  std::string RigPath;   // absolute
  std::string Folder;    // the output folder, absolute
  std::string Manifest;  // its path
  std::string Label() const { return "job " + std::to_string(Number) + " (" + Id + ")"; }
};

struct TJobFile {
  std::string Path, Folder;  // Folder: absolute, "/"-terminated; relative paths hang there
  std::vector<TJob> Jobs;
};

// Options the batch sets for every job.
const char* const kBatchOwned[] = {"threads", "quiet", "manifest"};

// Integers are tried before doubles because simdjson would also hand an integer out as a double.
// The unsigned try catches values above the int64 range. Booleans, null, lists and objects leave
// `ok` false.
std::string ScalarText(element v, bool& ok) {
  ok = true;
  std::string_view sv;
  int64_t i;
  uint64_t u;
  double d;
  if (!v.get_string().get(sv)) return std::string(sv);
  if (!v.get_int64().get(i)) return std::to_string(i);
  if (!v.get_uint64().get(u)) return std::to_string(u);
  if (!v.get_double().get(d)) {
    char b[32];
    // to_chars writes the shortest text that reads back as the same double, at most 24 characters,
    // and adds no terminating zero, so the string is cut at r.ptr.
    const auto r = std::to_chars(b, b + sizeof b, d);
    return std::string(b, r.ptr);
  }
  ok = false;
  return {};
}

// An empty animation or format means the job does not come from that list, and its placeholder
// then stays in the text as written.
std::string Substitute(std::string s, const std::string& animation, const std::string& format) {
  if (!animation.empty()) s = ReplaceNoCase(s, "{animation}", ExportNameInFolder(animation));
  if (!format.empty()) s = ReplaceNoCase(s, "{format}", format);
  return s;
}

// A job's name when it gives none: its file name template without placeholders.
std::string DefaultId(const std::string& name) {
  // For example "walk/{animation}_{frame}" loses both placeholders and turns the slash into an
  // underscore, giving "walk__", which is trimmed to "walk". A brace that is not closed is kept as
  // an ordinary character.
  std::string id;
  for (size_t i = 0; i < name.size(); ++i) {
    if (name[i] == '{') {
      const size_t close = name.find('}', i);
      if (close != std::string::npos) {
        // The loop's own increment then steps past the closing brace.
        i = close;
        continue;
      }
    }
    id += name[i] == '/' || name[i] == '\\' ? '_' : name[i];
  }
  while (!id.empty() && std::strchr("_-. ", id.back())) id.pop_back();
  while (!id.empty() && std::strchr("_-. ", id.front())) id.erase(0, 1);
  // A name made of placeholders and separators alone leaves nothing, and the manifest still needs
  // a file name.
  return id.empty() ? "images" : id;
}

// One object of the file into its jobs (several for the product form), or
// false with `error` naming the field.
bool ExpandJob(element obj, int firstNumber, std::vector<TJob>& out, std::string& error) {
  // The fields are walked twice. The first pass collects the lists and the track, since JSON keys
  // may come in any order; the second builds one argument list per combination.
  simdjson::dom::object o;
  // simdjson's get() answers an error code, so a true condition here and below means that the
  // value is missing or has the wrong type.
  if (obj.get_object().get(o)) {
    error = "job " + std::to_string(firstNumber) + ": not a JSON object";
    return false;
  }
  std::vector<std::string> animations, formats;
  element trackField;
  bool hasTrack = false;
  auto where = [&](const std::string& field) {
    return "job " + std::to_string(firstNumber) + ": field \"" + field + "\": ";
  };
  for (auto [key, value] : o) {
    const std::string k(key);
    if (k == "animations" || k == "formats") {
      simdjson::dom::array a;
      auto& list = k == "animations" ? animations : formats;
      if (value.get_array().get(a)) {
        error = where(k) + "a list of names";
        return false;
      }
      for (element e : a) {
        bool ok;
        list.push_back(ScalarText(e, ok));
        if (!ok || list.back().empty()) {
          error = where(k) + "a list of names";
          return false;
        }
      }
      // Refused here because an empty list would look like an absent one further down and quietly
      // give a single job.
      if (list.empty()) {
        error = where(k) + "an empty list";
        return false;
      }
    }
    if (k == "track") {
      trackField = value;
      hasTrack = true;
    }
  }
  // One empty entry stands for "no list", so the loops below still run once.
  if (animations.empty()) animations.push_back("");
  if (formats.empty()) formats.push_back("");
  // Animations are the outer loop. Two animations and three formats starting at number 4 give jobs
  // 4 to 9, with 4 to 6 for the first animation.
  int number = firstNumber;
  for (const std::string& animation : animations)
    for (const std::string& format : formats) {
      TJob job;
      job.Number = number++;
      std::string rig, name = "images{frame}";
      std::vector<std::string> args;
      for (auto [key, value] : o) {
        const std::string k(key);
        if (std::find(std::begin(kBatchOwned), std::end(kBatchOwned), k) != std::end(kBatchOwned)) {
          error = where(k) + "is set by kinetra-cli batch, not by a job";
          return false;
        }
        if (k == "animations" || k == "formats") continue;
        if (k == "track" || k == "input") {
          // Together with "animations" this field is just a track number, which is put in front of
          // the animation after the field loop.
          if (k == "track" && !animation.empty()) continue;
          // One group ([0, "walk"]) or a list of them ([[0, "walk"], [1, "wave"]]).
          simdjson::dom::array a;
          if (value.get_array().get(a)) {
            error = where(k) + "a list";
            return false;
          }
          std::vector<element> groups;
          // The first item decides the shape: if it is a list itself, the value is a list of
          // groups, otherwise the whole value is one group.
          simdjson::dom::array first;
          if (a.size() > 0 && !a.at(0).get_array().get(first))
            for (element g : a) groups.push_back(g);
          else
            groups.push_back(value);
          for (element g : groups) {
            simdjson::dom::array items;
            if (g.get_array().get(items)) {
              error = where(k) + "a list of lists";
              return false;
            }
            // The option is repeated for each group, so [[0, "walk"], [1, "wave"]] becomes --track
            // 0 walk --track 1 wave.
            args.push_back("--" + k);
            for (element e : items) {
              bool ok;
              args.push_back(ScalarText(e, ok));
              if (!ok) {
                error = where(k) + "numbers and names only";
                return false;
              }
            }
          }
          continue;
        }
        bool ok;
        std::string text = ScalarText(value, ok);
        if (!ok) {
          error = where(k) + "a text or a number";
          return false;
        }
        if (k == "id" || k == "name" || k == "out") text = Substitute(text, animation, format);
        // The value from "formats" is appended after this loop; passing both would give the option
        // twice.
        if (k == "format" && !format.empty()) continue;
        if (k == "id") {
          job.Id = text;
          continue;
        }
        if (k == "rig") {
          rig = text;
          continue;
        }
        // Kept after substitution, so that the default id made from it differs between the jobs of
        // one object when the name holds {animation} or {format}.
        if (k == "name") name = text;
        args.push_back("--" + k);
        args.push_back(text);
      }
      if (!animation.empty()) {
        std::string track = "0";
        if (hasTrack) {
          bool ok;
          track = ScalarText(trackField, ok);
          if (!ok) {
            error = where("track") + "with \"animations\", the one track number they go on";
            return false;
          }
        }
        args.insert(args.end(), {"--track", track, animation});
      }
      if (!format.empty()) args.insert(args.end(), {"--format", format});
      if (rig.empty()) {
        error = where("rig") + "missing";
        return false;
      }
      // The rig is the positional argument and goes first, wherever its field stood in the object.
      args.insert(args.begin(), rig);
      if (job.Id.empty()) job.Id = DefaultId(name);
      // The id becomes part of the manifest's file name, so it goes through the same conversion as
      // an animation name in a path.
      job.Id = ExportNameInFolder(job.Id);
      job.Args = std::move(args);
      out.push_back(std::move(job));
    }
  return true;
}

// The export's own option parser over a job's arguments.
bool ParseJob(TJob& job, std::string& error) {
  CLI::App app;
  // Binds the options to job.Req, so a successful parse below is what fills the request.
  AddExportOptions(app, job.Req);
  // Unknown fields are looked for before parsing, so that the message can name the field as the
  // job file spells it.
  for (const std::string& a : job.Args)
    if (a.rfind("--", 0) == 0 && !app.get_option_no_throw(a)) {
      error = job.Label() + ": field \"" + a.substr(2) + "\": kinetra-cli export has no option " + a;
      return false;
    }
  // CLI11 takes a vector of arguments from its back, so the order has to be turned round.
  std::vector<std::string> reversed(job.Args.rbegin(), job.Args.rend());
  try {
    app.parse(reversed);
  } catch (const CLI::ParseError& e) {
    std::string what = e.what();
    // CLI11 names the option with its dashes; a job names it as a field.
    const size_t dashes = what.find("--");
    if (dashes != std::string::npos) {
      // With "--size: ..." the dashes are at 0 and the colon at 6, so four characters from
      // position 2 give the field "size".
      const size_t end = what.find_first_of(" :,", dashes);
      what = "field \"" + what.substr(dashes + 2, end - dashes - 2) + "\": " + what;
    }
    error = job.Label() + ": " + what;
    return false;
  }
  // An empty answer means the request is fine; otherwise the text before the first colon is used
  // as the field name.
  const std::string problem = ExportRequestProblem(job.Req);
  if (!problem.empty()) {
    const size_t colon = problem.find(':');
    error = job.Label() + ": field \"" + problem.substr(0, colon) + "\":" + problem.substr(colon + 1);
    return false;
  }
  return true;
}

// `base` must end in a slash, because the two are simply joined. An empty path gives the base
// itself.
std::string Absolute(const std::string& base, const std::string& path) {
  return !path.empty() && path[0] == '/' ? path : base + path;
}

// The checks that need the file system: the rig can be read, the output
// folder made and written.
bool CheckJobFiles(TJob& job, const std::string& base, std::string& error) {
  // A "shape:" rig has no folder of its own, so its output path is worked out from the job file's
  // folder.
  std::string rigFolder = base;
  if (job.Req.Rig.rfind("shape:", 0) != 0) {
    const std::string rig = job.RigPath = Absolute(base, job.Req.Rig);
    struct stat st {};
    // access runs only when stat succeeded, so errno belongs to whichever call failed.
    if (::stat(rig.c_str(), &st) != 0 || ::access(rig.c_str(), R_OK) != 0) {
      error = job.Label() + ": field \"rig\": " + rig + ": " + std::strerror(errno);
      return false;
    }
    if (!S_ISREG(st.st_mode)) {
      error = job.Label() + ": field \"rig\": " + rig + ": " + (S_ISDIR(st.st_mode) ? "Is a directory" : "not a regular file");
      return false;
    }
    rigFolder = fs::path(rig).parent_path().string() + "/";
  }
  job.Folder = ExportOutputPath(job.Req.Out, rigFolder);
  // Made and tried now, so that no job starts while another cannot write.
  std::error_code ec;
  // The return value is false for a folder that already exists, so success is judged by `ec`.
  fs::create_directories(job.Folder, ec);
  // mkstemp writes the real name over the six X's, which is what the unlink below needs. Creating
  // a file also finds failures that permission bits do not show, such as a read-only file system.
  std::string probe = job.Folder + ".ktXXXXXX";
  const int fd = ec ? -1 : ::mkstemp(probe.data());
  if (fd < 0) {
    error = job.Label() + ": field \"out\": cannot write " + job.Folder + ": " + (ec ? ec.message() : std::strerror(errno));
    return false;
  }
  ::close(fd);
  ::unlink(probe.c_str());
  job.Manifest = job.Folder + job.Id + ".manifest.json";
  return true;
}

// Two jobs that would write the same frame files or the same manifest.
bool CheckCollisions(const std::vector<TJob>& jobs, std::vector<std::string>& errors) {
  // emplace keeps the first job under a key, so later duplicates are reported against that first
  // one.
  std::map<std::string, const TJob*> frames, manifests;
  for (const TJob& j : jobs) {
    TExportFormat f;
    ExportFormatFromName(j.Req.Format, f);
    std::string key = j.Folder + ExportFilenameTemplate(j.Req.Name) + ExportFormatInfo(f).Extension;
    // Lower case makes "Walk" and "walk" collide, as they would on a file system that ignores
    // case.
    std::transform(key.begin(), key.end(), key.begin(), [](unsigned char c) { return char(std::tolower(c)); });
    // Manifests are compared only for a job whose frame files are its own, so a job adds at most
    // one message.
    if (auto [at, fresh] = frames.emplace(key, &j); !fresh)
      errors.push_back(j.Label() + " and " + at->second->Label() +
                       " write the same files: fields \"out\" and \"name\" give " + j.Folder +
                       ExportFilenameTemplate(j.Req.Name));
    else if (auto [m, freshManifest] = manifests.emplace(j.Manifest, &j); !freshManifest)
      errors.push_back(j.Label() + " and " + m->second->Label() + " write the same manifest: field \"id\" gives " +
                       j.Manifest);
  }
  return errors.empty();
}

bool LoadJobFile(const std::string& path, TJobFile& file, std::vector<std::string>& errors) {
  std::string text;
  const TFileResult read = ReadWholeFile(path, text);
  if (!read) {
    errors.push_back("cannot read " + read.Message());
    return false;
  }
  // `doc` and the elements taken from it point into the parser's memory, so it has to live until
  // the jobs are expanded. The jobs keep copies of their texts.
  simdjson::dom::parser parser;
  element doc;
  if (auto err = parser.parse(simdjson::padded_string(text)).get(doc)) {
    errors.push_back(path + ": not JSON: " + simdjson::error_message(err));
    return false;
  }
  simdjson::dom::array list;
  element jobs;
  // If the document is a list, the first test already fills `list` and the rest is skipped.
  // Otherwise it must be an object whose "jobs" is a list.
  if (doc.get_array().get(list) && (doc["jobs"].get(jobs) || jobs.get_array().get(list))) {
    errors.push_back(path + ": a list of jobs, or an object with one in \"jobs\"");
    return false;
  }
  file.Path = path;
  file.Folder = fs::absolute(fs::path(path)).parent_path().string() + "/";
  for (element e : list) {
    std::string error;
    // An object may give several jobs, so numbering goes on from the jobs so far: after one that
    // gave four, the next starts at 5. The first bad object ends the loading.
    if (!ExpandJob(e, int(file.Jobs.size()) + 1, file.Jobs, error)) {
      errors.push_back(path + ": " + error);
      return false;
    }
  }
  // Every job's options before any folder is made for one.
  for (TJob& j : file.Jobs) {
    // Option errors are gathered over all jobs, so one run reports them together.
    std::string error;
    if (!ParseJob(j, error)) errors.push_back(path + ": " + error);
  }
  for (TJob& j : file.Jobs) {
    std::string error;
    // The first file error stops the remaining checks, so no more folders are made for a batch
    // that will not run.
    if (errors.empty() && !CheckJobFiles(j, file.Folder, error)) errors.push_back(path + ": " + error);
  }
  if (errors.empty()) CheckCollisions(file.Jobs, errors);
  for (std::string& e : errors)
    if (e.rfind(path, 0) != 0) e = path + ": " + e;
  return errors.empty();
}

// Compared as a whole with the manifest's "program", so another version makes its jobs run again.
std::string ProgramName() { return std::string("kinetra-cli ") + KINETRA_VERSION; }

// Whether the job's files are those of its manifest; `why` says what differs.
bool ManifestMatches(const TJob& job, std::string& why, std::vector<std::string>* files = nullptr) {
  // The cheap tests come first: program and options are compared before any file is hashed.
  std::string text;
  if (!ReadWholeFile(job.Manifest, text)) {
    why = "no manifest " + job.Manifest;
    return false;
  }
  simdjson::dom::parser parser;
  element doc;
  std::string_view program;
  simdjson::dom::array list;
  if (parser.parse(simdjson::padded_string(text)).get(doc) || doc["program"].get_string().get(program) ||
      doc["files"].get_array().get(list)) {
    why = job.Manifest + ": damaged";
    return false;
  }
  // Collected before the comparisons, because RunBatch needs the names exactly when the manifest
  // does not match, to delete the old outputs.
  for (element f : list) {
    std::string_view name;
    if (!f["name"].get_string().get(name) && files) files->push_back(Absolute(job.Folder, std::string(name)));
  }
  if (program != ProgramName()) {
    why = job.Manifest + ": written by " + std::string(program);
    return false;
  }
  // The job line is written by the same serializer, so text equality is the test.
  if (text.find("\n\"job\":" + ExportRequestJson(job.Req) + ",\n") == std::string::npos) {
    why = job.Manifest + ": written for other options";
    return false;
  }
  std::string reason;
  // What the job read, then what it wrote: each file as its manifest says.
  auto same = [&](simdjson::dom::array entries, const std::string& folder) {
    for (element f : entries) {
      std::string_view name, sha;
      if (f["name"].get_string().get(name) || f["sha256"].get_string().get(sha)) {
        why = job.Manifest + ": damaged";
        return false;
      }
      const std::string p = Absolute(folder, std::string(name));
      std::string hex;
      if (!Sha256File(p, hex, reason)) {
        why = p + ": " + reason;
        return false;
      }
      if (hex != sha) {
        why = p + ": changed since the export";
        return false;
      }
    }
    return true;
  };
  simdjson::dom::array inputs;
  if (doc["inputs"].get_array().get(inputs)) {
    why = job.Manifest + ": damaged";
    return false;
  }
  // Input names are relative to the rig's folder and output names to the job's. Without a rig file
  // the prefix is empty and input names are used as they stand.
  const std::string rigFolder = job.RigPath.empty() ? std::string() : fs::path(job.RigPath).parent_path().string() + "/";
  return same(inputs, rigFolder) && same(list, job.Folder);
}

// The extra %c catches text after the numbers: "2/4" converts two items and is accepted, "2/4x"
// converts three and is refused. Empty text means 1/1, the whole file.
bool ParseShard(const std::string& text, int& k, int& n) {
  k = 1;
  n = 1;
  if (text.empty()) return true;
  char tail = 0;
  return std::sscanf(text.c_str(), "%d/%d%c", &k, &n, &tail) == 2 && n >= 1 && k >= 1 && k <= n;
}

// A started job. RunBatch closes Fd and waits for Pid before it drops the entry, otherwise a
// descriptor or a zombie process would be left behind.
struct TRunning {
  TJob* Job = nullptr;
  pid_t Pid = -1;
  int Fd = -1;
  std::string Pending;  // a line not yet ended
  std::string Error;
  int Frames = 0;       // written, over its presets
  int Preset = 1, PresetBase = 0, PresetCount = 0;
  double Fraction = 0;  // of the job, from its progress lines
};

// Asks the kernel for the running program's path, so that the jobs use this same binary.
std::string SelfPath() {
  std::error_code ec;
  const fs::path p = fs::read_symlink("/proc/self/exe", ec);
  return ec ? std::string("kinetra-cli") : p.string();
}

bool Spawn(const std::string& self, const std::string& cwd, TJob& job, int threads, TRunning& r,
           std::string& error) {
  int pipeFd[2];
  // Close-on-exec keeps this pipe out of the other jobs, while the copy made on descriptor 2 stays
  // open in its own. Reading reports the end only once no write end is left, which is also why the
  // parent closes its own after the spawn.
  if (::pipe2(pipeFd, O_CLOEXEC) != 0) {
    error = std::strerror(errno);
    return false;
  }
  std::vector<std::string> args = {self, "export"};
  args.insert(args.end(), job.Args.begin(), job.Args.end());
  // ExpandJob refuses these fields in a job, so they cannot be given twice.
  args.insert(args.end(), {"--threads", std::to_string(threads), "--manifest", job.Manifest});
  // The pointers lead into the strings of `args`, which must stay unchanged until the spawn is
  // done.
  std::vector<char*> argv;
  for (std::string& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);

  posix_spawn_file_actions_t fa;
  posix_spawn_file_actions_init(&fa);
  posix_spawn_file_actions_addopen(&fa, 1, "/dev/null", O_WRONLY, 0);
  posix_spawn_file_actions_adddup2(&fa, pipeFd[1], 2);
  // The job gets its paths as the file wrote them, so it has to start in the job file's folder for
  // a relative rig to be the one checked.
  posix_spawn_file_actions_addchdir_np(&fa, cwd.c_str());
  posix_spawnattr_t at;
  posix_spawnattr_init(&at);
  // The batch blocks SIGINT and SIGTERM for its watcher; a job takes them itself.
  sigset_t none, both;
  sigemptyset(&none);
  sigemptyset(&both);
  sigaddset(&both, SIGINT);
  sigaddset(&both, SIGTERM);
  posix_spawnattr_setsigmask(&at, &none);
  posix_spawnattr_setsigdefault(&at, &both);
  posix_spawnattr_setflags(&at, POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);
  const int rc = posix_spawn(&r.Pid, self.c_str(), &fa, &at, argv.data(), environ);
  posix_spawn_file_actions_destroy(&fa);
  posix_spawnattr_destroy(&at);
  ::close(pipeFd[1]);
  if (rc != 0) {
    ::close(pipeFd[0]);
    // posix_spawn returns its error number and does not report it through errno.
    error = std::strerror(rc);
    return false;
  }
  r.Job = &job;
  r.Fd = pipeFd[0];
  return true;
}

// A job's error output: progress lines and its last error.
void TakeLines(TRunning& r, const char* data, size_t n) {
  // A read may end in the middle of a line, so the unfinished rest waits in Pending for the next
  // call.
  r.Pending.append(data, n);
  size_t start = 0, nl;
  while ((nl = r.Pending.find('\n', start)) != std::string::npos) {
    const std::string line = r.Pending.substr(start, nl - start);
    start = nl + 1;
    int preset, presets, done, count;
    if (std::sscanf(line.c_str(), "preset %d/%d %d/%d frames", &preset, &presets, &done, &count) == 4 &&
        presets > 0 && count > 0) {
      // Presets count as equal shares: preset 2 of 4 at 10 of 20 frames is (1 + 0.5) / 4 = 0.375.
      r.Fraction = (preset - 1 + double(done) / count) / presets;
      // The finished preset's count moves into the base. After 50 frames in preset 1, "preset 2/2
      // 10/30 frames" gives 50 + 10 = 60.
      if (preset != r.Preset) {
        r.PresetBase += r.PresetCount;
        r.Preset = preset;
      }
      r.PresetCount = count;
      r.Frames = r.PresetBase + done;
    } else if (std::sscanf(line.c_str(), "%d frames written to", &done) == 1) {
      r.Frames = done;
    } else if (line.rfind("error: ", 0) == 0) {
      r.Error = line.substr(7);
    }
  }
  r.Pending.erase(0, start);
}

int RunBatch(const TBatchOptions& o) {
  TExportSignalGuard signals;
  int shardK, shardN;
  if (!ParseShard(o.Shard, shardK, shardN) || o.Parallel < 0) {
    std::fprintf(stderr, "error: --shard is K/N with 1 <= K <= N (see kinetra-cli batch --help)\n");
    return kcli::kUsage;
  }
  TJobFile file;
  std::vector<std::string> errors;
  if (!LoadJobFile(o.JobFile, file, errors)) {
    for (const std::string& e : errors) std::fprintf(stderr, "error: %s\n", e.c_str());
    return kcli::kUsage;
  }
  // Jobs are dealt out in turn: shard 2/3 of seven jobs takes numbers 2 and 5. The whole file was
  // checked before this, so collisions between shards are found too.
  std::vector<TJob*> mine;
  for (size_t i = 0; i < file.Jobs.size(); ++i)
    if (int(i % size_t(shardN)) == shardK - 1) mine.push_back(&file.Jobs[i]);

  if (o.Verify) {
    int bad = 0;
    for (TJob* j : mine) {
      std::string why;
      const bool ok = ManifestMatches(*j, why);
      bad += !ok;
      if (!ok) std::printf("FAIL %s: %s\n", j->Label().c_str(), why.c_str());
      else if (!o.Quiet) std::printf("ok   %s\n", j->Label().c_str());
    }
    std::printf("verify: %zu jobs, %zu match their manifests, %d do not\n", mine.size(), mine.size() - size_t(bad), bad);
    return kcli::StandardOutputWritten() && bad == 0 ? kcli::kOk : kcli::kInputFailure;
  }

  std::vector<TJob*> todo;
  int skipped = 0;
  for (TJob* j : mine) {
    std::string why;
    std::vector<std::string> old;
    if (ManifestMatches(*j, why, &old)) {
      ++skipped;
      continue;
    }
    // The old outputs of a job go with its manifest, so a video that is made
    // again counts as this run's file (and nothing stale is listed).
    for (const std::string& f : old) ::unlink(f.c_str());
    ::unlink(j->Manifest.c_str());
    todo.push_back(j);
  }

  const int cores = std::max(1, MultiCoreProcessorCount());
  // With 8 cores and 3 jobs to do, 3 run at once with 8 / 3 = 2 threads each. The lower bound of 1
  // keeps the division valid when nothing is left to do.
  const int parallel = std::max(1, o.Parallel > 0 ? o.Parallel : std::min<int>(cores, int(std::max<size_t>(todo.size(), 1))));
  // Jobs beside each other share the cores: one job alone gets them all.
  const int threads = o.Threads > 0 ? o.Threads : std::max(1, cores / parallel);
  const std::string self = SelfPath();
  // A terminal gets one progress line that is rewritten in place; other error output gets a line
  // per finished job.
  const bool terminal = ::isatty(2) && !o.Quiet;

  std::atomic<bool> stop{false};
  signals.OnSignal([&stop](int) { stop = true; });
  std::vector<TRunning> running;
  std::vector<std::pair<TJob*, std::string>> failed;
  size_t next = 0;
  int done = 0;
  long long frames = 0;
  const auto start = std::chrono::steady_clock::now();
  // Set a second back so that the first progress line need not wait for the 200 ms interval.
  auto lastShown = start - std::chrono::seconds(1);
  bool signalled = false;

  while (next < todo.size() || !running.empty()) {
    // SIGTERM goes out once. The loop then keeps reading until the running jobs have ended, so
    // that their own clean-up can finish.
    if (stop && !signalled) {
      signalled = true;
      for (TRunning& r : running) ::kill(r.Pid, SIGTERM);
    }
    while (!stop && next < todo.size() && int(running.size()) < parallel) {
      TRunning r;
      std::string error;
      TJob& job = *todo[next++];
      if (!Spawn(self, file.Folder, job, threads, r, error)) failed.emplace_back(&job, "cannot start: " + error);
      else running.push_back(std::move(r));
    }
    // After a stop `next` may still be short of the end, and without this break the loop would go
    // on with nothing to run.
    if (stop && running.empty()) break;
    // Rebuilt every round so that fds[i] belongs to running[i]. The 100 ms limit on the wait lets
    // a stop and the progress line be handled while the jobs are silent.
    std::vector<pollfd> fds;
    for (TRunning& r : running) fds.push_back({r.Fd, POLLIN, 0});
    ::poll(fds.data(), fds.size(), 100);
    // Goes backwards, so that erasing an entry moves only those already visited and the indexes
    // still match `fds`.
    for (size_t i = running.size(); i-- > 0;) {
      TRunning& r = running[i];
      if (!(fds[i].revents & (POLLIN | POLLHUP | POLLERR))) continue;
      char buf[4096];
      // A hang-up can arrive with text still in the pipe, so the job counts as ended only when
      // read gives no more data.
      const ssize_t n = ::read(r.Fd, buf, sizeof buf);
      if (n > 0) {
        TakeLines(r, buf, size_t(n));
        continue;
      }
      if (n < 0 && errno == EINTR) continue;
      ::close(r.Fd);
      int status = 0;
      while (::waitpid(r.Pid, &status, 0) < 0 && errno == EINTR) {}
      if (WIFEXITED(status) && WEXITSTATUS(status) == 0) {
        ++done;
        frames += r.Frames;
      } else {
        // The job's own last error says more than its status, which is used only when it printed
        // none, as after a crash.
        std::string why = r.Error;
        if (why.empty())
          why = WIFSIGNALED(status) ? std::string("ended by signal ") + strsignal(WTERMSIG(status))
                                    : "exit status " + std::to_string(WEXITSTATUS(status));
        failed.emplace_back(r.Job, why);
      }
      // failed.back() is this job here, because a failure was appended just above.
      if (!o.Quiet && !terminal)
        std::fprintf(stderr, "%s: %s\n", r.Job->Label().c_str(),
                     WIFEXITED(status) && WEXITSTATUS(status) == 0 ? "done" : ("failed: " + failed.back().second).c_str());
      running.erase(running.begin() + long(i));
    }
    const auto now = std::chrono::steady_clock::now();
    if (terminal && now - lastShown > std::chrono::milliseconds(200)) {
      lastShown = now;
      double partial = 0;
      long long framesNow = frames;
      for (const TRunning& r : running) {
        partial += r.Fraction;
        framesNow += r.Frames;
      }
      // Failed jobs count as finished. With 2 done, 1 failed and one half way, 3.5 jobs in 70 s
      // make 20 s a job, so 10 jobs leave 6.5 * 20 = 130 s.
      const double finished = done + double(failed.size()) + partial;
      const double secs = std::chrono::duration<double>(now - start).count();
      const double left = finished > 0 ? secs / finished * (double(todo.size()) - finished) : 0;
      std::fprintf(stderr, "\rjobs %d/%zu done, %zu failed, %zu running  %lld frames  %.1f fps  %.0fs left\x1b[K",
                   done, todo.size(), failed.size(), running.size(), framesNow, secs > 0 ? framesNow / secs : 0, left);
    }
  }
  // The handler holds a reference to the local `stop`, so it is taken off before this function can
  // return.
  signals.OnSignal(nullptr);
  if (terminal) std::fprintf(stderr, "\n");
  const double secs = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  std::fprintf(stderr, "batch: %zu jobs: %d done, %d up to date, %zu failed, %zu not run; %lld frames in %.1fs\n",
               mine.size(), done, skipped, failed.size(), todo.size() - size_t(done) - failed.size(), frames, secs);
  for (const auto& [job, why] : failed) std::fprintf(stderr, "failed: %s: %s\n", job->Label().c_str(), why.c_str());
  if (signals.Signal()) {
    std::fflush(stderr);
    signals.Resignal();
    return kcli::kInputFailure;
  }
  return failed.empty() ? kcli::kOk : kcli::kInputFailure;
}

// Outlives the setup function below, because CLI11 keeps references to these fields and writes
// them later, during parsing.
TBatchOptions options;

kcli::Registrar reg(65, [](CLI::App& root) {
  CLI::App* cmd = root.add_subcommand("batch", "Run the export jobs of a JSON job file");
  TBatchOptions& o = options;
  cmd->add_option("JOBFILE", o.JobFile, "the job file")->required();
  cmd->add_option("--parallel", o.Parallel, "jobs at once (0: one per processor, at most one per job)")->check(CLI::Range(0, 1024));
  cmd->add_option("--threads", o.Threads, "each job's --threads (0: the processors shared among the jobs at once)")->check(CLI::Range(0, 64));
  cmd->add_option("--shard", o.Shard, "K/N: only every N-th job, starting at the K-th");
  cmd->add_flag("--verify", o.Verify, "check the outputs against their manifests, export nothing");
  cmd->add_flag("--quiet", o.Quiet, "no progress");
  cmd->callback([] { kcli::SetExit(RunBatch(options)); });
});

}  // namespace
