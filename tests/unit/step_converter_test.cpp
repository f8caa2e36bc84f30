// STEP → GLB conversion against fake `which`, `python3` and `freecadcmd` scripts that are the
// only programs on PATH; each fake logs how it was started.
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <optional>
#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "glb_builder.hpp"
#include "step/converter.hpp"
#include "test_files.hpp"
#include "test_text.hpp"

namespace ostrel {
namespace {

using test::glb_with;
using test::read_file;
using test::replace_all;
using test::write_file;

namespace fs = std::filesystem;

const fs::path kLed = OSTREL_TESTDATA_DIR "/step/LED_PTH_5mm_Red.step";

// The least a converter's GLB must hold: one primitive with positions.
const std::string kModelGlb =
    glb_with(R"({"asset":{"version":"2.0"},"accessors":[{"count":3,"type":"VEC3"}],)"
             R"("meshes":[{"primitives":[{"attributes":{"POSITION":0}}]}]})");
// What FreeCAD writes for a file with nothing to mesh: a scene without meshes.
const std::string kEmptySceneGlb =
    glb_with(R"({"asset":{"version":"2.0"},"scene":0,"scenes":[{"nodes":[]}]})");

std::set<std::string> entries(const fs::path& dir) {
  std::set<std::string> names;
  for (const auto& entry : fs::directory_iterator(dir)) names.insert(entry.path().filename());
  return names;
}

unsigned mode_of(const fs::path& path) {
  struct stat st = {};
  EXPECT_EQ(::lstat(path.c_str(), &st), 0) << path;
  return st.st_mode & 07777;
}

// The path inside the last r"..." of a script: where it tells the exporter to write.
std::string export_path(const std::string& script) {
  const std::size_t start = script.rfind("r\"") + 2;
  return script.substr(start, script.find('"', start) - start);
}

std::string progress_line(const std::string& converter) {
  return "  converting STEP → GLB via " + converter + " …\n";
}

// The install hint as the failure message carries it.
const std::string kHint =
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

// The failure after converters ran: what the last one said (its line breaks shown as "\n"), a
// blank line, the hint.
std::string conversion_failed(const std::string& shown_error) {
  return "STEP → GLB conversion failed.\n" + shown_error + "\n\n" + kHint;
}

TEST(StepInstallHint, TenLinesWithCommentsInColumn34) {
  std::vector<std::string> lines;
  std::istringstream in{std::string(STEP_INSTALL_HINT)};
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  ASSERT_EQ(lines.size(), 10u);
  EXPECT_NE(STEP_INSTALL_HINT.back(), '\n');
  for (std::size_t i = 2; i <= 5; ++i) {
    EXPECT_TRUE(lines[i].starts_with("  ")) << lines[i];
    EXPECT_EQ(lines[i].find('#'), 33u) << lines[i];
  }
}

TEST(StepOutputName, StemIsTheFinalComponentWithoutItsLastExtension) {
  struct Case {
    fs::path resolved;
    std::optional<std::string> stem;
  };
  const Case cases[] = {
      {"/d/board.step", "board"},
      {"/d/a.b.stp", "a.b"},
      {"/d/.step", ".step"},
      {"/d/LED.STEP", "LED"},
      {"/d/no_extension", "no_extension"},
      {"/d.x/board", "board"},
      {"/d/caf\xC3\xA9.step", "caf\xC3\xA9"},
      {"/", std::nullopt},
      {"/d/bad\xFF.step", std::nullopt},
  };
  for (const Case& c : cases) {
    const Result<std::string> stem = step_stem(c.resolved);
    if (c.stem) {
      EXPECT_EQ(stem, *c.stem) << c.resolved;
    } else {
      EXPECT_EQ(stem, fail("invalid STEP filename: " + c.resolved.string())) << c.resolved;
    }
  }
}

TEST(StepOutputName, PidAndStemInTheTemporaryDirectory) {
  EXPECT_EQ(step_output_path("board", 4242, "/tmp"), "/tmp/ostrel-molecule-step-4242-board.glb");
  EXPECT_EQ(step_output_path("a.b", 7, "/var/tmp/"), "/var/tmp/ostrel-molecule-step-7-a.b.glb");
}

TEST(StepOutputName, ALongStemIsCutToWholeCharactersSoThatTheNameFits) {
  // "ostrel-molecule-step-4242-" and ".glb" leave 225 bytes for the stem.
  const std::string e_acute = "\xC3\xA9", emoji = "\xF0\x9F\x98\x80";
  auto repeat = [](const std::string& text, std::size_t times) {
    std::string out;
    for (std::size_t i = 0; i < times; ++i) out += text;
    return out;
  };
  const struct {
    std::string stem;
    std::string kept;
  } cases[] = {
      {repeat("a", 225), repeat("a", 225)},
      {repeat("a", 240), repeat("a", 225)},
      {repeat(e_acute, 120), repeat(e_acute, 112)},
      {"a" + repeat(e_acute, 120), "a" + repeat(e_acute, 112)},
      {repeat(emoji, 60), repeat(emoji, 56)},
      {repeat("b", 223) + emoji, repeat("b", 223)},
  };
  for (const auto& c : cases) {
    const fs::path name = step_output_path(c.stem, 4242, "/tmp").filename();
    EXPECT_EQ(name, "ostrel-molecule-step-4242-" + c.kept + ".glb") << c.stem.size();
    EXPECT_LE(name.native().size(), kMaxFileName);
  }
}

// A private PATH and TMPDIR per test, restored afterwards.
class FakeConverters : public testing::Test {
 protected:
  void SetUp() override {
    fs::create_directory(bin());
    fs::create_directory(tmp());
    saved_path_ = saved("PATH");
    saved_tmpdir_ = saved("TMPDIR");
    ::setenv("PATH", bin().c_str(), 1);
    ::setenv("TMPDIR", tmp().c_str(), 1);
    write_file(root_ / "model.glb", kModelGlb);
    write_file(root_ / "scene.glb", kEmptySceneGlb);
  }

  void TearDown() override {
    restore("PATH", saved_path_);
    restore("TMPDIR", saved_tmpdir_);
  }

  fs::path bin() const { return root_ / "bin"; }
  fs::path tmp() const { return root_ / "tmp"; }
  fs::path output(const std::string& stem = "LED_PTH_5mm_Red") const {
    return step_output_path(stem, ::getpid(), tmp());
  }
  std::string calls() const { return read_file(root_ / "calls"); }
  std::string script_seen_by(const std::string& program) const {
    return read_file(root_ / (program + ".script"));
  }

  // An executable shell script on PATH; {LOG}, {BIN}, {ROOT} and {OUT} (the final output
  // path) are filled in, and $TARGET is where the converter was told to write: the path in
  // the last r"..." of a script, or the second argument of a program.
  void fake(const std::string& name, const std::string& body) const {
    std::string text =
        "#!/bin/sh\nulimit -c 0\n"
        "case \"$2\" in *'r\"'*) TARGET=$(printf '%s' \"$2\" | "
        "/usr/bin/sed -n 's/.*r\"\\([^\"]*\\)\".*/\\1/p' | /usr/bin/tail -n 1);; "
        "*) TARGET=$2;; esac\n" +
        body;
    text = replace_all(text, "{LOG}", (root_ / "calls").string());
    text = replace_all(text, "{BIN}", bin().string());
    text = replace_all(text, "{ROOT}", root_.string());
    text = replace_all(text, "{OUT}", output().string());
    write_file(bin() / name, text);
    fs::permissions(bin() / name, fs::perms::owner_all);
  }

  // `which` that finds the other fakes.
  void fake_which() const {
    fake("which", R"(echo "which $1" >> "{LOG}"
[ -x "{BIN}/$1" ] || exit 1
echo "{BIN}/$1"
)");
  }

  // `python3` whose importable modules are `modules` (space-separated); scripts run `body`.
  void fake_python3(const std::string& modules, const std::string& body = "exit 0") const {
    fake("python3", R"(case "$2" in "import "*)
  echo "python3 -c $2" >> "{LOG}"
  for m in )" + modules +
                        R"(; do [ "$2" = "import $m" ] && exit 0; done
  echo "ModuleNotFoundError" >&2
  exit 1;;
esac
echo "python3 $1 script" >> "{LOG}"
printf '%s' "$2" > "{ROOT}/python3.script"
)" + body + "\n");
  }

  void fake_freecadcmd(const std::string& body) const {
    fake("freecadcmd", R"(echo "freecadcmd $1 script" >> "{LOG}"
printf '%s' "$2" > "{ROOT}/freecadcmd.script"
)" + body + "\n");
  }

  // The program's own converter; it logs its two arguments.
  // The output argument is logged as the temporary folder when it names "model.glb" in a
  // private folder there.
  void fake_step2glb(const std::string& body) const {
    fake("ostrel-step2glb",
         R"(echo "ostrel-step2glb $# $1 ${2%/ostrel-molecule-converter-??????/model.glb}" >> "{LOG}"
)" + body + "\n");
  }

  Result<fs::path> convert(const fs::path& step = kLed) {
    return convert_step_to_glb(Environment::of_process(), step,
                               [this](std::string_view line) { progress_ += line; });
  }

  test::TempFolder folder_{"step-test"};
  const fs::path& root_ = folder_.path();
  std::string progress_;

 private:
  static std::optional<std::string> saved(const char* name) {
    const char* value = std::getenv(name);
    return value ? std::optional<std::string>(value) : std::nullopt;
  }
  static void restore(const char* name, const std::optional<std::string>& value) {
    if (value) {
      ::setenv(name, value->c_str(), 1);
    } else {
      ::unsetenv(name);
    }
  }

  std::optional<std::string> saved_path_, saved_tmpdir_;
};

const char* const kWritesGlb = R"(/bin/cat "{ROOT}/model.glb" > "$TARGET")";

TEST_F(FakeConverters, NothingInstalledGivesTheHintAndLeavesNothingBehind) {
  fake_which();
  EXPECT_EQ(convert(), fail(kHint));
  EXPECT_EQ(progress_, "");
  EXPECT_EQ(calls(), "which freecadcmd\nwhich python3\nwhich python3\nwhich ostrel-step2glb\n");
  EXPECT_FALSE(fs::exists(fs::symlink_status(output())));
}

TEST_F(FakeConverters, PythonWithoutEitherModuleGivesTheHint) {
  fake_which();
  fake_python3("");
  EXPECT_EQ(convert(), fail(kHint));
  EXPECT_EQ(progress_, "");
  EXPECT_EQ(calls(),
            "which freecadcmd\n"
            "which python3\npython3 -c import cadquery\n"
            "which python3\npython3 -c import build123d\n"
            "which ostrel-step2glb\n");
  EXPECT_FALSE(fs::exists(fs::symlink_status(output())));
}

TEST_F(FakeConverters, WithoutWhichNothingIsFound) {
  fake_freecadcmd(kWritesGlb);
  fake_python3("cadquery build123d", kWritesGlb);
  EXPECT_EQ(convert(), fail(kHint));
  EXPECT_EQ(progress_, "");
  EXPECT_EQ(calls(), "");
}

TEST_F(FakeConverters, LocateCommandTakesTheTrimmedUtf8OutputOfASuccessfulWhich) {
  struct Case {
    std::string printed;
    int status;
    std::optional<std::string> found;
  };
  const Case cases[] = {
      {"/opt/bin/tool\n", 0, "/opt/bin/tool"},
      {" \t/opt/my tools/tool\r\n", 0, "/opt/my tools/tool"},
      {"\xC2\xA0/opt/tool\xC2\x85", 0, "/opt/tool"},            // U+00A0, U+0085
      {"\xE3\x80\x80/opt/tool\xE2\x80\xA8\n", 0, "/opt/tool"},  // U+3000, U+2028
      {"/opt/caf\xC3\xA9\n", 0, "/opt/caf\xC3\xA9"},
      {"/opt/\xE2\x80\xA8x\n", 0, "/opt/\xE2\x80\xA8x"},
      {"/opt/bin/tool\n", 1, std::nullopt},
      {"\n \n", 0, std::nullopt},
      {"", 0, std::nullopt},
      {"/opt/\xFF\n", 0, std::nullopt},
  };
  fake("which", "/bin/cat {ROOT}/printed\nexit $(/bin/cat {ROOT}/status)\n");
  for (const Case& c : cases) {
    write_file(root_ / "printed", c.printed);
    write_file(root_ / "status", std::to_string(c.status));
    EXPECT_EQ(locate_command("tool"), c.found) << testing::PrintToString(c.printed);
  }
}

TEST_F(FakeConverters, RunnersReportAProgramThatCannotStart) {
  EXPECT_EQ(run_python_script("pass"), fail("spawn python3: No such file or directory"));
  EXPECT_EQ(run_freecad_script("pass"), fail("spawn freecadcmd: No such file or directory"));
  EXPECT_EQ(run_step2glb("in.step", "out.glb"),
            fail("spawn ostrel-step2glb: No such file or directory"));
  EXPECT_FALSE(python_module_available("os"));
}

TEST_F(FakeConverters, StepPathThatCannotBeResolvedFailsBeforeAnyProbe) {
  fake_which();
  fake_freecadcmd(kWritesGlb);
  const fs::path led_as_directory = kLed / "board.step";
  const struct {
    fs::path typed;
    std::string os_text;
  } cases[] = {
      {"/nonexistent/dir/board.step", "No such file or directory"},
      {"missing.step", "No such file or directory"},
      {led_as_directory, "Not a directory"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(convert(c.typed), fail("resolve STEP path " + c.typed.string() + ": " + c.os_text));
  }
  EXPECT_EQ(calls(), "");
  EXPECT_EQ(progress_, "");
}

// The scripts as the converter programs must receive them.
const char* const kFreecadScript = R"(
import sys
def fail(message):
    sys.stderr.write(message + "\n")
    sys.exit(1)
import FreeCAD, FreeCADGui
FreeCADGui.setupWithoutGUI()
import ImportGui, MeshPart
doc = FreeCAD.newDocument()
try:
    ImportGui.insert(r"{STEP}", doc.Name)
except Exception as e:
    fail("import STEP: %s" % e)
shapes = [o for o in doc.Objects if hasattr(o, 'Shape') and not o.Shape.isNull()]
if not shapes:
    fail("no Shape objects in imported STEP")
for o in shapes:
    MeshPart.meshFromShape(Shape=o.Shape, LinearDeflection=0.1, AngularDeflection=0.5)
try:
    ImportGui.export([o for o in doc.Objects if not o.InList], r"{OUT}")
except Exception as e:
    fail("export GLB: %s" % e)
)";

const char* const kCadqueryScript = R"(
import cadquery as cq
shape = cq.importers.importStep(r"{STEP}")
cq.exporters.export(shape, r"{OUT}", exportType="GLTF")
)";

const char* const kBuild123dScript = R"(
from build123d import import_step, export_gltf
shape = import_step(r"{STEP}")
export_gltf(shape, r"{OUT}")
)";

struct SuccessCase {
  const char* label;
  const char* freecad;   // script body, or nullptr when not installed
  const char* modules;   // importable by python3, or nullptr when there is no python3
  const char* python;    // script body
  const char* step2glb;  // program body, or nullptr when not installed
  std::vector<std::string> converters_run;
  std::string calls;
  const char* program;  // the one that wrote the GLB
  const char* script;   // what it received
};

void PrintTo(const SuccessCase& c, std::ostream* os) { *os << c.label; }

std::string step2glb_call() {
  return "ostrel-step2glb 2 " + fs::canonical(kLed).string() + " {TMP}\n";
}

class ConversionSucceeds : public FakeConverters,
                           public testing::WithParamInterface<SuccessCase> {};

TEST_P(ConversionSucceeds, ReturnsTheOutputWrittenByTheFirstWorkingConverter) {
  const SuccessCase& c = GetParam();
  fake_which();
  if (c.freecad) fake_freecadcmd(c.freecad);
  if (c.modules) fake_python3(c.modules, c.python);
  if (c.step2glb) fake_step2glb(c.step2glb);
  // Typed with a detour: the scripts get the canonical path.
  const fs::path typed = OSTREL_TESTDATA_DIR "/step/../step/LED_PTH_5mm_Red.step";

  EXPECT_EQ(convert(typed), output());
  std::string progress;
  for (const std::string& name : c.converters_run) progress += progress_line(name);
  EXPECT_EQ(progress_, progress);
  EXPECT_EQ(calls(), replace_all(replace_all(c.calls, "{STEP2GLB}", step2glb_call()), "{TMP}",
                                 tmp().string()));
  EXPECT_EQ(read_file(output()), kModelGlb);
  EXPECT_EQ(mode_of(output()), 0600u) << "written under umask 022";
  EXPECT_EQ(entries(tmp()), std::set<std::string>{output().filename()}) << "nothing else is left";
  if (c.script == nullptr) return;  // a program run with arguments, logged in calls()
  // The scripts write into a private folder of their own in TMPDIR.
  const std::string seen = script_seen_by(c.program);
  const std::string written = export_path(seen);
  const std::regex private_output(tmp().string() +
                                  "/ostrel-molecule-converter-[A-Za-z0-9]{6}/model\\.glb");
  EXPECT_TRUE(std::regex_match(written, private_output)) << written;
  const std::string script = replace_all(c.script, "{STEP}", fs::canonical(kLed).string());
  EXPECT_EQ(seen, replace_all(script, "{OUT}", written));
}

INSTANTIATE_TEST_SUITE_P(
    FakeConverters, ConversionSucceeds,
    testing::Values(SuccessCase{"freecadcmd_before_step2glb",
                                kWritesGlb,
                                nullptr,
                                "",
                                kWritesGlb,
                                {"freecadcmd"},
                                "which freecadcmd\nfreecadcmd -c script\n",
                                "freecadcmd",
                                kFreecadScript},
                    SuccessCase{"cadquery_after_freecadcmd_writes_no_mesh",
                                R"(/bin/cat "{ROOT}/scene.glb" > "$TARGET")",
                                "cadquery",
                                kWritesGlb,
                                nullptr,
                                {"freecadcmd", "python3-cadquery"},
                                "which freecadcmd\nfreecadcmd -c script\n"
                                "which python3\npython3 -c import cadquery\npython3 -c script\n",
                                "python3",
                                kCadqueryScript},
                    SuccessCase{"cadquery_after_freecadcmd_fails",
                                "exit 1",
                                "cadquery build123d",
                                kWritesGlb,
                                nullptr,
                                {"freecadcmd", "python3-cadquery"},
                                "which freecadcmd\nfreecadcmd -c script\n"
                                "which python3\npython3 -c import cadquery\npython3 -c script\n",
                                "python3",
                                kCadqueryScript},
                    SuccessCase{"build123d_alone",
                                nullptr,
                                "build123d",
                                kWritesGlb,
                                nullptr,
                                {"python3-build123d"},
                                "which freecadcmd\n"
                                "which python3\npython3 -c import cadquery\n"
                                "which python3\npython3 -c import build123d\npython3 -c script\n",
                                "python3",
                                kBuild123dScript},
                    SuccessCase{"step2glb_after_freecadcmd_fails",
                                "exit 1",
                                "",
                                "",
                                kWritesGlb,
                                {"freecadcmd", "ostrel-step2glb"},
                                "which freecadcmd\nfreecadcmd -c script\n"
                                "which python3\npython3 -c import cadquery\n"
                                "which python3\npython3 -c import build123d\n"
                                "which ostrel-step2glb\n{STEP2GLB}",
                                "ostrel-step2glb",
                                nullptr}),
    [](const testing::TestParamInfo<SuccessCase>& info) { return info.param.label; });

// A help text as long as a real option error, with a byte that is not UTF-8.
const char* const kLongHelpOnStderr =
    R"(printf '\n  unrecognised option %s\n\nAllowed options:\n' "'--bad'" >&2
i=0
while [ $i -lt 200 ]; do printf '  --opt%d  text \377\n' $i >&2; i=$((i+1)); done
printf '\n \n' >&2
exit 1)";

// What the failure shows of it: trimmed, its line breaks escaped, the stray byte replaced.
std::string long_help_shown() {
  std::string text = "unrecognised option '--bad'\\n\\nAllowed options:";
  for (int i = 0; i < 200; ++i) text += "\\n  --opt" + std::to_string(i) + "  text \xEF\xBF\xBD";
  return text;
}

struct FailureCase {
  const char* label;
  const char* freecad;  // script body, or nullptr when not installed
  const char* modules;  // importable by python3, or nullptr when there is no python3
  const char* python;   // script body
  std::string last_error;
};

void PrintTo(const FailureCase& c, std::ostream* os) { *os << c.label; }

class ConversionFails : public FakeConverters, public testing::WithParamInterface<FailureCase> {};

TEST_P(ConversionFails, ReportsTheLastConverterErrorAboveTheHint) {
  const FailureCase& c = GetParam();
  fake_which();
  if (c.freecad) fake_freecadcmd(c.freecad);
  if (c.modules) fake_python3(c.modules, c.python);
  EXPECT_EQ(convert(), fail(conversion_failed(c.last_error)));
  // Neither the output, nor what a converter left in its private folder, is left behind.
  EXPECT_TRUE(fs::is_empty(tmp()));
}

INSTANTIATE_TEST_SUITE_P(
    FakeConverters, ConversionFails,
    testing::Values(
        FailureCase{"long_stderr", kLongHelpOnStderr, nullptr, "",
                    "freecadcmd: freecadcmd exited exit status: 1: " + long_help_shown()},
        FailureCase{"killed", "kill -KILL $$", nullptr, "",
                    "freecadcmd: freecadcmd crashed (signal: 9 (SIGKILL))"},
        FailureCase{"crashed_saying_why",
                    "echo 'Segmentation fault in the mesher' >&2; kill -SEGV $$", nullptr, "",
                    "freecadcmd: freecadcmd crashed (signal: 11 (SIGSEGV)): Segmentation fault in "
                    "the mesher"},
        FailureCase{"not_a_glb", R"(echo 'this is not a GLB' > "$TARGET")", nullptr, "",
                    "freecadcmd produced no usable GLB: not a binary glTF (it does not start with "
                    "\"glTF\")"},
        FailureCase{"nothing_to_mesh", R"(/bin/cat "{ROOT}/scene.glb" > "$TARGET")", nullptr, "",
                    "freecadcmd produced no usable GLB: no mesh primitive with positions"},
        FailureCase{"truncated", R"(/usr/bin/head -c 40 "{ROOT}/model.glb" > "$TARGET")", nullptr,
                    "",
                    "freecadcmd produced no usable GLB: its header gives a length of " +
                        std::to_string(kModelGlb.size()) + " bytes, the file has 40"},
        FailureCase{"link_instead_of_a_file", R"(/bin/ln -s "{ROOT}/model.glb" "$TARGET")", nullptr,
                    "", "freecadcmd produced no usable GLB: Too many levels of symbolic links"},
        FailureCase{"python_no_mesh", nullptr, "build123d",
                    R"(/bin/cat "{ROOT}/scene.glb" > "$TARGET")",
                    "python3-build123d produced no usable GLB: no mesh primitive with positions"},
        FailureCase{"no_output", "exit 0", nullptr, "",
                    "freecadcmd finished without error but produced no GLB output"},
        FailureCase{"last_error_wins", "echo 'freecad broke' >&2; exit 1", "cadquery",
                    R"(printf 'Traceback (most recent call last):\n  File "<string>", line 2\n' >&2
printf 'ValueError: bad STEP\n\n' >&2; exit 2)",
                    "python3-cadquery: python3 exited exit status: 2: Traceback (most recent call "
                    "last):\\n  File \"<string>\", line 2\\nValueError: bad STEP"},
        FailureCase{"python_no_output", nullptr, "build123d", "exit 0",
                    "python3-build123d finished without error but produced no GLB output"}),
    [](const testing::TestParamInfo<FailureCase>& info) { return info.param.label; });

std::string refusal(const std::string& what, const fs::path& path) {
  return "refusing " + what + " " + path.string() +
         ": it holds a character (quote, backslash or control character) that cannot be passed "
         "safely to the converter script";
}

// The paths as a fake converter saw them: the STEP path and the GLB path it was handed.
std::pair<std::string, std::string> paths_seen(const fs::path& root) {
  const std::string seen = read_file(root / "seen");
  const std::size_t split = seen.find('\0');
  return {seen.substr(0, split), seen.substr(split + 1)};
}

TEST_F(FakeConverters, ScriptsAreHandedAnUnusualStepPathAsALinkInAPrivateFolder) {
  fake_which();
  // The fake records the STEP path from the script and what it reads there.
  fake_freecadcmd(
      std::string(
          R"sh(STEP=$(printf '%s' "$2" | /usr/bin/sed -n 's/.*r"\([^"]*\)".*/\1/p' | /usr/bin/head -n 1)
/usr/bin/cmp -s "$STEP" ")sh" +
          kLed.string() + R"sh(" && printf '%s' "$STEP" > "{ROOT}/seen"
)sh") +
      kWritesGlb);
  const std::string dirs[] = {"quote\"dir", "back\\slash", "trailing\\", "line\nbreak",
                              "tab\tdir",   "del\x7F",     "esc\x1B[0m"};
  for (const std::string& dir : dirs) {
    fs::create_directory(root_ / dir);
    fs::copy_file(kLed, root_ / dir / "LED_PTH_5mm_Red.step");
    EXPECT_EQ(convert(root_ / dir / "LED_PTH_5mm_Red.step"), output());
    const std::string seen = read_file(root_ / "seen");
    EXPECT_TRUE(std::regex_match(
        seen, std::regex(tmp().string() + "/ostrel-molecule-step-input-[A-Za-z0-9]{6}/input.step")))
        << seen;
    EXPECT_EQ(entries(tmp()), std::set<std::string>{output().filename()}) << "the link is gone";
    fs::remove(output());
    fs::remove(root_ / "seen");
  }
  // The output name carries the stem, quote and all; the scripts never see it.
  fs::copy_file(kLed, root_ / "pipe 1-2\" elbow.step");
  EXPECT_EQ(convert(root_ / "pipe 1-2\" elbow.step"), output("pipe 1-2\" elbow"));
  EXPECT_EQ(read_file(output("pipe 1-2\" elbow")), kModelGlb);
}

TEST_F(FakeConverters, OwnConverterTakesAnyPathWhereTheScriptsArePassedOver) {
  fake_which();
  fake_freecadcmd(kWritesGlb);
  fake_python3("cadquery", kWritesGlb);
  fake_step2glb(R"(printf '%s\0%s' "$1" "$2" > "{ROOT}/seen"; /bin/cat "{ROOT}/model.glb" > "$2")");
  // A temporary folder whose name cannot stand in a raw literal: the scripts' output would be
  // in it, so they are passed over, and our own converter converts.
  const fs::path unusual_tmp = root_ / "tmp \"1/2\" \\ x";
  fs::create_directories(unusual_tmp);
  ::setenv("TMPDIR", unusual_tmp.c_str(), 1);
  const fs::path dir = root_ / "in \"quotes\"";
  fs::create_directory(dir);
  fs::copy_file(kLed, dir / "LED_PTH_5mm_Red.step");
  const fs::path expected = step_output_path("LED_PTH_5mm_Red", ::getpid(), unusual_tmp);
  EXPECT_EQ(convert(dir / "LED_PTH_5mm_Red.step"), expected);
  EXPECT_EQ(read_file(expected), kModelGlb);
  const auto [step, out] = paths_seen(root_);
  EXPECT_EQ(step, (dir / "LED_PTH_5mm_Red.step").string()) << "handed as it is";
  EXPECT_TRUE(out.starts_with(unusual_tmp.string() + "/ostrel-molecule-converter-")) << out;
  EXPECT_EQ(progress_, progress_line("ostrel-step2glb"));
  EXPECT_EQ(calls(),
            "which freecadcmd\nwhich python3\npython3 -c import cadquery\nwhich python3\n"
            "python3 -c import build123d\nwhich ostrel-step2glb\nostrel-step2glb 2 " +
                step + " " + unusual_tmp.string() + "\n")
      << "no script ran";
  EXPECT_EQ(entries(unusual_tmp), std::set<std::string>{expected.filename()});
  // Without our own converter, the last script converter says why it was passed over.
  fs::remove(bin() / "ostrel-step2glb");
  fs::remove(expected);
  EXPECT_EQ(
      convert(dir / "LED_PTH_5mm_Red.step"),
      fail(conversion_failed("python3-cadquery: " + refusal("temporary folder", unusual_tmp))));
  EXPECT_EQ(progress_, progress_line("ostrel-step2glb")) << "nothing more was announced";
  EXPECT_TRUE(fs::is_empty(unusual_tmp));
}

TEST_F(FakeConverters, OwnConvertersOutputIsCheckedAndRemovedWhenUnusable) {
  fake_which();
  fake_step2glb(R"(/bin/cat "{ROOT}/scene.glb" > "$2")");
  EXPECT_EQ(convert(),
            fail(conversion_failed(
                "ostrel-step2glb produced no usable GLB: no mesh primitive with positions")));
  EXPECT_TRUE(fs::is_empty(tmp()));
}

TEST_F(FakeConverters, OwnConverterFailsLikeTheOthers) {
  fake_which();
  fake_step2glb(R"(echo "read $1: not a STEP file that OpenCASCADE can read" >&2; exit 1)");
  EXPECT_EQ(convert(),
            fail(conversion_failed("ostrel-step2glb: ostrel-step2glb exited exit status: 1: read " +
                                   fs::canonical(kLed).string() +
                                   ": not a STEP file that OpenCASCADE can read")));
  EXPECT_EQ(progress_, progress_line("ostrel-step2glb"));
  EXPECT_FALSE(fs::exists(fs::symlink_status(output())));
}

TEST_F(FakeConverters, OtherUnusualCharactersReachTheScriptVerbatim) {
  fake_which();
  fake_freecadcmd(kWritesGlb);
  const fs::path dir = root_ / "it's a {dir} (v2) caf\xC3\xA9 $HOME";
  fs::create_directory(dir);
  fs::copy_file(kLed, dir / "LED_PTH_5mm_Red.step");
  EXPECT_EQ(convert(dir / "LED_PTH_5mm_Red.step"), output());
  EXPECT_NE(script_seen_by("freecadcmd")
                .find("ImportGui.insert(r\"" + dir.string() + "/LED_PTH_5mm_Red.step\", doc.Name)"),
            std::string::npos);
}

TEST_F(FakeConverters, PlantedSymlinkAtTheOutputNameIsNotFollowed) {
  fake_which();
  fake_freecadcmd(kWritesGlb);
  const fs::path victim = root_ / "victim";
  write_file(victim, "precious");
  fs::create_symlink(victim, output());
  EXPECT_EQ(convert(), fail("create " + output().string() + ": File exists"));
  EXPECT_EQ(read_file(victim), "precious");
  EXPECT_TRUE(fs::is_symlink(output()));
  EXPECT_EQ(calls(), "which freecadcmd\n") << "probed, but not run";
}

TEST_F(FakeConverters, StaleFileOfOursIsReplacedByAnEmptyPrivateOne) {
  fake_which();
  // What is at the output path while the converter runs, seen from inside it.
  fake_step2glb(R"(/usr/bin/stat -c '%a %s' "{OUT}" > "{ROOT}/seen")");
  write_file(output(), kModelGlb);
  ::chmod(output().c_str(), 0644);
  // Were the stale bytes kept, they would pass for the converter's output.
  EXPECT_EQ(
      convert(),
      fail(conversion_failed("ostrel-step2glb finished without error but produced no GLB output")));
  EXPECT_EQ(read_file(root_ / "seen"), "600 0\n");
  EXPECT_FALSE(fs::exists(fs::symlink_status(output()))) << "the empty file is removed";
}

TEST_F(FakeConverters, ScriptsWriteInAPrivateFolderThatGoesWithWhatAFailureLeftThere) {
  fake_which();
  // FreeCAD's exporter puts "NAME.bin.tmp" beside the GLB, and a failure leaves both.
  fake_freecadcmd(R"(dir=$(/usr/bin/dirname "$TARGET")
/usr/bin/stat -c '%a %U' "$dir" > "{ROOT}/folder"
printf 'glT' > "$TARGET"; printf 'bin' > "${TARGET%.glb}.bin.tmp"
echo 'No space left on device' >&2; exit 1)");
  EXPECT_EQ(convert(),
            fail(conversion_failed(
                "freecadcmd: freecadcmd exited exit status: 1: No space left on device")));
  EXPECT_EQ(read_file(root_ / "folder").substr(0, 4), "700 ");
  EXPECT_TRUE(fs::is_empty(tmp()));
}

TEST_F(FakeConverters, OutputFileIsMadeOnlyWhenAConverterIsAboutToRun) {
  fake_which();
  // No temporary directory at all: without a converter, that is no reason to fail otherwise.
  ::setenv("TMPDIR", (root_ / "missing").c_str(), 1);
  EXPECT_EQ(convert(), fail(kHint));
  fake_freecadcmd(kWritesGlb);
  const fs::path missing_output =
      step_output_path("LED_PTH_5mm_Red", ::getpid(), root_ / "missing");
  EXPECT_EQ(convert(), fail("create " + missing_output.string() + ": No such file or directory"));
}

TEST_F(FakeConverters, EndlessErrorOutputIsCutToItsLastLines) {
  fake_which();
  // 200 000 numbered lines (about 1.3 MB) on standard error, then a failure.
  fake_freecadcmd(R"(/usr/bin/seq 1 200000 >&2; exit 1)");
  const Result<fs::path> result = convert();
  ASSERT_FALSE(result);
  // What the converter printed stays on the message's second line, its line breaks escaped.
  const std::string prefix =
      "STEP → GLB conversion failed.\n"
      "freecadcmd: freecadcmd exited exit status: 1: [standard error cut to its last 64 KiB] ";
  ASSERT_TRUE(result.error().starts_with(prefix)) << result.error().substr(0, 200);
  const std::string shown =
      result.error().substr(prefix.size(), result.error().find("\n\n") - prefix.size());
  const std::string kept = replace_all(shown, "\\n", "\n");
  EXPECT_LE(kept.size(), 64u * 1024);
  EXPECT_GT(kept.size(), 60u * 1024);
  EXPECT_TRUE(shown.ends_with("\\n199999\\n200000"));
  // It starts with a whole line: one number, one more than the line before it would be.
  const std::string first = shown.substr(0, shown.find("\\n"));
  const std::string second =
      shown.substr(first.size() + 2, shown.find("\\n", first.size() + 2) - first.size() - 2);
  EXPECT_EQ(std::stoi(second), std::stoi(first) + 1);
}

TEST_F(FakeConverters, WithoutTmpdirTheOutputGoesToSlashTmp) {
  fake_which();
  ::unsetenv("TMPDIR");
  const fs::path expected = step_output_path("LED_PTH_5mm_Red", ::getpid(), "/tmp");
  fake_freecadcmd(std::string(kWritesGlb) + R"(; echo "$TARGET" > "{ROOT}/target")");
  EXPECT_EQ(convert(), expected);
  EXPECT_EQ(read_file(expected), kModelGlb);
  EXPECT_TRUE(read_file(root_ / "target").starts_with("/tmp/ostrel-molecule-converter-"));
  EXPECT_FALSE(fs::exists(fs::path(read_file(root_ / "target")).parent_path()));
  fs::remove(expected);
}

}  // namespace
}  // namespace ostrel
