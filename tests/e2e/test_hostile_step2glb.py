"""ostrel-step2glb on its own, as a user runs it by hand, against hostile paths and models: output
paths that are not regular files, inputs that would block, entity numbers past OpenCASCADE's
index, assemblies nested or multiplied past the bounds, running out of memory in every step, a
model too large for a fixed mesh tolerance. Each ends with status 1 and one line, never a signal
or a hang, and leaves nothing behind; --help and --version answer.

The STEP files are written here as text (StepText), small where the fault allows.
"""

import math
import os
import re
import resource
import signal
import socket
import stat
import subprocess
import time

import pytest

from conftest import BINARY, BUILD_DIR
from conftest import testdata as data_file
from gltf import json_chunk, scene_size
from hostile import EMULATED, EMULATOR_ADDRESS_SPACE, EMULATOR_SLOWDOWN, SANITIZED, needs_own_memory

STEP2GLB = os.environ.get("OSTREL_STEP2GLB_BIN", "")
pytestmark = pytest.mark.skipif(not STEP2GLB, reason="ostrel-step2glb was not built (no OpenCASCADE development "
                                "files; scripts/install-deps test installs them)")

# A run that takes this long is hanging, whatever the machine's load.
HUNG = 120
PRIVATE_FOLDER = re.compile(r"\.ostrel-step2glb-[A-Za-z0-9]{6}")


NO_NAME = "''"


class StepText:
    """Writes a STEP file entity by entity: parts made of spheres, assemblies that place them."""

    HEAD = ("ISO-10303-21;\nHEADER;\nFILE_DESCRIPTION(('hostile'),'2;1');\n"
            "FILE_NAME('hostile.step','2026-01-01T00:00:00',(''),(''),'','','');\n"
            "FILE_SCHEMA(('AUTOMOTIVE_DESIGN { 1 0 10303 214 1 1 1 1 }'));\nENDSEC;\nDATA;\n"
            "#1=APPLICATION_CONTEXT('core data for automotive mechanical design processes');\n"
            "#2=APPLICATION_PROTOCOL_DEFINITION('international standard','automotive_design',2000,#1);\n"
            "#3=PRODUCT_CONTEXT('',#1,'mechanical');\n"
            "#4=PRODUCT_DEFINITION_CONTEXT('part definition',#1,'design');\n"
            "#5=(LENGTH_UNIT()NAMED_UNIT(*)SI_UNIT(.MILLI.,.METRE.));\n"
            "#6=(NAMED_UNIT(*)PLANE_ANGLE_UNIT()SI_UNIT($,.RADIAN.));\n"
            "#7=(NAMED_UNIT(*)SI_UNIT($,.STERADIAN.)SOLID_ANGLE_UNIT());\n"
            "#8=UNCERTAINTY_MEASURE_WITH_UNIT(LENGTH_MEASURE(1.E-07),#5,'distance_accuracy_value','');\n"
            "#9=(GEOMETRIC_REPRESENTATION_CONTEXT(3)GLOBAL_UNCERTAINTY_ASSIGNED_CONTEXT((#8))"
            "GLOBAL_UNIT_ASSIGNED_CONTEXT((#5,#6,#7))REPRESENTATION_CONTEXT('',''));\n"
            "#10=CARTESIAN_POINT('',(0.,0.,0.));\n#11=DIRECTION('',(0.,0.,1.));\n#12=DIRECTION('',(1.,0.,0.));\n"
            "#13=AXIS2_PLACEMENT_3D('',#10,#11,#12);\n")
    TAIL = "ENDSEC;\nEND-ISO-10303-21;\n"

    def __init__(self, path):
        self.path = path
        self.file = open(path, "w")
        self.file.write(self.HEAD)
        self.number = 13

    def add(self, text):
        self.number += 1
        self.file.write(f"#{self.number}={text};\n")
        return f"#{self.number}"

    def close(self, extra=""):
        self.file.write(extra + self.TAIL)
        self.file.close()
        return self.path

    def sphere_surface(self, radius):
        """A sphere's surface and the bound of a face that covers all of it."""
        pole = self.add(f"CARTESIAN_POINT('',(0.,0.,{-radius}))")
        loop = self.add(f"VERTEX_LOOP('',{self.add(f'VERTEX_POINT({NO_NAME},{pole})')})")
        return self.add(f"SPHERICAL_SURFACE('',#13,{radius})"), self.add(f"FACE_BOUND('',{loop},.T.)")

    def ball(self, surface):
        """A solid of one face on `surface` (a pair from sphere_surface)."""
        face = self.add(f"ADVANCED_FACE('',({surface[1]}),{surface[0]},.T.)")
        return self.add(f"MANIFOLD_SOLID_BREP('',{self.add(f'CLOSED_SHELL({NO_NAME},({face}))')})")

    def product(self, name, representation):
        """A product definition shown by `representation`; returns (definition, representation)."""
        product = self.add(f"PRODUCT('{name}','{name}','',(#3))")
        formation = self.add(f"PRODUCT_DEFINITION_FORMATION('','',{product})")
        definition = self.add(f"PRODUCT_DEFINITION('design','',{formation},#4)")
        shape = self.add(f"PRODUCT_DEFINITION_SHAPE('','',{definition})")
        self.add(f"SHAPE_DEFINITION_REPRESENTATION({shape},{representation})")
        return definition, representation

    def part(self, name, solids):
        return self.product(name, self.add(f"ADVANCED_BREP_SHAPE_REPRESENTATION('',({','.join(solids)},#13),#9)"))

    def assembly(self, name):
        return self.product(name, self.add("SHAPE_REPRESENTATION('',(#13),#9)"))

    def place(self, parent, child, dx=0.0):
        """`child` used once in `parent`, moved by dx along X."""
        use = self.add(f"NEXT_ASSEMBLY_USAGE_OCCURRENCE('u','u','',{parent[0]},{child[0]},$)")
        corner = self.add(f"CARTESIAN_POINT('',({dx},0.,0.))")
        moved = self.add(f"ITEM_DEFINED_TRANSFORMATION('','',#13,{self.add(f'AXIS2_PLACEMENT_3D({NO_NAME},{corner},#11,#12)')})")
        relation = self.add(f"(REPRESENTATION_RELATIONSHIP('','',{child[1]},{parent[1]})"
                            f"REPRESENTATION_RELATIONSHIP_WITH_TRANSFORMATION({moved})SHAPE_REPRESENTATION_RELATIONSHIP())")
        shape = self.add(f"PRODUCT_DEFINITION_SHAPE('','',{use})")
        self.add(f"CONTEXT_DEPENDENT_SHAPE_REPRESENTATION({relation},{shape})")


    def kept_in(self, definition, file_name):
        """Says that the part of `definition` is kept in the STEP file `file_name`, as
        OpenCASCADE's writer says it for an assembly written as one file per part."""
        add = self.add
        context = add("APPLICATION_CONTEXT('')")
        product_context = add(f"PRODUCT_CONTEXT('',{context},'')")
        formation = add(f"PRODUCT_DEFINITION_FORMATION('1','',{add(f'PRODUCT({NO_NAME},{NO_NAME},{NO_NAME},({product_context}))')})")
        document_type = add("DOCUMENT_TYPE('configuration controlled document version')")
        document = add(f"DOCUMENT('','',$,{document_type})")
        add(f"DOCUMENT_PRODUCT_EQUIVALENCE('equivalence',$,{document},{formation})")
        file = add(f"DOCUMENT_FILE('{file_name}','',$,{add('DOCUMENT_TYPE({})'.format(NO_NAME))},'',$)")
        digital = add(f"PRODUCT_DEFINITION_CONTEXT('digital document definition',{context},'')")
        add(f"PRODUCT_DEFINITION_WITH_ASSOCIATED_DOCUMENTS('1','',{formation},{digital},({file}))")
        role = add("IDENTIFICATION_ROLE('external document id and location',$)")
        source = add(f"EXTERNAL_SOURCE(IDENTIFIER('{file_name}'))")
        add(f"APPLIED_EXTERNAL_IDENTIFICATION_ASSIGNMENT('{file_name}',{role},{source},({file}))")
        reference = add(f"APPLIED_DOCUMENT_REFERENCE({document},'',({definition}))")
        add(f"ROLE_ASSOCIATION({add('OBJECT_ROLE(' + repr('mandatory') + ',$)')},{reference})")
        item = add("DESCRIPTIVE_REPRESENTATION_ITEM('data format','STEP AP214')")
        parameters = add("REPRESENTATION_CONTEXT('','document parameters')")
        format_ = add(f"REPRESENTATION('document format',({item}),{parameters})")
        property_ = add(f"PROPERTY_DEFINITION('document property','',{file})")
        add(f"PROPERTY_DEFINITION_REPRESENTATION({property_},{format_})")
        add(f"DOCUMENT_REPRESENTATION_TYPE('digital',{file})")


def one_ball(path, radius=1.0, extra=""):
    """One part of one sphere, `extra` entity text appended to the data."""
    step = StepText(path)
    step.part("ball", [step.ball(step.sphere_surface(radius))])
    return step.close(extra)


def nested(path, levels):
    """A ball at the bottom of `levels` assemblies, each placing the next once."""
    step = StepText(path)
    parent = step.assembly("level 0")
    for level in range(1, levels):
        child = step.assembly(f"level {level}")
        step.place(parent, child)
        parent = child
    step.place(parent, step.part("ball", [step.ball(step.sphere_surface(1.0))]))
    return step.close()


def doubling(path, levels):
    """`levels` assemblies, each placing the next twice: 2^levels balls from a few kilobytes."""
    step = StepText(path)
    parent = step.assembly("level 0")
    for level in range(1, levels):
        child = step.assembly(f"level {level}")
        step.place(parent, child)
        step.place(parent, child, 3.0)
        parent = child
    step.place(parent, step.part("ball", [step.ball(step.sphere_surface(1.0))]))
    return step.close()


def looping(path):
    """Two assemblies that place each other, under a top one."""
    step = StepText(path)
    top, a, b = step.assembly("top"), step.assembly("a"), step.assembly("b")
    step.place(top, a)
    step.place(a, b)
    step.place(b, a)
    step.place(b, step.part("ball", [step.ball(step.sphere_surface(1.0))]))
    return step.close()


def mapped_chain(path, links):
    """A part whose shape is a mapped item of a representation of a mapped item of ..., `links`
    times, down to a ball: three entities a link in one chain of references."""
    step = StepText(path)
    representation = step.part("ball", [step.ball(step.sphere_surface(1.0))])[1]
    for _ in range(links):
        item = step.add(f"MAPPED_ITEM('',{step.add(f'REPRESENTATION_MAP(#13,{representation})')},#13)")
        representation = step.add(f"SHAPE_REPRESENTATION('',({item},#13),#9)")
    step.product("chain", representation)
    return step.close()


def many_parts(path, count):
    """A top assembly placing `count` different parts of a small ball each."""
    step = StepText(path)
    top = step.assembly("top")
    surface = step.sphere_surface(1.0)
    for i in range(count):
        step.place(top, step.part(f"part {i}", [step.ball(surface)]), 3.0 * i)
    return step.close()


def balls_in_one_part(path, count, radius):
    """One part of `count` balls on one spherical surface, each a face and solid of its own."""
    step = StepText(path)
    surface = step.sphere_surface(radius)
    step.part("balls", [step.ball(surface) for _ in range(count)])
    return step.close()


def points_and_a_ball(path, count):
    """`count` points that no shape uses, and a ball: work for the reader, little after it."""
    step = StepText(path)
    step.file.writelines(f"#{100 + i}=CARTESIAN_POINT('',({i}.5,{i % 1000}.25,{i % 77}.125));\n" for i in range(count))
    step.number = 100 + count
    step.part("ball", [step.ball(step.sphere_surface(1.0))])
    return step.close()


def convert(step, out, timeout=HUNG, **kwargs):
    return subprocess.run([STEP2GLB, str(step), str(out)], capture_output=True, timeout=timeout * EMULATOR_SLOWDOWN,
                          stdin=kwargs.pop("stdin", subprocess.DEVNULL), **kwargs)


def failed(r, line):
    """Status 1, nothing on standard output, exactly `line` (a str or a compiled pattern) on
    standard error."""
    assert (r.returncode, r.stdout) == (1, b""), r
    text = r.stderr.decode()
    assert text.endswith("\n") and text.count("\n") == 1, text
    if isinstance(line, str):
        assert text == line + "\n"
    else:
        assert line.fullmatch(text[:-1]), text


def leftovers(folder):
    return [name for name in os.listdir(folder) if PRIVATE_FOLDER.fullmatch(name)]


def triangles(glb):
    gltf = json_chunk(glb)
    return sum(gltf["accessors"][p["indices"]]["count"] // 3 for m in gltf["meshes"] for p in m["primitives"])


@pytest.fixture(scope="module")
def ball(tmp_path_factory):
    return one_ball(tmp_path_factory.mktemp("ball") / "ball.step")


# --- the output path ------------------------------------------------------------------------


def make_fifo(path):
    os.mkfifo(path)


def make_folder(path):
    path.mkdir()
    (path / "inside").write_text("kept")


def make_socket(path):
    """Bound by its name in the folder: the full path may be longer than a socket address holds."""
    cwd = os.getcwd()
    os.chdir(path.parent)
    try:
        with socket.socket(socket.AF_UNIX) as listening:
            listening.bind(path.name)
    finally:
        os.chdir(cwd)


def make_link(path):
    (path.parent / "target").write_text("the link's target")
    path.symlink_to("target")


def make_dangling_link(path):
    path.symlink_to("nowhere")


def make_char_device(path):
    """A node of the null device (major 1, minor 3) in the test's folder: harmless whatever is done
    to it. Only root may make one."""
    if os.geteuid() != 0:
        pytest.skip("only root can make a device node")
    os.mknod(path, 0o666 | stat.S_IFCHR, os.makedev(1, 3))


OUTPUTS = {
    "fifo": (make_fifo, "is a FIFO, not a regular file", stat.S_ISFIFO),
    "folder": (make_folder, "is a directory, not a regular file", stat.S_ISDIR),
    "socket": (make_socket, "is a socket, not a regular file", stat.S_ISSOCK),
    "link": (make_link, "is a symbolic link, which is not followed", stat.S_ISLNK),
    "dangling link": (make_dangling_link, "is a symbolic link, which is not followed", stat.S_ISLNK),
    "character device": (make_char_device, "is a character device, not a regular file", stat.S_ISCHR),
}


@pytest.mark.parametrize("kind", OUTPUTS)
def test_output_that_is_not_a_regular_file_is_refused_and_left_alone(ball, tmp_path, kind):
    make, reason, is_kind = OUTPUTS[kind]
    out = tmp_path / "out.glb"
    make(out)
    before = sorted(os.listdir(tmp_path))
    r = convert(ball, out)
    failed(r, f"write {out}: {reason}")
    assert is_kind(os.lstat(out).st_mode)
    assert sorted(os.listdir(tmp_path)) == before, "nothing made or removed beside it"
    if kind == "link":
        assert (tmp_path / "target").read_text() == "the link's target"
    if kind == "folder":
        assert os.listdir(out) == ["inside"]


def test_output_is_looked_at_before_the_input_is_read(tmp_path):
    """A broken input is not even opened when the output path is refused."""
    out = tmp_path / "out.glb"
    os.mkfifo(out)
    r = convert(tmp_path / "missing.step", out)
    failed(r, f"write {out}: is a FIFO, not a regular file")


def test_output_planted_while_converting_is_refused_before_the_rename(tmp_path):
    """A FIFO put at the output path while the GLB is written (after the first look) is found by
    the second look, just before the rename, and left in place."""
    step, out = doubling(tmp_path / "many.step", 16), tmp_path / "out.glb"
    process = subprocess.Popen([STEP2GLB, str(step), str(out)], stdout=subprocess.PIPE, stderr=subprocess.PIPE)
    try:
        deadline = time.monotonic() + HUNG * EMULATOR_SLOWDOWN
        while not leftovers(tmp_path) and process.poll() is None and time.monotonic() < deadline:
            time.sleep(0.005)
        assert leftovers(tmp_path), "the converter did not reach the writing step"
        os.mkfifo(out)
        stdout, stderr = process.communicate(timeout=HUNG * EMULATOR_SLOWDOWN)
    finally:
        if process.poll() is None:
            process.kill()
            process.wait()
    failed(subprocess.CompletedProcess(process.args, process.returncode, stdout, stderr),
           f"write {out}: is a FIFO, not a regular file")
    assert stat.S_ISFIFO(os.lstat(out).st_mode)
    assert leftovers(tmp_path) == []


@pytest.mark.parametrize("existing, umask, mode", [(None, 0o022, 0o644), (None, 0o077, 0o600),
                                                    (0o600, 0o022, 0o600), (0o640, 0o077, 0o640)])
def test_new_file_keeps_the_replaced_files_permission_bits_or_follows_the_umask(ball, tmp_path, existing, umask, mode):
    """How create --step gets a private GLB: it makes the output 0600 first, and the converter
    keeps that; a new output is made as the umask says."""
    out = tmp_path / "out.glb"
    if existing is not None:
        out.write_bytes(b"old")
        out.chmod(existing)
    r = convert(ball, out, preexec_fn=lambda: os.umask(umask))
    assert (r.returncode, r.stdout, r.stderr) == (0, b"", b"")
    assert stat.S_IMODE(os.lstat(out).st_mode) == mode
    assert json_chunk(out.read_bytes())["meshes"]
    assert os.listdir(tmp_path) == ["out.glb"]


def test_longest_output_name_fits(ball, tmp_path):
    """The private folder's name is short and fixed: an output name of 255 bytes works."""
    out = tmp_path / ("é" * 125 + "x.glb")
    assert len(os.fsencode(out.name)) == 255
    r = convert(ball, out)
    assert (r.returncode, r.stderr) == (0, b"")
    assert os.listdir(tmp_path) == [out.name]


# --- the input path -------------------------------------------------------------------------


def test_fifo_input_is_refused_without_waiting_for_a_writer(tmp_path):
    step, out = tmp_path / "part.step", tmp_path / "out.glb"
    os.mkfifo(step)
    r = convert(step, out, timeout=60)
    failed(r, f"read {step}: is a FIFO, not a regular file")
    assert os.listdir(tmp_path) == ["part.step"]


def test_standard_input_pipe_is_refused(tmp_path):
    r = convert("/dev/stdin", tmp_path / "out.glb", stdin=subprocess.PIPE, timeout=60)
    failed(r, "read /dev/stdin: is a FIFO, not a regular file")


def test_line_breaks_and_controls_in_a_file_name_stay_on_the_one_line(tmp_path):
    step = tmp_path / "part\nERROR: forged\r\x1b[2J.step"
    r = convert(step, tmp_path / "out.glb")
    failed(r, f"read {tmp_path}/part\\nERROR: forged\\r\\x1b[2J.step: No such file or directory")


def with_a_part_kept_apart(folder, part_name):
    """An assembly whose one part is kept in the file `part_name` beside it."""
    step = StepText(folder / "assembly.step")
    top, part = step.assembly("top"), step.assembly("part")
    step.place(top, part)
    step.kept_in(part[0], part_name)
    return step.close()


def test_part_kept_in_a_file_of_its_own_is_read(tmp_path):
    one_ball(tmp_path / "part.step")
    r = convert(with_a_part_kept_apart(tmp_path, "part.step"), tmp_path / "out.glb")
    assert (r.returncode, r.stderr) == (0, b"")
    assert triangles((tmp_path / "out.glb").read_bytes()) > 0


def ball_with(path, extra):
    """one_ball with `extra`, and the offset in the file where `extra` starts."""
    one_ball(path, extra=extra)
    return len(path.read_bytes()) - len(StepText.TAIL) - len(extra.encode())


def long_part_file_comment(path):
    start = ball_with(path, "/*" + "c" * 2000 + "*/\n")
    return f"a comment longer than 1024 bytes at byte {start + 2 + 1024}, the most a part file may hold (a STEP file given may hold any)"


def nul_in_part_file(path):
    start = ball_with(path, "#99\0=CARTESIAN_POINT('',(1.,2.,3.));\n")
    return f"malformed STEP text at byte {start + 3}: a NUL byte"


@pytest.mark.parametrize("make, reason", [
    (os.mkfifo, "is a FIFO, not a regular file"),
    (lambda path: path.symlink_to("/dev/zero"), "is a character device, not a regular file"),
    (lambda path: path.symlink_to("/proc/self/pagemap"), "is a file of the kernel's (proc), whose size is not its content"),
    (lambda path: path.symlink_to("/sys/kernel/mm/transparent_hugepage/enabled")
     if os.path.exists("/sys/kernel/mm/transparent_hugepage/enabled") else pytest.skip("no such /sys file"),
     "is a file of the kernel's (sysfs), whose size is not its content"),
    (lambda path: one_ball(path, extra="#4294967296=CARTESIAN_POINT('',(1.,2.,3.));\n"),
     "names entity #4294967296, past 2147483647, the largest entity number OpenCASCADE can hold"),
    (long_part_file_comment, None),
    (nul_in_part_file, None),
], ids=["fifo", "endless device", "proc file", "sys file", "entity number", "long comment", "NUL byte"])
def test_file_a_part_is_kept_in_passes_the_same_checks(tmp_path, make, reason):
    """OpenCASCADE opens the files a STEP file names by their names: a FIFO there kept the
    converter waiting for ever, /dev/zero would never end."""
    made = make(tmp_path / "part.step")
    reason = reason or made
    step = with_a_part_kept_apart(tmp_path, "part.step")
    r = convert(step, tmp_path / "out.glb", timeout=60)
    failed(r, f"read {step}: refers to {tmp_path}/part.step: {reason}")


def kept_in_each_other(folder, names):
    """Files of `names`, each an assembly whose one part is kept in the next file (the last's in
    the first): a loop that OpenCASCADE read without end, memory growing."""
    for name, next_name in zip(names, names[1:] + names[:1]):
        with_a_part_kept_apart(folder, next_name).rename(folder / name)
    return folder / names[0]


@pytest.mark.parametrize("names", [["a.step"], ["a.step", "b.step"], ["a.step", "b.step", "c.step"]],
                         ids=["itself", "two", "three"])
def test_part_files_that_name_each_other_in_a_loop_are_refused_at_once(tmp_path, names):
    step = kept_in_each_other(tmp_path, names)
    r = convert(step, tmp_path / "out.glb", timeout=60)
    loop = " → ".join([str(step)] + [f"{tmp_path}/{name}" for name in names[1:] + names[:1]])
    failed(r, f"read {step}: its part files contain themselves ({loop})")
    assert leftovers(tmp_path) == [] and not (tmp_path / "out.glb").exists()


def test_part_file_named_twice_is_no_loop(tmp_path):
    """Two parts kept in one file: the file is met twice, but names nothing above it."""
    one_ball(tmp_path / "part.step")
    step = StepText(tmp_path / "assembly.step")
    top, first, second = step.assembly("top"), step.assembly("first"), step.assembly("second")
    step.place(top, first)
    step.place(top, second, 3.0)
    step.kept_in(first[0], "part.step")
    step.kept_in(second[0], "part.step")
    r = convert(step.close(), tmp_path / "out.glb")
    assert (r.returncode, r.stderr) == (0, b"")


def test_folder_input_is_refused(tmp_path):
    r = convert(tmp_path, tmp_path / "out.glb")
    failed(r, f"read {tmp_path}: is a directory, not a regular file")


def test_input_past_the_size_bound_is_refused_by_its_size(tmp_path):
    """A sparse file of 20 GiB was read for a minute before OpenCASCADE refused it."""
    step = tmp_path / "huge.step"
    with open(step, "wb") as file:
        file.truncate(20 << 30)
    r = convert(step, tmp_path / "out.glb", timeout=30)
    failed(r, f"read {step}: the file holds {20 << 30} bytes, more than the 1 GiB ostrel-step2glb reads")


def test_input_of_the_kernels_file_systems_is_refused(tmp_path):
    r = convert("/proc/self/pagemap", tmp_path / "out.glb", timeout=30)
    failed(r, "read /proc/self/pagemap: is a file of the kernel's (proc), whose size is not its content")


# --- the text before OpenCASCADE reads it ---------------------------------------------------

POINT = "CARTESIAN_POINT('',(1.,2.,3.))"


@pytest.mark.parametrize("extra, fault, what", [
    (f"#99\0={POINT};\n", "\0", "a NUL byte"),
    (f"#99 x={POINT};\n", "x=", 'entity #99 is not followed by "="'),
    (f"#99/={POINT};\n", "=C", 'entity #99 is not followed by "="'),
    (f"#={POINT};\n", "=C", '"#" without an entity number'),
    (f"#99=VERTEX_POINT('',# 5);\n", " 5)", '"#" without an entity number'),
    (f"#99={POINT});\n", ");\n", '")" without "("'),
    ("#99=CARTESIAN_POINT('',(1.,2.;3.));\n", ";3.", '";" inside a list'),
    (f"#99=\x01{POINT};\n", "\x01", "a control character (0x01)"),
    (f"#99={POINT}\x7f;\n", "\x7f", "a control character (0x7F)"),
], ids=["NUL after the number", "word before =", "slash before =", "no number", "space after #",
        "unpaired )", "; in a list", "control character", "DEL"])
def test_malformed_entity_syntax_is_refused_before_opencascade_reads_it(tmp_path, extra, fault, what):
    """A NUL between an entity's number and its "=" made OpenCASCADE build shapes from garbage
    and crash; each such fault is named with its place in the file."""
    step = tmp_path / "ball.step"
    start = ball_with(step, extra)
    at = start + len(extra[:extra.index(fault)].encode())
    r = convert(step, tmp_path / "out.glb")
    failed(r, f"read {step}: malformed STEP text at byte {at}: {what}")
    assert os.listdir(tmp_path) == ["ball.step"]


@pytest.mark.parametrize("extra", [
    f"#99 = {POINT} ;\n",
    f"#99 /* a comment */ = {POINT};\n",
    "#99=CARTESIAN_POINT('a;b)(# \x01 /* not a comment */',(1.,2.,3.));\n",
    "#99=(NAMED_UNIT(*)SI_UNIT($,.STERADIAN.)SOLID_ANGLE_UNIT());\n",
], ids=["spaces", "comment before =", "string", "complex entity"])
def test_well_formed_entities_convert(tmp_path, extra):
    step, out = tmp_path / "ball.step", tmp_path / "out.glb"
    ball_with(step, extra)
    r = convert(step, out)
    assert (r.returncode, r.stderr) == (0, b"")


def test_long_comments_are_left_out_before_opencascade_reads_the_file(tmp_path):
    """A comment's cost grew with the square of its length in OpenCASCADE's reader (16 KiB took a
    second), and one of 32 KiB or more made the file unreadable. A string that looks like a
    comment stays as it is."""
    step = StepText(tmp_path / "commented.step")
    step.file.write("/*" + "long comment; #99999999999 'quoted' " * 2000 + "*/\n")
    step.part("name /* not a comment */", [step.ball(step.sphere_surface(1.0))])
    step.file.write(("/*" + "c" * 40_000 + "*/\n") * 50)
    out = tmp_path / "out.glb"
    r = convert(step.close(), out)
    assert (r.returncode, r.stderr) == (0, b"")
    names = [node.get("name", "") for node in json_chunk(out.read_bytes())["nodes"]]
    assert "name /* not a comment */" in names, names


def numbers_list(path, count):
    return ball_with(path, "#99=CARTESIAN_POINT('',(" + ",".join(["1."] * count) + "));\n")


def test_list_past_its_bound_is_refused_before_opencascade_reads_it(tmp_path):
    """The parser's time grew with the square of a list's length (100,000 numbers took 6 s):
    a longer list is refused by the scan before the parser sees any of it."""
    step = tmp_path / "list.step"
    start = numbers_list(step, 100_002)
    comma = start + len("#99=CARTESIAN_POINT('',(") + 100_000 * 3 - 1
    r = convert(step, tmp_path / "out.glb")
    failed(r, f"read {step}: a list of more than 100000 parameters at byte {comma}, the most ostrel-step2glb reads")


def test_lists_that_add_up_past_the_bound_are_refused(tmp_path):
    """Each list within its bound, together more work than the parser is given."""
    step = tmp_path / "lists.step"
    ball_with(step, "".join(f"#{100 + i}=CARTESIAN_POINT('',(" + ",".join(["1."] * 50_000) + "));\n"
                            for i in range(9)))
    r = convert(step, tmp_path / "out.glb")
    failed(r, f"read {step}: its lists hold more parameters than ostrel-step2glb reads (the squares of their lengths "
              "add up to more than 20000000000)")


def test_lists_nested_past_the_bound_are_refused(tmp_path):
    step = tmp_path / "nested.step"
    start = ball_with(step, "#99=CARTESIAN_POINT(''," + "(" * 101 + ")" * 101 + ");\n")
    at = start + len("#99=CARTESIAN_POINT(''," + "(" * 99)
    r = convert(step, tmp_path / "out.glb")
    failed(r, f"read {step}: lists nested more than 100 deep at byte {at}, the most ostrel-step2glb reads")


def square_faces(path, faces, share):
    """`faces` unit squares on one plane in one shell. share="loop": all on one edge loop;
    "edges": each its own loop and bound, of the same four edges."""
    step = StepText(path)
    add = step.add
    points = [add(f"CARTESIAN_POINT('',({x}.,{y}.,0.))") for x, y in ((0, 0), (1, 0), (1, 1), (0, 1))]
    vertices = [add(f"VERTEX_POINT('',{p})") for p in points]
    direction = add("DIRECTION('',(1.,0.,0.))")
    edges = []
    for i in range(4):
        line = add(f"LINE('',{points[i]},{add(f'VECTOR({NO_NAME},{direction},1.)')})")
        edges.append(add(f"EDGE_CURVE('',{vertices[i]},{vertices[(i + 1) % 4]},{line},.T.)"))

    def bound():
        oriented = [add(f"ORIENTED_EDGE('',*,*,{edge},.T.)") for edge in edges]
        return add(f"FACE_OUTER_BOUND('',{add('EDGE_LOOP({},({}))'.format(NO_NAME, ','.join(oriented)))},.T.)")

    plane = add("PLANE('',#13)")
    shared = bound()
    face_list = [add(f"ADVANCED_FACE('',({shared if share == 'loop' else bound()}),{plane},.T.)") for _ in range(faces)]
    shell = add(f"OPEN_SHELL('',({','.join(face_list)}))")
    model = add(f"SHELL_BASED_SURFACE_MODEL('',({shell}))")
    step.product("sheet", add(f"MANIFOLD_SURFACE_SHAPE_REPRESENTATION('',({model},#13),#9)"))
    return step.close()


@pytest.mark.parametrize("share, what", [("loop", "an edge loop"), ("edges", "an edge")])
def test_edges_bounding_too_many_faces_are_refused_before_the_shapes_are_built(tmp_path, share, what):
    """1,500 faces on one boundary (60 KB) kept shape healing busy for minutes."""
    step = square_faces(tmp_path / "sheet.step", 1500, share)
    r = convert(step, tmp_path / "out.glb")
    failed(r, f"read {step}: {what} bounds more than 16 faces, the most ostrel-step2glb builds")
    assert os.listdir(tmp_path) == ["sheet.step"]


def test_faces_sharing_edges_within_the_bound_convert(tmp_path):
    step, out = square_faces(tmp_path / "sheet.step", 16, "loop"), tmp_path / "out.glb"
    r = convert(step, out)
    assert (r.returncode, r.stderr) == (0, b"")
    assert triangles(out.read_bytes()) > 0


# --- entity numbers -------------------------------------------------------------------------

TOO_LARGE = re.compile(r"read \S+: names entity #(\d+…?), past 2147483647, the largest entity number OpenCASCADE can hold")


@pytest.mark.parametrize("extra, number", [
    ("#2147483648=CARTESIAN_POINT('',(1.,2.,3.));\n", "2147483648"),
    ("#99=VERTEX_POINT('',#4294967296);\n", "4294967296"),
    ("#99=CARTESIAN_POINT('',(1.,2.,3.));\n#" + "9" * 40 + "=CARTESIAN_POINT('',(1.,2.,3.));\n", "9" * 24 + "…"),
    ("#00000000002147483647=CARTESIAN_POINT('',(1.,2.,3.));\n", None),
    ("#2147483647=CARTESIAN_POINT('#2147483648',(1.,2.,3.));\n/* #9999999999 */\n", None),
], ids=["defined", "referred to", "forty digits", "leading zeros", "in a string and a comment"])
def test_entity_number_past_opencascades_index_is_refused(tmp_path, extra, number):
    """Up to 2^31 - 1 converts; a larger number where an entity is named (not in a string or a
    comment) ends with one line before OpenCASCADE, which crashed on it, reads the file."""
    step, out = one_ball(tmp_path / "ball.step", extra=extra), tmp_path / "out.glb"
    r = convert(step, out)
    if number is None:
        assert (r.returncode, r.stderr) == (0, b"")
        return
    failed(r, TOO_LARGE)
    assert TOO_LARGE.fullmatch(r.stderr.decode()[:-1]).group(1) == number
    assert os.listdir(tmp_path) == ["ball.step"]


# --- assemblies and references --------------------------------------------------------------


def test_assembly_nested_3000_levels_converts(tmp_path):
    """Deeper than the main thread's stack allows (about 5,000 levels crashed it), within the
    bound: the reader's recursion runs on a large stack."""
    step, out = nested(tmp_path / "deep.step", 3000), tmp_path / "out.glb"
    r = convert(step, out)
    assert (r.returncode, r.stderr) == (0, b"")
    gltf = json_chunk(out.read_bytes())
    assert len(gltf["nodes"]) >= 3000 and len(gltf["meshes"]) == 1


@pytest.mark.parametrize("make, reason", [
    (lambda path: nested(path, 4001),
     "assemblies nested 4001 levels deep, more than the 4000 ostrel-step2glb builds"),
    (lambda path: doubling(path, 30),
     "the assemblies place parts more than 250000 times, the most ostrel-step2glb writes"),
    (looping, "an assembly contains itself"),
    (lambda path: mapped_chain(path, 400),
     "entities refer to each other in a chain more than 1000 long, the most ostrel-step2glb follows"),
], ids=["too deep", "too many placements", "contains itself", "mapped items too deep"])
def test_assembly_past_the_bounds_is_refused_before_it_is_built(tmp_path, make, reason):
    step = make(tmp_path / "hostile.step")
    r = convert(step, tmp_path / "out.glb")
    failed(r, f"read {step}: {reason}")
    assert os.listdir(tmp_path) == ["hostile.step"]


def test_mapped_items_within_the_bound_convert(tmp_path):
    step, out = mapped_chain(tmp_path / "mapped.step", 300), tmp_path / "out.glb"
    r = convert(step, out)
    assert (r.returncode, r.stderr) == (0, b"")


# --- mesh tolerance and triangle budget -----------------------------------------------------


def test_sphere_10_m_across_meshes_like_a_small_one(tmp_path):
    """With a fixed 0.1 mm tolerance this 2 KB file meshed for minutes into gigabytes; relative
    to its size it takes a fraction of a second (timing is the benchmark's business: the bound
    here only tells a hang)."""
    step, out = one_ball(tmp_path / "big.step", radius=5000.0), tmp_path / "out.glb"
    assert os.path.getsize(step) < 3000
    r = convert(step, out, timeout=60)
    assert (r.returncode, r.stderr) == (0, b"")
    glb = out.read_bytes()
    assert 1000 < triangles(glb) < 10000
    assert scene_size(json_chunk(glb)) == pytest.approx([10.0, 10.0, 10.0], rel=0.01)


@pytest.mark.parametrize("name, count", [("LED_PTH_5mm_Red.step", 419), ("R_0603_1608Metric.step", 276),
                                         ("SOT-490.step", 160)])
def test_small_parts_mesh_as_finely_as_before(tmp_path, name, count):
    """Parts up to 100 mm across keep the 0.1 mm tolerance: the real models' triangles are those
    they had with the fixed tolerance."""
    out = tmp_path / "out.glb"
    r = convert(data_file("step", name), out)
    assert (r.returncode, r.stderr) == (0, b"")
    assert triangles(out.read_bytes()) == count


def test_model_past_the_triangle_budget_is_refused_before_meshing(tmp_path):
    """3,600 spheres of a metre each, 400 KB of STEP, would mesh into more than 5 million
    triangles."""
    step = balls_in_one_part(tmp_path / "balls.step", 3600, 1000.0)
    r = convert(step, tmp_path / "out.glb")
    failed(r, re.compile(rf"mesh {re.escape(str(step))}: the model would take about \d+ triangles, more than the "
                         r"5000000 ostrel-step2glb makes"))
    assert os.listdir(tmp_path) == ["balls.step"]


@pytest.mark.skipif(SANITIZED, reason="meshing five million triangles under the sanitizers takes too long")
def test_model_meshed_past_the_triangle_budget_is_refused(tmp_path):
    """2,000 such spheres are estimated under the budget and mesh past it: the count after meshing
    refuses them, and nothing is written."""
    step = balls_in_one_part(tmp_path / "balls.step", 2000, 1000.0)
    r = convert(step, tmp_path / "out.glb", timeout=600)
    failed(r, re.compile(rf"mesh {re.escape(str(step))}: the model meshed into \d+ triangles, more than the "
                         r"5000000 ostrel-step2glb makes"))
    assert os.listdir(tmp_path) == ["balls.step"]


# --- out of memory in every step ------------------------------------------------------------

STEPS = ["reading", "building the shapes of", "meshing", "writing"]
OUT_OF_MEMORY = re.compile(r"out of memory while (reading|building the shapes of|meshing|writing) (\S+)")


def run_limited(step, out, mib):
    """The step a run with `mib` MiB of address space ran out of memory in (its index in STEPS),
    or len(STEPS) when it converted. Any other ending fails the test."""
    def limit():
        size = (mib << 20) + EMULATOR_ADDRESS_SPACE
        resource.setrlimit(resource.RLIMIT_AS, (size, size))

    r = convert(step, out, timeout=600, preexec_fn=limit)
    if r.returncode == 0:
        assert r.stderr == b"" and out.stat().st_size > 0
        return len(STEPS)
    failed(r, OUT_OF_MEMORY)
    where, file = OUT_OF_MEMORY.fullmatch(r.stderr.decode()[:-1]).groups()
    assert file == str(out if where == "writing" else step)
    return STEPS.index(where)


@pytest.mark.skipif(SANITIZED, reason="the sanitizers cannot run under an address-space limit")
@needs_own_memory
@pytest.mark.parametrize("where, make", [
    ("reading", lambda path: points_and_a_ball(path, 400_000)),
    ("building the shapes of", lambda path: many_parts(path, 5000)),
    ("meshing", lambda path: balls_in_one_part(path, 3000, 1.0)),
    ("writing", lambda path: doubling(path, 16)),
])
def test_out_of_memory_is_told_apart_in_every_step(tmp_path, where, make):
    """Each file makes one step the hungriest; a search over the address-space limit finds a limit
    at which memory runs out in that step. Every run on the way ends converted or with the one
    out-of-memory line of the step it was in, never as a bad file, a crash or a signal."""
    step, out = make(tmp_path / "model.step"), tmp_path / "out" / "model.glb"
    out.parent.mkdir()
    # Below about 80 MiB the dynamic loader cannot even map the libraries: the search stays above.
    wanted, low, high = STEPS.index(where), 96, 2048
    while high - low > 2:
        middle = math.isqrt(low * high)
        reached = run_limited(step, out, middle)
        if reached == wanted:
            break
        low, high = (middle, high) if reached < wanted else (low, middle)
    else:
        pytest.fail(f"no address-space limit ran out of memory while {where} the file")
    assert leftovers(out.parent) == []


STUBS = os.environ.get("OSTREL_STUB_LIBRARIES", "")


@pytest.mark.skipif(SANITIZED, reason="the sanitizer owns the allocator: no refused allocation is noted")
@pytest.mark.skipif(EMULATED, reason="a preloaded library would go to the emulator, not the program")
def test_library_stuck_after_memory_ran_out_ends_with_the_out_of_memory_line(tmp_path):
    """A mesher that asks for more memory than there is and never returns (TBB can spin for ever
    on a lock its own failed allocation left taken) ends the conversion 30 seconds later, with the
    line of the step it was in and nothing left behind."""
    stub = os.path.join(STUBS, "stuck-mesher", "libstuck-mesher.so")
    assert os.path.exists(stub), f"stub library not built: {stub}"
    step = data_file("step", "SOT-490.step")
    out = tmp_path / "out" / "SOT-490.glb"
    out.parent.mkdir()
    started = time.monotonic()
    r = convert(step, out, env={**os.environ, "LD_PRELOAD": stub})
    failed(r, f"out of memory while meshing {step}")
    assert 29 < time.monotonic() - started < HUNG
    assert os.listdir(out.parent) == []


# --- the last bounds: CPU time, and signals ---------------------------------------------------


@pytest.mark.skipif(SANITIZED, reason="the sanitizers' own work counts against the CPU time")
def test_cpu_time_limit_ends_the_conversion_with_one_line_and_leaves_nothing(tmp_path):
    """The limit of the process's own is kept where it is lower than the converter's: 2 seconds
    here, which meshing 2,000 spheres of a metre passes."""
    step = balls_in_one_part(tmp_path / "balls.step", 2000, 1000.0)
    out = tmp_path / "out" / "balls.glb"
    out.parent.mkdir()

    def limit():
        resource.setrlimit(resource.RLIMIT_CPU, (2, 30))

    r = convert(step, out, preexec_fn=limit)
    failed(r, re.compile(r"ran past its limit of 2 seconds of CPU time while "
                         r"(reading|building the shapes of|meshing|writing) \S+"))
    assert os.listdir(out.parent) == []


ENDING_SIGNALS = [signal.SIGQUIT, signal.SIGUSR1, signal.SIGUSR2, signal.SIGALRM, signal.SIGPIPE, signal.SIGVTALRM,
                  signal.SIGTERM, signal.SIGINT, signal.SIGHUP, signal.SIGRTMIN + 2]


@pytest.mark.parametrize("sig", ENDING_SIGNALS, ids=lambda sig: signal.Signals(sig).name if sig < signal.SIGRTMIN
                         else "SIGRTMIN+2")
def test_ending_signal_while_writing_removes_the_private_folder(tmp_path, sig):
    """Any signal that ends the converter, not only INT, TERM and HUP, leaves no half-written GLB
    behind: the converter ends by that signal, its folder gone."""
    step, out = doubling(tmp_path / "many.step", 16), tmp_path / "out" / "many.glb"
    out.parent.mkdir()
    process = subprocess.Popen([STEP2GLB, str(step), str(out)], stdout=subprocess.PIPE, stderr=subprocess.PIPE)
    try:
        deadline = time.monotonic() + HUNG
        while not leftovers(out.parent) and process.poll() is None and time.monotonic() < deadline:
            time.sleep(0.005)
        assert leftovers(out.parent), "the converter did not reach the writing step"
        process.send_signal(sig)
        process.communicate(timeout=HUNG)
    finally:
        if process.poll() is None:
            process.kill()
            process.wait()
    assert process.returncode == -sig
    assert os.listdir(out.parent) == []


# --- --help and --version -------------------------------------------------------------------


def test_help_says_what_the_converter_does_and_the_bounds_it_keeps():
    r = subprocess.run([STEP2GLB, "--help"], capture_output=True)
    assert (r.returncode, r.stderr) == (0, b"")
    assert r.stdout.startswith(b"usage: ostrel-step2glb IN.step OUT.glb\n       ostrel-step2glb --help | --version\n")
    text = " ".join(r.stdout.decode().split())
    for words in ["Arguments: IN.step the STEP file", "OUT.glb where the GLB goes", "Nothing is written to standard output",
                  "Exit status: 0 when the GLB was written; 1 when the conversion failed",
                  "2 for a wrong call, with the usage line", "mesh tolerance 0.1 in the model's length unit",
                  "0.001 x the diagonal of a part's bounding box", "angles 0.5 rad", "triangles at most 5000000",
                  "nested at most 4000 levels deep, with at most 250000 placements",
                  "chains of at most 1000 entities", "entity numbers at most 2147483647",
                  "part files at most 100 files of their own that a model's parts are kept in, each a regular file",
                  "memory address space at most the machine's RAM and swap, and at most 64 GiB",
                  "faces at most 16 sharing one edge or edge loop",
                  "file size at most 1 GiB, IN.step and its part files together",
                  "none naming a file that names it", "comments in them at most 1024 bytes each, 262144 in all",
                  "lists at most 100000 parameters each, nested at most 100 deep",
                  "add up to at most 20000000000", "CPU time at most 3600 seconds, all threads together"]:
        assert words in text, words


def test_version_names_the_project_and_opencascade():
    program = subprocess.run([BINARY, "--version"], capture_output=True, text=True)
    r = subprocess.run([STEP2GLB, "--version"], capture_output=True, text=True)
    assert (r.returncode, r.stderr) == (0, "")
    version = program.stdout.split()[-1]
    assert re.fullmatch(rf"ostrel-step2glb {re.escape(version)}\nOpenCASCADE \d+\.\d+\.\d+\n", r.stdout), r.stdout


@pytest.mark.parametrize("option", ["--help", "--version"])
def test_answer_that_cannot_be_written_fails(option):
    with open("/dev/full", "wb") as full:
        r = subprocess.run([STEP2GLB, option], stdout=full, stderr=subprocess.PIPE)
    assert (r.returncode, r.stderr) == (1, b"write standard output: No space left on device\n")


@pytest.mark.parametrize("argv", [["-h"], ["--help", "x"], ["x", "--version"], ["--version", "--help"]])
def test_options_with_other_arguments_are_a_wrong_call(argv):
    r = subprocess.run([STEP2GLB, *argv], capture_output=True)
    assert (r.returncode, r.stdout, r.stderr) == (2, b"", b"usage: ostrel-step2glb IN.step OUT.glb\n")


def test_man_page_states_the_bounds_of_help():
    """The manual page of the build names every number --help gives."""
    man_page = os.path.join(BUILD_DIR, "share", "man", "man1", "ostrel-step2glb.1")
    rendered = subprocess.run(["man", "-l", man_page], capture_output=True, text=True,
                              env={"PATH": "/usr/bin:/bin", "LANG": "C.UTF-8", "MANWIDTH": "200", "MANPAGER": "cat"})
    assert rendered.returncode == 0, rendered.stderr
    text = " ".join(rendered.stdout.replace("\u2010", "-").replace("\u2212", "-").split())
    help_text = subprocess.run([STEP2GLB, "--help"], capture_output=True, text=True).stdout
    bounds = help_text.split("Bounds:\n", 1)[1].split("\n\n", 1)[0]
    for number in re.findall(r"\d+(?:\.\d+)?", bounds):
        assert number in text, number
    for option in ["--help", "--version"]:
        assert option in text
