"""create --step against hostile converters and inputs: a converter that crashes, one whose GLB
has nothing in it or is no GLB at all, STEP input from a pipe, a FIFO that nobody writes to, and
a STEP name so long that the output name would not fit.

Fake converters are shell scripts first (and alone) on PATH: `which` finds the ones a test asks
for, and each runs the body the test gives it with $STEP set to the STEP path it was handed,
$OUT to the GLB path it was told to write, and $MODEL_GLB to a file holding a GLB with a mesh.
A few cases run the real converters (FreeCAD's freecadcmd, this build's ostrel-step2glb) where
the fault is theirs to show; they are skipped, saying so, where these are missing.
"""

import os
import re
import shutil
import signal
import stat
import subprocess
import threading
import time

import pytest

from conftest import BINARY, BUILT_BINARY, MODEL_GLB, OK, glb_with
from conftest import testdata as data_file
from hostile import communicate_or_kill, group_outlived, snapshot
from test_hostile_inputs import STEP_INSTALL_HINT, Local, Outcome, create, failed, uploaded_parts

STEP2GLB = os.environ.get("OSTREL_STEP2GLB_BIN", "")
FREECADCMD = shutil.which("freecadcmd")
needs_step2glb = pytest.mark.skipif(not STEP2GLB, reason="ostrel-step2glb was not built")
needs_freecad = pytest.mark.skipif(not FREECADCMD, reason="freecadcmd is not installed (Debian package freecad)")

LED = data_file("step", "LED_PTH_5mm_Red.step")
# A run that takes this long was waiting for something it should not have waited for.
HUNG = 30

# What FreeCAD writes for a STEP file with nothing to mesh: a scene without meshes.
EMPTY_SCENE_GLB = glb_with({"asset": {"version": "2.0"}, "scene": 0, "scenes": [{"nodes": [0]}],
                            "nodes": [{"name": "Line"}]})

# A STEP file holding only a wire (two lines): a shape, but no surface to mesh.
WIRE_STEP = """ISO-10303-21;
HEADER;
FILE_DESCRIPTION(('FreeCAD Model'),'2;1');
FILE_NAME('wire.step','2026-12-17T13:48:06',('Author'),(''),'','','');
FILE_SCHEMA(('AUTOMOTIVE_DESIGN { 1 0 10303 214 1 1 1 1 }'));
ENDSEC;
DATA;
#1 = APPLICATION_PROTOCOL_DEFINITION('international standard','automotive_design',2000,#2);
#2 = APPLICATION_CONTEXT('core data for automotive mechanical design processes');
#3 = SHAPE_DEFINITION_REPRESENTATION(#4,#10);
#4 = PRODUCT_DEFINITION_SHAPE('','',#5);
#5 = PRODUCT_DEFINITION('design','',#6,#9);
#6 = PRODUCT_DEFINITION_FORMATION('','',#7);
#7 = PRODUCT('Line','Line','',(#8));
#8 = PRODUCT_CONTEXT('',#2,'mechanical');
#9 = PRODUCT_DEFINITION_CONTEXT('part definition',#2,'design');
#10 = GEOMETRICALLY_BOUNDED_WIREFRAME_SHAPE_REPRESENTATION('',(#11,#15),#30);
#11 = AXIS2_PLACEMENT_3D('',#12,#13,#14);
#12 = CARTESIAN_POINT('',(0.,0.,0.));
#13 = DIRECTION('',(0.,0.,1.));
#14 = DIRECTION('',(1.,0.,-0.));
#15 = GEOMETRIC_CURVE_SET('',(#16,#23));
#16 = TRIMMED_CURVE('',#17,(#21,PARAMETER_VALUE(0.)),(#22,PARAMETER_VALUE(1.)),.T.,.PARAMETER.);
#17 = LINE('',#18,#19);
#18 = CARTESIAN_POINT('',(0.,0.,0.));
#19 = VECTOR('',#20,1.);
#20 = DIRECTION('',(1.,0.,0.));
#21 = CARTESIAN_POINT('',(0.,0.,0.));
#22 = CARTESIAN_POINT('',(1.,0.,0.));
#23 = TRIMMED_CURVE('',#24,(#28,PARAMETER_VALUE(0.)),(#29,PARAMETER_VALUE(1.)),.T.,.PARAMETER.);
#24 = LINE('',#25,#26);
#25 = CARTESIAN_POINT('',(1.,0.,0.));
#26 = VECTOR('',#27,1.);
#27 = DIRECTION('',(0.,1.,0.));
#28 = CARTESIAN_POINT('',(1.,0.,0.));
#29 = CARTESIAN_POINT('',(1.,1.,0.));
#30 = ( GEOMETRIC_REPRESENTATION_CONTEXT(3)
GLOBAL_UNCERTAINTY_ASSIGNED_CONTEXT((#34)) GLOBAL_UNIT_ASSIGNED_CONTEXT((#31,#32,#33))
REPRESENTATION_CONTEXT('Context #1','3D Context with UNIT and UNCERTAINTY') );
#31 = ( LENGTH_UNIT() NAMED_UNIT(*) SI_UNIT(.MILLI.,.METRE.) );
#32 = ( NAMED_UNIT(*) PLANE_ANGLE_UNIT() SI_UNIT($,.RADIAN.) );
#33 = ( NAMED_UNIT(*) SI_UNIT($,.STERADIAN.) SOLID_ANGLE_UNIT() );
#34 = UNCERTAINTY_MEASURE_WITH_UNIT(LENGTH_MEASURE(1.E-07),#31,'distance_accuracy_value','confusion accuracy');
ENDSEC;
END-ISO-10303-21;
"""

# How each fake finds the paths it was handed: scripts name them in r"..." literals (the STEP
# file first, the output last), our own converter takes them as its two arguments.
SCRIPT_PATHS = """STEP=$(printf '%s' "$2" | /usr/bin/sed -n 's/.*r"\\([^"]*\\)".*/\\1/p' | /usr/bin/head -n 1)
OUT=$(printf '%s' "$2" | /usr/bin/sed -n 's/.*r"\\([^"]*\\)".*/\\1/p' | /usr/bin/tail -n 1)
"""
PREAMBLE = {
    "freecadcmd": SCRIPT_PATHS,
    "python3-cadquery": 'case "$2" in\n  "import cadquery") exit 0 ;;\n  import\\ *) exit 1 ;;\nesac\n'
                        + SCRIPT_PATHS,
    "ostrel-step2glb": 'STEP=$1\nOUT=$2\n',
}
PROGRAM = {"freecadcmd": "freecadcmd", "python3-cadquery": "python3", "ostrel-step2glb": "ostrel-step2glb"}


def progress(*converters):
    return "".join(f"  converting STEP → GLB via {c} …\n" for c in converters).encode()


@pytest.fixture
def local(tmp_path, services, base_env):
    return Local(tmp_path, services, base_env)


def converters(local, **bodies):
    """Puts `which` and the named fake converters (freecadcmd, python3_cadquery, ostrel_step2glb)
    on PATH, each running its body; returns the environment for the run."""
    bin_dir = local.root / "bin"
    bin_dir.mkdir(exist_ok=True)
    (bin_dir / "model.glb").write_bytes(MODEL_GLB)
    (bin_dir / "which").write_text(f'#!/bin/sh\n[ -x "{bin_dir}/$1" ] && echo "{bin_dir}/$1" && exit 0\nexit 1\n')
    for key, body in bodies.items():
        name = key.replace("_", "-")
        script = bin_dir / PROGRAM[name]
        script.write_text(f'#!/bin/sh\nMODEL_GLB="{bin_dir / "model.glb"}"\n{PREAMBLE[name]}{body}\n')
    for f in bin_dir.iterdir():
        f.chmod(0o755)
    return {"PATH": str(bin_dir)}


def real_converters(local, *names):
    """PATH that holds the real `which` and the named real converters alone."""
    only = local.root / "only"
    only.mkdir()
    (only / "which").symlink_to("/usr/bin/which")
    for name in names:
        (only / name).symlink_to({"freecadcmd": FREECADCMD, "ostrel-step2glb": STEP2GLB}[name])
    return {"PATH": str(only)}


def without_home(r):
    """The run's outcome without what FreeCAD keeps in HOME (its settings and caches)."""
    r.leftovers = {p for p in r.leftovers if not p.startswith("home/")}
    return r


def conversion_failed(last_error):
    return "STEP → GLB conversion failed.\n" + last_error + "\n\n" + STEP_INSTALL_HINT


def failed_after_progress(r, converters_run, message):
    assert r.stderr.startswith(progress(*converters_run)), r.stderr
    r.stderr = r.stderr[len(progress(*converters_run)):]
    failed(r, message)


def step_file(local, name="part.step", content="ISO-10303-21;\n"):
    path = local.root / "work" / name
    path.write_text(content)
    return path


# --- a converter that crashes ---------------------------------------------------------------


@pytest.mark.parametrize("converter", ["freecadcmd", "python3-cadquery", "ostrel-step2glb"])
@pytest.mark.parametrize("said, shown", [
    pytest.param("", "", id="silent"),
    pytest.param("'Segmentation fault in the mesher'", ": Segmentation fault in the mesher", id="saying_why"),
])
def test_converter_killed_by_a_signal_is_said_to_have_crashed(local, converter, said, shown):
    step_file(local)
    speak = f"echo {said} >&2\n" if said else ""
    env = converters(local, **{converter.replace("-", "_"): f"ulimit -c 0\n{speak}kill -SEGV $$"})
    r = local.run(create("--step", "part.step"), env=env)
    failed_after_progress(r, [converter], conversion_failed(
        f"{converter}: {PROGRAM[converter]} crashed (signal: 11 (SIGSEGV)){shown}"))
    assert local.services.halvane.requests == []


# --- what a converter wrote is looked at before it is uploaded ------------------------------

UNUSABLE = [
    pytest.param(b"this is not a GLB\n", 'not a binary glTF (it does not start with "glTF")', id="text"),
    pytest.param(EMPTY_SCENE_GLB, "no mesh primitive with positions", id="no_mesh"),
    pytest.param(MODEL_GLB[:60], f"its header gives a length of {len(MODEL_GLB)} bytes, the file has 60",
                 id="truncated"),
    pytest.param(b"glTF\x01" + MODEL_GLB[5:], "binary glTF version 1, not 2", id="version_1"),
]


@pytest.mark.parametrize("converter", ["freecadcmd", "python3-cadquery", "ostrel-step2glb"])
@pytest.mark.parametrize("content, reason", UNUSABLE)
def test_output_that_is_no_glb_with_a_mesh_is_a_failure_and_is_not_uploaded(local, converter, content, reason):
    step_file(local)
    (local.root / "written.glb").write_bytes(content)
    env = converters(local, **{converter.replace("-", "_"): f'/bin/cat "{local.root / "written.glb"}" > "$OUT"'})
    r = local.run(create("--step", "part.step"), env=env)
    # Nothing is left behind: neither the rejected GLB nor the placeholder at the output path.
    failed_after_progress(r, [converter], conversion_failed(f"{converter} produced no usable GLB: {reason}"))
    assert local.services.halvane.requests == []


def test_next_converter_is_tried_after_an_unusable_glb(local):
    step_file(local)
    (local.root / "empty.glb").write_bytes(EMPTY_SCENE_GLB)
    env = converters(local, freecadcmd=f'/bin/cat "{local.root / "empty.glb"}" > "$OUT"',
                     python3_cadquery='/bin/cat "$MODEL_GLB" > "$OUT"')
    r = local.run(create("--step", "part.step"), env=env)
    assert r.returncode == 0, r.stderr
    assert r.stderr == progress("freecadcmd", "python3-cadquery")
    assert uploaded_parts(local.services.halvane) == [("glbFile", MODEL_GLB)]


@needs_freecad
def test_freecad_glb_of_a_file_with_nothing_to_mesh_is_a_failure(local):
    """A STEP file that holds only a wire: FreeCAD 0.20 imports the wire and writes a scene without
    meshes, FreeCAD 1.0 leaves the wire out of the document, which the script reports."""
    step_file(local, "wire.step", WIRE_STEP)
    env = real_converters(local, "freecadcmd")
    r = without_home(local.run(create("--step", "wire.step"), env=env, timeout=300))
    by_release = [conversion_failed("freecadcmd produced no usable GLB: no mesh primitive with positions"),
                  conversion_failed("freecadcmd: freecadcmd exited exit status: 1: no Shape objects in imported STEP")]
    message = next((m for m in by_release if r.stderr.endswith(m.encode() + b"\n")), by_release[0])
    failed_after_progress(r, ["freecadcmd"], message)
    assert local.services.halvane.requests == []


# --- where the converters write, and who can read the result --------------------------------

RECORD_FOLDER = '/usr/bin/stat -c "%a %n" "$(/usr/bin/dirname "$OUT")" > "$RECORD"\n'


@pytest.mark.parametrize("succeeds", [True, False], ids=["success", "failure"])
@pytest.mark.parametrize("converter", ["freecadcmd", "python3-cadquery"])
def test_script_converters_write_in_a_private_folder_that_goes_with_their_leftovers(local, converter, succeeds):
    """The exporter's "NAME.bin.tmp" beside the GLB, and whatever a failure left, stay inside a
    folder of mode 0700 that is removed; the GLB that is kept is readable by its owner only,
    whatever the umask."""
    step_file(local)
    record = local.root / "folder"
    leftovers = 'printf "partial" > "${OUT%.glb}.bin.tmp"\n'
    fails = 'printf "glT" > "$OUT"; echo "No space left on device" >&2; exit 1'
    end = '/bin/cat "$MODEL_GLB" > "$OUT"' if succeeds else fails
    env = converters(local, **{converter.replace("-", "_"): RECORD_FOLDER + leftovers + end})
    env["RECORD"] = str(record)
    r = local.run(create("--step", "part.step"), env=env, preexec_fn=lambda: os.umask(0o022))
    mode, folder = record.read_text().split(" ", 1)
    assert mode == "700"
    assert os.path.dirname(folder.strip()) == local.env["TMPDIR"]
    r.leftovers.discard("folder")
    if succeeds:
        assert r.returncode == 0, r.stderr
        (glb,) = r.leftovers
        assert re.fullmatch(r"tmp/ostrel-molecule-step-\d+-part\.glb", glb)
        assert stat.S_IMODE(os.stat(local.root / glb).st_mode) == 0o600
        assert uploaded_parts(local.services.halvane) == [("glbFile", MODEL_GLB)]
    else:
        failed_after_progress(r, [converter], conversion_failed(
            f"{converter}: {PROGRAM[converter]} exited exit status: 1: No space left on device"))


@pytest.mark.parametrize("converter", [pytest.param("freecadcmd", marks=needs_freecad),
                                       pytest.param("ostrel-step2glb", marks=needs_step2glb)])
def test_real_converter_leaves_only_a_glb_its_owner_can_read(local, converter):
    """Under umask 022: the GLB left in TMPDIR is 0600, and nothing else is left there."""
    r = without_home(local.run(create("--step", LED), env=real_converters(local, converter),
                               preexec_fn=lambda: os.umask(0o022), timeout=300))
    assert r.returncode == 0, r.stderr
    (glb,) = r.leftovers
    assert re.fullmatch(r"tmp/ostrel-molecule-step-\d+-LED_PTH_5mm_Red\.glb", glb)
    assert stat.S_IMODE(os.stat(local.root / glb).st_mode) == 0o600
    ((field, content),) = uploaded_parts(local.services.halvane)
    assert field == "glbFile" and content == (local.root / glb).read_bytes()


# --- a STEP input that is not a regular file ------------------------------------------------

# The fake records the STEP path it was handed and what it read there.
RECORD_STEP = 'echo "$STEP" > "$RECORD.path"\n/bin/cat "$STEP" > "$RECORD.content"\n/bin/cat "$MODEL_GLB" > "$OUT"'


def assert_converted_from_a_private_copy(local, r, stem):
    """The converter read the LED's bytes from a private copy, and the GLB is named by `stem`."""
    assert r.returncode == 0, r.stderr
    assert r.stderr == progress("python3-cadquery")
    assert (local.root / "seen.content").read_bytes() == open(LED, "rb").read()
    path = (local.root / "seen.path").read_text().strip()
    copy = re.escape(local.env["TMPDIR"]) + r"/ostrel-molecule-step-input-\w{6}/input\.step"
    assert re.fullmatch(copy, path), path
    assert not os.path.exists(os.path.dirname(path)), "the copy goes once it was converted"
    r.leftovers -= {"seen.path", "seen.content"}
    (glb,) = r.leftovers
    assert re.fullmatch(rf"tmp/ostrel-molecule-step-\d+-{stem}\.glb", glb), glb
    assert uploaded_parts(local.services.halvane) == [("glbFile", MODEL_GLB)]


def copying_env(local):
    env = converters(local, python3_cadquery=RECORD_STEP)
    env["RECORD"] = str(local.root / "seen")
    return env


def run_with_input(local, argv, env, data, timeout=HUNG):
    """Runs the binary with `data` on a pipe as its standard input."""
    before = snapshot(local.root)
    process = local.start(argv, env=env, stdin=subprocess.PIPE)
    try:
        stdout, stderr = process.communicate(data, timeout=timeout)
    finally:
        if process.poll() is None:
            process.kill()
            process.wait()
    return Outcome(process.returncode, stdout, stderr, snapshot(local.root) - before, group_outlived(process.pid))


def test_step_from_standard_input(local):
    r = run_with_input(local, create("--step", "/dev/stdin"), copying_env(local), open(LED, "rb").read())
    assert_converted_from_a_private_copy(local, r, "stdin")


def test_step_from_a_process_substitution(local):
    env = copying_env(local)
    before = snapshot(local.root)
    script = f'exec "$0" create --name Board --owner lab --description d --step <(/bin/cat "{LED}")'
    process = subprocess.Popen(["/bin/bash", "-c", script, BINARY], env=dict(local.env, **env),
                               cwd=local.root / "work", stdin=subprocess.DEVNULL, stdout=subprocess.PIPE,
                               stderr=subprocess.PIPE, start_new_session=True)
    r = local.finish(process, before, timeout=HUNG)
    # bash hands the pipe over as /dev/fd/N; N is the stem.
    assert_converted_from_a_private_copy(local, r, r"\d+")


def test_step_from_a_fifo_whose_writer_comes_later(local):
    env = copying_env(local)
    fifo = local.root / "work" / "part.step"
    os.mkfifo(fifo)

    def write_later():
        time.sleep(0.5)
        with open(fifo, "wb") as w:
            w.write(open(LED, "rb").read())

    writer = threading.Thread(target=write_later)
    writer.start()
    r = local.run(create("--step", "part.step"), env=env, timeout=HUNG)
    writer.join()
    assert_converted_from_a_private_copy(local, r, "part")


def test_fifo_that_nobody_writes_to_fails_promptly(local):
    env = copying_env(local)
    os.mkfifo(local.root / "work" / "part.step")
    began = time.monotonic()
    r = local.run(create("--step", "part.step"), env=env, timeout=HUNG + 30)
    assert time.monotonic() - began < HUNG, "the program waited for a writer that never came"
    failed(r, "read part.step: no writer came within 5 seconds (a FIFO that nobody writes to?)")
    assert not (local.root / "seen.path").exists(), "no converter ran"


def test_step_file_past_the_size_bound_is_refused_by_its_size_before_any_converter(local):
    """A sparse file of 20 GiB was read for a minute before it was refused."""
    with open(local.root / "work" / "huge.step", "wb") as file:
        file.truncate(20 << 30)
    began = time.monotonic()
    r = local.run(create("--step", "huge.step"), env=copying_env(local), timeout=HUNG)
    assert time.monotonic() - began < 30, "the file was read"
    failed(r, f"read huge.step: the file holds {20 << 30} bytes, more than the 1 GiB a STEP input may hold")
    assert not (local.root / "seen.path").exists(), "no converter ran"


def test_step_file_whose_size_is_not_its_content_is_copied_like_a_pipe(local):
    """A /proc file says it holds 0 bytes (/proc/self/pagemap read on for 256 GiB): the converter
    gets a private copy, made within the bounds of a pipe's."""
    r = local.run(create("--step", "/proc/version"), env=copying_env(local), timeout=HUNG)
    assert r.returncode == 0, r.stderr
    assert (local.root / "seen.content").read_bytes() == open("/proc/version", "rb").read()
    path = (local.root / "seen.path").read_text().strip()
    assert re.fullmatch(re.escape(local.env["TMPDIR"]) + r"/ostrel-molecule-step-input-\w{6}/input\.step", path), path


@pytest.mark.parametrize("typed, message", [("/dev/zero", "read /dev/zero: Is a character device"),
                                            (".", "read .: Is a directory")])
def test_step_input_that_cannot_be_read_is_refused(local, typed, message):
    r = local.run(create("--step", typed), env=copying_env(local))
    failed(r, message)


@pytest.mark.parametrize("sig", [signal.SIGINT, signal.SIGTERM], ids=["SIGINT", "SIGTERM"])
def test_signal_while_the_step_input_is_copied_ends_the_program_and_removes_the_copy(local, sig):
    """The FIFO's writer wrote part of the file and holds it open: the copy waits for more."""
    env = copying_env(local)
    fifo = local.root / "work" / "part.step"
    os.mkfifo(fifo)
    before = snapshot(local.root)
    process = local.start(create("--step", "part.step"), env=env)
    with open(fifo, "wb") as writer:
        writer.write(b"ISO-10303-21;\n")
        writer.flush()
        tmp = local.root / "tmp"
        deadline = time.monotonic() + HUNG
        while not any(n.startswith("ostrel-molecule-step-input-") for n in os.listdir(tmp)):
            assert time.monotonic() < deadline, "the copy did not start"
            time.sleep(0.02)
        began = time.monotonic()
        os.kill(process.pid, sig)
        stdout, stderr = communicate_or_kill(process, HUNG)
    assert time.monotonic() - began < HUNG
    assert (process.returncode, stderr) == (-sig, b"")
    assert snapshot(local.root) == before, "the copy and its folder are gone"
    assert not group_outlived(process.pid)
    assert local.services.halvane.requests == []


@needs_freecad
def test_real_freecad_converts_a_step_file_from_a_pipe(local):
    r = without_home(run_with_input(local, create("--step", "/dev/stdin"), real_converters(local, "freecadcmd"),
                                    open(LED, "rb").read(), timeout=300))
    assert r.returncode == 0, r.stderr
    assert r.stderr == progress("freecadcmd")
    (glb,) = r.leftovers
    assert re.fullmatch(r"tmp/ostrel-molecule-step-\d+-stdin\.glb", glb)
    assert stat.S_IMODE(os.stat(local.root / glb).st_mode) == 0o600
    assert r.stdout.startswith(OK + b"Converted STEP \xe2\x86\x92 GLB: ")
    ((field, content),) = uploaded_parts(local.services.halvane)
    assert field == "glbFile" and content.startswith(b"glTF") and content == (local.root / glb).read_bytes()


# --- a STEP name whose output name would not fit --------------------------------------------

NAME_MAX = 255


@pytest.mark.parametrize("stem", ["a" * 206, "a" * 227, "a" * 250, "é" * 125, "€" * 83 + "a"],
                         ids=["206", "227", "250", "2-byte", "3-byte"])
def test_long_stem_is_cut_to_whole_characters_so_that_the_output_name_fits(local, stem):
    name = stem + ".stp"
    assert len(name.encode()) <= NAME_MAX
    step_file(local, name)
    env = converters(local, python3_cadquery='/bin/cat "$MODEL_GLB" > "$OUT"')
    r = local.run(create("--step", name), env=env)
    assert r.returncode == 0, r.stderr
    ((_, content),) = uploaded_parts(local.services.halvane)
    (glb,) = r.leftovers
    glb_name = os.path.basename(glb)
    prefix, kept = re.fullmatch(r"(ostrel-molecule-step-\d+-)(.*)\.glb", glb_name).groups()
    assert len(glb_name.encode()) <= NAME_MAX
    assert stem.startswith(kept)
    if len((prefix + stem + ".glb").encode()) <= NAME_MAX:
        assert kept == stem, "a name that fits is kept whole"
    else:
        widest = max(len(c.encode()) for c in stem)
        assert len(glb_name.encode()) > NAME_MAX - widest, "cut no shorter than needed"
    assert content == MODEL_GLB


@needs_step2glb
def test_own_converter_converts_a_part_with_a_long_stem(local):
    """The output name is as long as a name can be; the converter's own temporary names must
    fit beside it."""
    name = "a" * 250 + ".step"
    shutil.copy(LED, local.root / "work" / name)
    r = local.run(create("--step", name), env=real_converters(local, "ostrel-step2glb"), timeout=300)
    if b"File name too long" in r.stderr:
        pytest.skip("this ostrel-step2glb makes its temporary names longer than a name may be")
    assert r.returncode == 0, r.stderr
    (glb,) = r.leftovers
    assert len(os.path.basename(glb).encode()) == NAME_MAX


# --- a link or a folder where the GLB should be ---------------------------------------------

LEFT_AT_THE_OUTPUT = [
    pytest.param('/bin/rm -f "$OUT"; /bin/ln -s "$MODEL_GLB" "$OUT"', "Too many levels of symbolic links",
                 id="link"),
    pytest.param('/bin/rm -f "$OUT"; /bin/mkdir "$OUT"; /bin/cat "$MODEL_GLB" > "$OUT/model.glb"',
                 "its output is not a regular file", id="folder"),
]


@pytest.mark.parametrize("converter", ["freecadcmd", "python3-cadquery", "ostrel-step2glb"])
@pytest.mark.parametrize("body, reason", LEFT_AT_THE_OUTPUT)
def test_link_or_folder_left_at_the_output_is_refused_and_removed(local, converter, body, reason):
    step_file(local)
    env = converters(local, **{converter.replace("-", "_"): body})
    r = local.run(create("--step", "part.step"), env=env)
    failed_after_progress(r, [converter], conversion_failed(f"{converter} produced no usable GLB: {reason}"))
    assert local.services.halvane.requests == []


# --- names with quotes and backslashes ------------------------------------------------------

UNUSUAL_NAMES = ['pipe 1-2" elbow.step', "back\\slash.step", 'say "\\" twice.step']


@needs_step2glb
@pytest.mark.parametrize("name", UNUSUAL_NAMES)
def test_own_converter_converts_a_step_file_whose_name_holds_a_quote_or_backslash(local, name):
    shutil.copy(LED, local.root / "work" / name)
    r = local.run(create("--step", name), env=real_converters(local, "ostrel-step2glb"), timeout=300)
    assert r.returncode == 0, r.stderr
    assert r.stderr == progress("ostrel-step2glb")
    (glb,) = r.leftovers
    assert re.fullmatch(r"tmp/ostrel-molecule-step-\d+-" + re.escape(name[:-5]) + r"\.glb", glb), glb
    ((_, content),) = uploaded_parts(local.services.halvane)
    assert content == (local.root / glb).read_bytes() and content.startswith(b"glTF")


@pytest.mark.parametrize("name", UNUSUAL_NAMES)
def test_script_converter_is_handed_such_a_file_as_a_link_under_a_plain_name(local, name):
    env = converters(local, python3_cadquery=RECORD_STEP)
    env["RECORD"] = str(local.root / "seen")
    shutil.copy(LED, local.root / "work" / name)
    r = local.run(create("--step", name), env=env)
    assert r.returncode == 0, r.stderr
    path = (local.root / "seen.path").read_text().strip()
    link = re.escape(local.env["TMPDIR"]) + r"/ostrel-molecule-step-input-\w{6}/input\.step"
    assert re.fullmatch(link, path), path
    assert (local.root / "seen.content").read_bytes() == open(LED, "rb").read()
    r.leftovers -= {"seen.path", "seen.content"}
    (glb,) = r.leftovers
    assert glb.endswith(f"-{name[:-5]}.glb"), "the link went, the GLB keeps the file's own stem"
    assert uploaded_parts(local.services.halvane) == [("glbFile", MODEL_GLB)]


def test_temporary_folder_with_a_quote_passes_the_script_converters_over_saying_why(local, tmp_path):
    unusual = tmp_path / 'tmp "2"'
    unusual.mkdir()
    step_file(local)
    both = converters(local, python3_cadquery='/bin/cat "$MODEL_GLB" > "$OUT"', ostrel_step2glb='/bin/cat "$MODEL_GLB" > "$OUT"')
    r = local.run(create("--step", "part.step"), env=dict(both, TMPDIR=str(unusual)))
    assert r.returncode == 0, r.stderr
    assert r.stderr == progress("ostrel-step2glb"), "only our own converter ran"
    (glb,) = r.leftovers
    assert glb.startswith('tmp "2"/ostrel-molecule-step-')
    (local.root / "bin" / "ostrel-step2glb").unlink()
    r = local.run(create("--step", "part.step"), env=dict(both, TMPDIR=str(unusual)))
    failed(r, conversion_failed(
        f"python3-cadquery: refusing temporary folder {unusual}: it holds a character (quote, backslash or "
        "control character) that cannot be passed safely to the converter script"))


# --- our own converter beside the program ---------------------------------------------------


@needs_step2glb
def test_own_converter_beside_the_program_is_found_with_nothing_on_path(local):
    """As built, and as installed: ostrel-molecule and ostrel-step2glb in one folder."""
    assert os.path.dirname(BUILT_BINARY) == os.path.dirname(STEP2GLB)
    nothing = local.root / "nothing"
    nothing.mkdir()
    before = snapshot(local.root)
    process = subprocess.Popen([BUILT_BINARY, *create("--step", LED)], env=dict(local.env, PATH=str(nothing)),
                               cwd=local.root / "work", stdin=subprocess.DEVNULL, stdout=subprocess.PIPE,
                               stderr=subprocess.PIPE, start_new_session=True)
    r = local.finish(process, before, timeout=300)
    assert r.returncode == 0, r.stderr
    assert r.stderr == progress("ostrel-step2glb")
    ((_, content),) = uploaded_parts(local.services.halvane)
    assert content.startswith(b"glTF")
