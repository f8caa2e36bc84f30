#include "step/converter.hpp"

#include <fcntl.h>
#include <signal.h>
#include <string.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <optional>
#include <utility>
#include <vector>

#include "console/console.hpp"
#include "glb/mesh_check.hpp"
#include "step/input.hpp"
#include "util/file.hpp"
#include "util/interruption.hpp"
#include "util/leftover_watch.hpp"
#include "util/private_folder.hpp"
#include "util/process.hpp"
#include "util/text.hpp"
#include "util/unique_fd.hpp"
#include "util/utf8.hpp"

namespace ostrel {
namespace {

namespace fs = std::filesystem;

// The child's standard error as the failure message shows it: decoded, trimmed, and when only
// its end was kept, from the first whole line of that end on, after a note.
std::string shown_error_output(const ProcessOutcome& outcome) {
  std::string_view kept = outcome.err;
  if (outcome.err_dropped == 0) return std::string(trim_whitespace(utf8::to_lossy(kept)));
  if (const std::size_t line_end = kept.find('\n'); line_end != std::string_view::npos) {
    kept.remove_prefix(line_end + 1);
  }
  return "[standard error cut to its last " + std::to_string(kCaptureLimit / 1024) + " KiB] " +
         std::string(trim_whitespace(utf8::to_lossy(kept)));
}

// Why a program stopped by `sig` on its own stops: the terminal's signals come when a process
// of a background group reads the terminal or writes to it.
std::string stop_reason(int sig) {
  const char* name = sigabbrev_np(sig);
  std::string text = name ? std::string("SIG") + name : "signal " + std::to_string(sig);
  switch (sig) {
    case SIGTTIN:
      return text + " (it tried to read from the terminal)";
    case SIGTTOU:
      return text + " (it tried to write to the terminal or change its settings)";
    case SIGSTOP:
      return text + " (sent by another process)";
    default:
      return text;
  }
}

// Runs a converter's program with its output captured; `program` names it in messages. A
// program that a signal ended says so first, with whatever it printed after it.
Status run_converter(const std::string& program, const std::vector<std::string>& argv) {
  Result<ProcessOutcome> outcome = run_process(argv, ChildOutput::capture);
  if (!outcome) return fail("spawn " + program + ": " + outcome.error());
  const std::string shown = shown_error_output(*outcome);
  if (outcome->stopped_by != 0) {
    return fail(program + " was stopped by " + stop_reason(outcome->stopped_by) +
                ", so it was ended" + (shown.empty() ? "" : ": " + shown));
  }
  if (outcome->succeeded()) return {};
  const std::string termination = describe_termination(outcome->wait_status);
  if (WIFSIGNALED(outcome->wait_status)) {
    return fail(program + " crashed (" + termination + ")" + (shown.empty() ? "" : ": " + shown));
  }
  return fail(program + " exited " + termination + ": " + shown);
}

// The scripts paste both paths into r"..." literals; see script_paths.
//
// FreeCAD's glTF writer is its GUI import module's (the Mesh module has none), which works
// without a display once the GUI is set up without one. Its STEP import is used too: the plain
// Import module's crashes on some assemblies. The writer skips shapes without a mesh, so each
// shape is meshed first, and only the objects at the top of the document's tree are exported,
// each with what it holds: exporting every object with a shape would write a compound and the
// solids in it twice. Failures are written to standard error before exiting with status 1, as
// freecadcmd shows neither SystemExit's text nor anything on standard output.
std::string freecad_script(const std::string& step, const std::string& out) {
  return "\n"
         "import sys\n"
         "def fail(message):\n"
         "    sys.stderr.write(message + \"\\n\")\n"
         "    sys.exit(1)\n"
         "import FreeCAD, FreeCADGui\n"
         "FreeCADGui.setupWithoutGUI()\n"
         "import ImportGui, MeshPart\n"
         "doc = FreeCAD.newDocument()\n"
         "try:\n"
         "    ImportGui.insert(r\"" +
         step +
         "\", doc.Name)\n"
         "except Exception as e:\n"
         "    fail(\"import STEP: %s\" % e)\n"
         "shapes = [o for o in doc.Objects if hasattr(o, 'Shape') and not o.Shape.isNull()]\n"
         "if not shapes:\n"
         "    fail(\"no Shape objects in imported STEP\")\n"
         "for o in shapes:\n"
         "    MeshPart.meshFromShape(Shape=o.Shape, LinearDeflection=0.1, AngularDeflection=0.5)\n"
         "try:\n"
         "    ImportGui.export([o for o in doc.Objects if not o.InList], r\"" +
         out +
         "\")\n"
         "except Exception as e:\n"
         "    fail(\"export GLB: %s\" % e)\n";
}

std::string cadquery_script(const std::string& step, const std::string& out) {
  return "\n"
         "import cadquery as cq\n"
         "shape = cq.importers.importStep(r\"" +
         step +
         "\")\n"
         "cq.exporters.export(shape, r\"" +
         out + "\", exportType=\"GLTF\")\n";
}

std::string build123d_script(const std::string& step, const std::string& out) {
  return "\n"
         "from build123d import import_step, export_gltf\n"
         "shape = import_step(r\"" +
         step +
         "\")\n"
         "export_gltf(shape, r\"" +
         out + "\")\n";
}

// Each converter's program when it is installed: the three script back ends by the bare name
// that PATH finds, our own one first beside this program (locate_step2glb).
std::optional<std::string> find_freecad() {
  if (!locate_command("freecadcmd")) return std::nullopt;
  return "freecadcmd";
}

std::optional<std::string> find_cadquery() {
  if (!locate_command("python3") || !python_module_available("cadquery")) return std::nullopt;
  return "python3";
}

std::optional<std::string> find_build123d() {
  if (!locate_command("python3") || !python_module_available("build123d")) return std::nullopt;
  return "python3";
}

Status run_freecad(const std::string& /*program*/, const std::string& step,
                   const std::string& out) {
  return run_freecad_script(freecad_script(step, out));
}

Status run_cadquery(const std::string& /*program*/, const std::string& step,
                    const std::string& out) {
  return run_python_script(cadquery_script(step, out));
}

Status run_build123d(const std::string& /*program*/, const std::string& step,
                     const std::string& out) {
  return run_python_script(build123d_script(step, out));
}

Status run_own(const std::string& program, const std::string& step, const std::string& out) {
  return run_step2glb(step, out, program);
}

// How a converter is handed its two paths: pasted into a script, or as arguments.
enum class Handed { in_script, as_arguments };

// Every converter writes into a private folder of ours, and the finished GLB is moved to the
// output path: the scripts' exporters write a temporary file of their own beside the GLB
// ("NAME.bin.tmp"), and our own converter a folder of its own (".ostrel-step2glb-XXXXXX"), which
// a failure or a signal can leave behind; whatever a converter leaves there, a link or a folder
// where the GLB should be included, goes with the folder.
struct StepConverter {
  std::string_view name;
  std::optional<std::string> (*find)();
  Status (*run)(const std::string& program, const std::string& step, const std::string& out);
  Handed handed;
};

const StepConverter kConverters[] = {
    {"freecadcmd", find_freecad, run_freecad, Handed::in_script},
    {"python3-cadquery", find_cadquery, run_cadquery, Handed::in_script},
    {"python3-build123d", find_build123d, run_build123d, Handed::in_script},
    {kStep2Glb, locate_step2glb, run_own, Handed::as_arguments},
};

// A raw string literal still ends at a quote, cannot end in a backslash, and a line break
// ends the statement; any such character would let the rest of the path run as Python.
bool safe_in_raw_literal(std::string_view path) {
  for (const char ch : path) {
    const auto byte = static_cast<unsigned char>(ch);
    if (ch == '"' || ch == '\\' || byte < 0x20 || byte == 0x7F) return false;
  }
  return true;
}

std::string refusal(std::string_view what, const fs::path& path) {
  return "refusing " + std::string(what) + " " + path.string() +
         ": it holds a character (quote, backslash or control character) that cannot be passed "
         "safely to the converter script";
}

// The output name is predictable, so it could be planted beforehand (say as a symlink to a
// file of ours). Creating the file here, exclusively and without following links, makes every
// converter write into a file this process made. A stale file of our own is replaced once.
Status create_output_file(const fs::path& output) {
  for (int attempt = 0;; ++attempt) {
    const UniqueFd fd(
        ::open(output.c_str(), O_CREAT | O_EXCL | O_NOFOLLOW | O_WRONLY | O_CLOEXEC, 0600));
    if (fd) return {};
    const int error = errno;
    struct stat st = {};
    if (error == EEXIST && attempt == 0 && ::lstat(output.c_str(), &st) == 0 &&
        S_ISREG(st.st_mode) && st.st_uid == ::geteuid() && ::unlink(output.c_str()) == 0) {
      continue;
    }
    return fail("create " + output.string() + ": " + os_error_text(error));
  }
}

// The output file, made only when a converter is about to run, and removed on the way out
// unless it holds the result: a failed conversion leaves nothing behind.
class OutputFile {
 public:
  explicit OutputFile(fs::path path) : path_(std::move(path)) {}
  OutputFile(const OutputFile&) = delete;
  OutputFile& operator=(const OutputFile&) = delete;
  // Whatever is there by then was put there by this user (the file was ours, made without
  // following links): a link is removed, not followed, and so is a folder with what it holds.
  ~OutputFile() {
    struct stat st = {};
    if (!created_ || kept_ || ::lstat(path_.c_str(), &st) != 0) return;
    if (!S_ISDIR(st.st_mode)) {
      ::unlink(path_.c_str());
      return;
    }
    remove_folder_tree(path_);
  }

  Status create(LeftoverWatch& watch) {
    if (created_) return {};
    if (Status made = create_output_file(path_); !made) return made;
    created_ = true;
    watch.add(path_);
    return {};
  }
  void keep() { kept_ = true; }

 private:
  fs::path path_;
  bool created_ = false;
  bool kept_ = false;
};

// The install hint alone when no converter was there, else after what the last one tried said;
// the hint's lines are kept apart, what the converter said stays on its line.
Failure conversion_failure(const std::string& last_error) {
  std::vector<std::string_view> lines;
  if (!last_error.empty()) lines = {"STEP → GLB conversion failed.", last_error, ""};
  for (const std::string_view line : split_lines(STEP_INSTALL_HINT)) lines.push_back(line);
  return lines_message(lines);
}

// What came of one converter's attempt: its GLB is in place (converted); it failed, and the
// next converter may try (failed, `why` it failed); or the conversion ends (ended, `why`).
struct Attempt {
  enum class Outcome { converted, failed, ended };

  Outcome outcome = Outcome::failed;
  Failure why;

  static Attempt converted() { return {Outcome::converted, {}}; }
  static Attempt failed(std::string why) { return {Outcome::failed, std::move(why)}; }
  static Attempt ended(Failure why) { return {Outcome::ended, std::move(why)}; }
};

// Looks at what a converter that reported success wrote at `written`. A GLB with a mesh in it
// is made private (mode 0600) and, when it was written elsewhere, moved to `output`: converted.
// Anything else is why the converter failed. Failing to move the file ends the conversion.
Attempt take_output(std::string_view name, const fs::path& written, const fs::path& output) {
  const UniqueFd fd(::open(written.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC));
  const int open_error = fd ? 0 : errno;  // before the messages' allocations
  const std::string no_output =
      std::string(name) + " finished without error but produced no GLB output";
  if (open_error == ENOENT) return Attempt::failed(no_output);
  const std::string unusable = std::string(name) + " produced no usable GLB: ";
  if (!fd) return Attempt::failed(unusable + os_error_text(open_error));
  struct stat st = {};
  if (::fstat(fd.get(), &st) != 0) return Attempt::failed(unusable + os_error_text(errno));
  if (!S_ISREG(st.st_mode)) return Attempt::failed(unusable + "its output is not a regular file");
  if (st.st_size == 0) return Attempt::failed(no_output);
  if (Status checked = glb::check_mesh_file(fd.get()); !checked) {
    return Attempt::failed(unusable + checked.error());
  }
  if (::fchmod(fd.get(), 0600) != 0) {
    return Attempt::ended("chmod " + written.string() + ": " + os_error_text(errno));
  }
  if (written != output && ::rename(written.c_str(), output.c_str()) != 0) {
    return Attempt::ended("move " + written.string() + " to " + output.string() + ": " +
                          os_error_text(errno));
  }
  return Attempt::converted();
}

// The STEP file as each kind of converter is handed it. Arguments take any path. A script
// takes a path only where it is safe in a raw literal (safe_in_raw_literal); another is handed
// as a link to it in a private folder, made on first use, under a name that is.
class StepInput {
 public:
  StepInput(fs::path step, fs::path tmp_dir)
      : step_(std::move(step)), tmp_dir_(std::move(tmp_dir)) {}

  Result<fs::path> for_script(LeftoverWatch& watch) {
    if (safe_in_raw_literal(step_.native())) return step_;
    if (!link_) {
      Result<PrivateFolder> made = PrivateFolder::make(tmp_dir_, "ostrel-molecule-step-input-");
      if (!made) return fail(made.error());
      watch.add(made->path());
      fs::path link = made->path() / "input.step";
      std::error_code error;
      fs::create_symlink(step_, link, error);
      if (error) return fail("link " + link.string() + ": " + error.message());
      link_.emplace(std::move(*made), std::move(link));
    }
    return link_->second;
  }

  const fs::path& as_argument() const { return step_; }

 private:
  fs::path step_, tmp_dir_;
  std::optional<std::pair<PrivateFolder, fs::path>> link_;
};

// Runs one converter on `step` into a private folder in `tmp_dir`, and takes what it wrote
// there. The folder goes with whatever the converter left in it.
Attempt run_one(const StepConverter& converter, const std::string& program, const fs::path& step,
                const fs::path& output, const fs::path& tmp_dir, LeftoverWatch& watch) {
  Result<PrivateFolder> folder = PrivateFolder::make(tmp_dir, "ostrel-molecule-converter-");
  if (!folder) return Attempt::ended(folder.error());
  watch.add(folder->path());
  const fs::path written = folder->path() / "model.glb";
  const Status ran = converter.run(program, step.native(), written.native());
  if (deferred_interruption() != 0) return Attempt::ended(std::string("interrupted"));
  if (!ran) return Attempt::failed(std::string(converter.name) + ": " + ran.error());
  return take_output(converter.name, written, output);
}

// Walks the converter table: the first one installed that produces a GLB with a mesh wins. A
// script converter is passed over, saying why, where the temporary folder's name cannot be
// pasted into its script.
Result<fs::path> run_converters(StepInput& step, const fs::path& output, const fs::path& tmp_dir,
                                LeftoverWatch& watch, const ProgressSink& progress) {
  OutputFile file(output);
  std::string last_error;
  for (const StepConverter& converter : kConverters) {
    const std::optional<std::string> program = converter.find();
    if (deferred_interruption() != 0) return fail("interrupted");
    if (!program) continue;
    fs::path input = step.as_argument();
    if (converter.handed == Handed::in_script) {
      if (!safe_in_raw_literal(tmp_dir.native())) {
        last_error = std::string(converter.name) + ": " + refusal("temporary folder", tmp_dir);
        continue;
      }
      Result<fs::path> linked = step.for_script(watch);
      if (!linked) return fail(linked.error());
      input = std::move(*linked);
    }
    if (Status created = file.create(watch); !created) return fail(created.error());
    progress("  converting STEP → GLB via " + std::string(converter.name) + " …\n");
    Attempt attempt = run_one(converter, *program, input, output, tmp_dir, watch);
    switch (attempt.outcome) {
      case Attempt::Outcome::converted:
        file.keep();
        return output;
      case Attempt::Outcome::failed:
        last_error = std::move(attempt.why);
        break;
      case Attempt::Outcome::ended:
        return fail(std::move(attempt.why));
    }
  }
  return fail(conversion_failure(last_error));
}

}  // namespace

Result<std::filesystem::path> convert_step_to_glb(const Environment& environment,
                                                  const std::filesystem::path& step,
                                                  Console& console) {
  return convert_step_to_glb(environment, step,
                             [&console](std::string_view line) { console.diagnostic(line); });
}

Result<std::filesystem::path> convert_step_to_glb(const Environment& environment,
                                                  const std::filesystem::path& step,
                                                  const ProgressSink& progress) {
  // A signal while the input is copied or a converter runs ends the program once the copy, the
  // converter's private folder and the unfinished output are gone. Should the program be killed
  // outright meanwhile, the watch removes them; it stands down once they are ours again to
  // remove or keep, so it goes last.
  const InterruptionDeferral deferral;
  const Result<StepSource> source = open_step_source(step);
  if (!source) return fail(source.error());
  const std::string* tmp_env = environment.find("TMPDIR");
  const fs::path tmp_dir = tmp_env ? fs::path(*tmp_env) : fs::path("/tmp");
  const fs::path output = step_output_path(source->stem, ::getpid(), tmp_dir);
  LeftoverWatch watch;
  if (!source->stream) {
    StepInput input(source->path, tmp_dir);
    return run_converters(input, output, tmp_dir, watch, progress);
  }
  const Result<StepCopy> copy = copy_step_stream(*source, tmp_dir);
  if (!copy) return fail(copy.error());
  watch.add(copy->folder.path());
  StepInput input(copy->file, tmp_dir);
  return run_converters(input, output, tmp_dir, watch, progress);
}

std::optional<std::string> locate_command(std::string_view name) {
  const Result<ProcessOutcome> outcome =
      run_process({"which", std::string(name)}, ChildOutput::capture);
  if (!outcome || !outcome->succeeded() || outcome->out_dropped > 0 ||
      !utf8::is_valid(outcome->out)) {
    return std::nullopt;
  }
  const std::string_view path = trim_whitespace(outcome->out);
  if (path.empty()) return std::nullopt;
  return std::string(path);
}

bool python_module_available(std::string_view module) {
  const Result<ProcessOutcome> outcome =
      run_process({"python3", "-c", "import " + std::string(module)}, ChildOutput::discard);
  return outcome && outcome->succeeded();
}

Status run_python_script(const std::string& script) {
  return run_converter("python3", {"python3", "-c", script});
}

Status run_freecad_script(const std::string& script) {
  return run_converter("freecadcmd", {"freecadcmd", "-c", script});
}

Status run_step2glb(const std::string& step, const std::string& out, const std::string& program) {
  return run_converter(std::string(kStep2Glb), {program, step, out});
}

std::optional<std::string> locate_step2glb() {
  std::error_code error;
  const fs::path self = fs::read_symlink("/proc/self/exe", error);
  if (!error && self.is_absolute()) {
    const fs::path beside = self.parent_path() / kStep2Glb;
    struct stat st = {};
    if (::stat(beside.c_str(), &st) == 0 && S_ISREG(st.st_mode) &&
        ::access(beside.c_str(), X_OK) == 0) {
      return beside.native();
    }
  }
  if (!locate_command(kStep2Glb)) return std::nullopt;
  return std::string(kStep2Glb);
}

Result<std::string> step_stem(const std::filesystem::path& resolved) {
  const fs::path name = resolved.filename();
  std::string stem = resolved.stem().string();
  if (name.empty() || !utf8::is_valid(stem)) {
    return fail("invalid STEP filename: " + resolved.string());
  }
  return stem;
}

std::filesystem::path step_output_path(std::string_view stem, long pid,
                                       const std::filesystem::path& tmp_dir) {
  const std::string prefix = "ostrel-molecule-step-" + std::to_string(pid) + "-";
  constexpr std::string_view kSuffix = ".glb";
  const std::size_t room = kMaxFileName - std::min(kMaxFileName, prefix.size() + kSuffix.size());
  if (stem.size() > room) {
    // Cut before the character that would not fit whole: back over its continuation bytes.
    std::size_t end = room;
    while (end > 0 && (static_cast<unsigned char>(stem[end]) & 0xC0) == 0x80) --end;
    stem = stem.substr(0, end);
  }
  return tmp_dir / (prefix + std::string(stem) + std::string(kSuffix));
}

}  // namespace ostrel
