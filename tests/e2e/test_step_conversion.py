"""create --step with the real converters on the real STEP files of the test data: FreeCAD's
freecadcmd alone on PATH, and the program's own ostrel-step2glb alone on PATH. The uploaded GLB
must pass the Khronos glTF validator without errors, hold meshes, and be as large as the part
is, in metres. Broken inputs fail with one clear ERROR line, and FreeCAD comes first when both
converters are there.

The helper is the one this build made (OSTREL_STEP2GLB_BIN); FreeCAD is Debian's, which
`scripts/install-deps test` installs; the tests that need it are skipped, saying so, where it
is missing.
"""

import os
import re
import shutil
import subprocess

import pytest

from conftest import ERROR, OK, json_response
from conftest import testdata as data_file
from gltf import json_chunk, scene_size, validate, validator_missing
from hostile import SANITIZED, address_space_limit, needs_own_memory
from test_create import parts_of

STEP2GLB = os.environ.get("OSTREL_STEP2GLB_BIN", "")
FREECADCMD = shutil.which("freecadcmd")

needs_step2glb = pytest.mark.skipif(not STEP2GLB, reason="ostrel-step2glb was not built (no OpenCASCADE "
                                    "development files; scripts/install-deps test installs them)")
needs_freecad = pytest.mark.skipif(not FREECADCMD, reason="freecadcmd is not installed (Debian package freecad; "
                                   "scripts/install-deps test installs it)")
STEP2GLB_PARAM = pytest.param("ostrel-step2glb", marks=needs_step2glb)
FREECAD_PARAM = pytest.param("freecadcmd", marks=needs_freecad)
CONVERTERS = [STEP2GLB_PARAM, FREECAD_PARAM]

# Each test file's bounding box in metres (width, height, depth; glTF's Y is up), as measured on
# the model: the 5 mm LED on its legs, the 0603 resistor, the SOT-490 package.
SIZES = {
    "LED_PTH_5mm_Red.step": (0.00538, 0.0106, 0.00579),
    "R_0603_1608Metric.step": (0.0016, 0.00045, 0.0008),
    "SOT-490.step": (0.0017, 0.0008, 0.0017),
}


@pytest.fixture
def halvane(services):
    services.halvane.reply("POST", "/api/molecules/create", json_response({"version": "v1"}))
    services.halvane.reply("POST", "/api/molecules/queue-optimization", json_response({"result": {"jobId": "j1"}}))
    return services.halvane


@pytest.fixture
def path_with(tmp_path):
    """PATH that holds `which` and only the named converters."""

    def make(*converters):
        bin_dir = tmp_path / "only"
        bin_dir.mkdir(exist_ok=True)
        (bin_dir / "which").symlink_to("/usr/bin/which")
        programs = {"ostrel-step2glb": STEP2GLB, "freecadcmd": FREECADCMD}
        for name in converters:
            (bin_dir / name).symlink_to(programs[name])
        return {"PATH": str(bin_dir)}

    return make


def create_step(run, step, env, **kwargs):
    return run("create", "--name", "Part", "--owner", "lab", "--description", "d", "--step", step,
               env=env, timeout=300, **kwargs)


def progress(converter):
    return f"  converting STEP → GLB via {converter} …\n".encode()


@pytest.fixture(scope="module", autouse=True)
def _validator_is_installed():
    missing = validator_missing()
    assert missing is None, missing


@pytest.mark.parametrize("converter", CONVERTERS)
@pytest.mark.parametrize("name", sorted(SIZES))
def test_real_step_file_is_uploaded_as_a_valid_glb_of_its_size(run, halvane, path_with, tmp_path, converter, name):
    r = create_step(run, data_file("step", name), path_with(converter))
    assert r.returncode == 0, r.stderr
    assert r.stderr == progress(converter), "the converter's own output stays off the terminal"
    assert r.stdout.startswith(OK + "Converted STEP → GLB: ".encode())
    (glb,) = [p for p in parts_of(halvane.requests[0]) if p[0] == "glbFile"]
    path = tmp_path / "uploaded.glb"
    path.write_bytes(glb[3])

    report = validate(path)
    assert report["issues"]["numErrors"] == 0, report["issues"]["messages"]
    assert report["info"]["totalTriangleCount"] > 0 and report["info"]["drawCallCount"] > 0
    gltf = json_chunk(glb[3])
    assert len(gltf["nodes"]) > 0 and len(gltf["meshes"]) > 0
    assert scene_size(gltf) == pytest.approx(SIZES[name], rel=0.05, abs=2e-5)
    assert halvane.requests[1].json()["filename"] == glb[1]


@needs_step2glb
def test_own_converter_keeps_the_assembly_and_its_colours(run, halvane, path_with):
    """The LED is an assembly of three solids (body and two legs) in two colours."""
    r = create_step(run, data_file("step", "LED_PTH_5mm_Red.step"), path_with("ostrel-step2glb"))
    assert r.returncode == 0, r.stderr
    (glb,) = [p for p in parts_of(halvane.requests[0]) if p[0] == "glbFile"]
    gltf = json_chunk(glb[3])
    assert len(gltf["meshes"]) == 3
    assert len(gltf["materials"]) >= 2


@needs_freecad
@needs_step2glb
def test_freecad_comes_first_when_both_are_there(run, halvane, path_with):
    r = create_step(run, data_file("step", "SOT-490.step"), path_with("freecadcmd", "ostrel-step2glb"))
    assert r.returncode == 0, r.stderr
    assert r.stderr == progress("freecadcmd")


def failed_conversion(r, converter, reason):
    """One ERROR block that names the converter and its reason above the install hint."""
    assert r.returncode == 1
    assert r.stderr.count(ERROR) == 1
    assert r.stderr.startswith(progress(converter) + ERROR + b"STEP \xe2\x86\x92 GLB conversion failed.\n")
    first = r.stderr.split(b"\n")[2].decode()
    assert first.startswith(f"{converter}: {converter} exited exit status: 1: "), r.stderr
    # FreeCAD 1.0 writes "Cannot read STEP file", FreeCAD 0.20 "cannot read STEP file".
    assert reason.casefold() in r.stderr.decode().split("\n\n")[0].casefold(), r.stderr
    assert r.stderr.endswith(b"skipped automatically.\n")


# What each converter says of a file that is not STEP and of an empty one.
BROKEN = {
    ("ostrel-step2glb", "garbage"): "not a STEP file that OpenCASCADE can read",
    ("ostrel-step2glb", "empty"): "the file is empty",
    ("freecadcmd", "garbage"): "import STEP: cannot read STEP file",
    ("freecadcmd", "empty"): "import STEP: cannot read STEP file",
}


@pytest.mark.parametrize("converter", CONVERTERS)
@pytest.mark.parametrize("content", ["garbage", "empty"])
def test_broken_step_file_fails_with_the_converters_reason(run, services, path_with, tmp_path, converter, content):
    step = tmp_path / "broken.step"
    step.write_bytes(b"this is not ISO 10303-21\n" if content == "garbage" else b"")
    r = create_step(run, str(step), path_with(converter))
    failed_conversion(r, converter, BROKEN[(converter, content)])
    assert services.halvane.requests == []
    assert list((tmp_path / "tmp").iterdir()) == [], "nothing is left in the temporary folder"


@pytest.mark.parametrize("converter", CONVERTERS)
def test_unwritable_temporary_folder_fails_before_the_converter_runs(run, services, path_with, converter):
    """/sys refuses new files to everyone, root included."""
    r = create_step(run, data_file("step", "SOT-490.step"), dict(path_with(converter), TMPDIR="/sys"))
    assert r.returncode == 1
    assert re.fullmatch(re.escape(ERROR) + rb"create /sys/ostrel-molecule-step-\d+-SOT-490\.glb: Permission denied\n",
                        r.stderr), r.stderr
    assert services.halvane.requests == []


# --- ostrel-step2glb on its own ---------------------------------------------------------------


def points_only_step(path, count):
    """A valid STEP file of `count` points and no shape: tens of MB that take the reader several
    times their size in memory."""
    with open(path, "w") as f:
        f.write("ISO-10303-21;\nHEADER;\nFILE_DESCRIPTION(('points'),'2;1');\n"
                "FILE_NAME('points.step','2026-01-01T00:00:00',(''),(''),'','','');\n"
                "FILE_SCHEMA(('AUTOMOTIVE_DESIGN { 1 0 10303 214 1 1 1 1 }'));\nENDSEC;\nDATA;\n")
        f.writelines(f"#{i}=CARTESIAN_POINT('',({i}.5,{i % 1000}.25,{i % 77}.125));\n" for i in range(1, count + 1))
        f.write("ENDSEC;\nEND-ISO-10303-21;\n")


@needs_step2glb
@pytest.mark.skipif(SANITIZED, reason="the sanitizers cannot run under an address-space limit")
@needs_own_memory
@pytest.mark.parametrize("mib", [200, 300])
def test_own_converter_out_of_memory_is_one_line_and_status_1(tmp_path, mib):
    """Wherever the memory runs out (in OpenCASCADE's reader, in a thread it starts), the helper
    ends with status 1 and one line, and leaves its output as it found it."""
    step, out = tmp_path / "points.step", tmp_path / "out" / "points.glb"
    points_only_step(step, 600000)
    out.parent.mkdir()
    out.write_bytes(b"")
    r = subprocess.run([STEP2GLB, str(step), str(out)], capture_output=True, timeout=600,
                       preexec_fn=address_space_limit(mib * 1024 * 1024))
    assert (r.returncode, r.stdout) == (1, b"")
    assert r.stderr.endswith(b"\n") and r.stderr.count(b"\n") == 1 and len(r.stderr) > 1, r.stderr
    assert list(out.parent.iterdir()) == [out] and out.read_bytes() == b""


@needs_step2glb
@pytest.mark.parametrize("argv", [[], ["a.step"], ["a.step", "b.glb", "c"], ["", "b.glb"]])
def test_own_converter_wants_two_arguments(argv):
    r = subprocess.run([STEP2GLB, *argv], capture_output=True)
    assert (r.returncode, r.stdout, r.stderr) == (2, b"", b"usage: ostrel-step2glb IN.step OUT.glb\n")
