#pragma once

#include <cstddef>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "console/console.hpp"
#include "util/environment.hpp"
#include "util/result.hpp"

// Local STEP → GLB conversion through whichever converter is installed: FreeCAD's command-line
// program, CadQuery or build123d under python3 (each running a short script), or this project's
// own converter on OpenCASCADE, ostrel-step2glb. Each runs as a child process.
namespace ostrel {

/// The failure text when no converter is installed.
inline constexpr std::string_view STEP_INSTALL_HINT =
    "No local STEP → GLB converter found. Install one of:\n"
    "\n"
    "  apt install freecad            # ~500 MB, most complete (recommended)\n"
    "  pip install cadquery           # ~800 MB (ships OCP wheels)\n"
    "  pip install build123d          # same OCP, alt Python API\n"
    "  make install-step2glb          # ~40 MB, in ostrel-molecule's source folder\n"
    "\n"
    "After install, re-run `ostrel-molecule create --step <file>`. Once the\n"
    "backend optimize-queue gets a STEP worker, this local step will be\n"
    "skipped automatically.";

/// The name of this project's own converter, the program that runs it and the package that
/// ships it.
inline constexpr std::string_view kStep2Glb = "ostrel-step2glb";

/// Receives the progress lines of a conversion, line breaks included.
using ProgressSink = std::function<void(std::string_view)>;

/// Converts the STEP file into "ostrel-molecule-step-{pid}-{stem}.glb" (mode 0600) in the
/// temporary directory (TMPDIR of `environment`, else /tmp) with the first converter that is
/// installed and produces a GLB with a mesh in it (glb/mesh_check.hpp), and returns that path.
/// Each converter writes into a private folder, from which the GLB is moved: a failed or
/// interrupted conversion leaves nothing behind. An input that is not a regular file (a pipe, a
/// FIFO) is copied first (step/input.hpp). The script converters paste both paths into raw
/// string literals: a STEP path that could not stand there (a quote, a backslash, a control
/// character) is handed to them as a link in a private folder, and a temporary folder whose name
/// could not passes them over, saying so; our own converter takes any path. Progress lines go to
/// the console's standard error.
Result<std::filesystem::path> convert_step_to_glb(const Environment& environment,
                                                  const std::filesystem::path& step,
                                                  Console& console);

/// The same, with the progress lines handed to `progress`.
Result<std::filesystem::path> convert_step_to_glb(const Environment& environment,
                                                  const std::filesystem::path& step,
                                                  const ProgressSink& progress);

/// The path `which NAME` prints, trimmed of white space; nothing when `which` is missing, fails
/// or prints nothing usable.
std::optional<std::string> locate_command(std::string_view name);

/// True when `python3 -c "import MODULE"` starts and exits with status 0.
bool python_module_available(std::string_view module);

/// Runs `python3 -c SCRIPT`; a failure carries the termination and the trimmed standard error.
Status run_python_script(const std::string& script);

/// Runs `freecadcmd -c SCRIPT`; a failure carries the termination and the trimmed standard
/// error.
Status run_freecad_script(const std::string& script);

/// Runs `ostrel-step2glb STEP OUT`, the program being `program`; a failure carries the
/// termination and the trimmed standard error, and names the program ostrel-step2glb.
Status run_step2glb(const std::string& step, const std::string& out,
                    const std::string& program = std::string(kStep2Glb));

/// Our own converter: the one beside this program's executable (where an install puts it, and
/// where the build leaves it), else "ostrel-step2glb" when `which` finds it on PATH; nothing
/// when neither is there.
std::optional<std::string> locate_step2glb();

/// The output file's stem: the STEP path's final component without its last extension ("a.b.stp"
/// → "a.b", ".step" stays). Fails when there is no final component or the stem is not UTF-8.
Result<std::string> step_stem(const std::filesystem::path& resolved);

/// The longest file name that file systems take (NAME_MAX).
inline constexpr std::size_t kMaxFileName = 255;

/// "{tmp_dir}/ostrel-molecule-step-{pid}-{stem}.glb", the stem cut short (before a whole UTF-8
/// character) where the name would be longer than kMaxFileName bytes.
std::filesystem::path step_output_path(std::string_view stem, long pid,
                                       const std::filesystem::path& tmp_dir);

}  // namespace ostrel
