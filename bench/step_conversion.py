#!/usr/bin/python3
"""STEP → GLB conversion: ostrel-step2glb against FreeCAD (freecadcmd with the script that
ostrel-molecule gives it), side by side on the real STEP files of the test data, on one large
assembly made by make_step_assembly, and on one sphere 10 m across (2 KB of STEP, which a fixed
mesh tolerance turns into minutes and gigabytes). Writes bench/STEP_RESULTS.md.

    bench/step_conversion.py [--build build] [--parts 3000] [--runs 5] [--output bench/STEP_RESULTS.md]

Each side runs exactly the command ostrel-molecule runs for `create --step` (the FreeCAD script is
taken from the program itself, through a stand-in freecadcmd that keeps it). Wall time is the
median over the runs; CPU time is user + system; peak memory is /usr/bin/time's maximum resident
set size; "cores" is CPU time over wall time.
"""

import argparse
import datetime
import os
import platform
import statistics
import subprocess
import sys
import tempfile
from pathlib import Path

ROOT = Path(__file__).resolve().parent.parent
TESTDATA = Path(os.environ.get("OSTREL_TESTDATA_DIR") or ROOT / ".." / "shared" / "testdata")
MiB = 1024 * 1024


def freecad_script(program, step, out, work):
    """The script ostrel-molecule hands freecadcmd for `step` and `out`, with `out` put in."""
    bin_dir = work / "capture"
    bin_dir.mkdir(exist_ok=True)
    (bin_dir / "which").write_text('#!/bin/sh\n[ "$1" = freecadcmd ] && echo freecadcmd\n')
    (bin_dir / "freecadcmd").write_text(f'#!/bin/sh\nprintf "%s" "$2" > "{work}/script"\nexit 1\n')
    for f in bin_dir.iterdir():
        f.chmod(0o755)
    env = {"PATH": str(bin_dir), "TMPDIR": str(work), "HOME": str(work), "OSTREL_HALVANE_URL": "http://127.0.0.1:9"}
    subprocess.run([program, "create", "--name", "x", "--owner", "y", "--step", str(step)], env=env,
                   capture_output=True, check=False)
    script = (work / "script").read_text()
    for leftover in work.glob("ostrel-molecule-step-*.glb"):
        leftover.unlink()
    glb = script.split('ImportGui.export([o for o in doc.Objects if not o.InList], r"', 1)[1].split('"', 1)[0]
    return script.replace(glb, str(out))


def write_sphere(path, radius):
    """A STEP file of one sphere of `radius` millimetres, as OpenCASCADE writes one."""
    path.write_text(
        "ISO-10303-21;\nHEADER;\nFILE_DESCRIPTION(('sphere'),'2;1');\n"
        "FILE_NAME('sphere.step','2026-01-01T00:00:00',(''),(''),'','','');\n"
        "FILE_SCHEMA(('AUTOMOTIVE_DESIGN { 1 0 10303 214 1 1 1 1 }'));\nENDSEC;\nDATA;\n"
        "#1=APPLICATION_PROTOCOL_DEFINITION('international standard','automotive_design',2000,#2);\n"
        "#2=APPLICATION_CONTEXT('core data for automotive mechanical design processes');\n"
        "#3=SHAPE_DEFINITION_REPRESENTATION(#4,#10);\n#4=PRODUCT_DEFINITION_SHAPE('','',#5);\n"
        "#5=PRODUCT_DEFINITION('design','',#6,#9);\n#6=PRODUCT_DEFINITION_FORMATION('','',#7);\n"
        "#7=PRODUCT('sphere','sphere','',(#8));\n#8=PRODUCT_CONTEXT('',#2,'mechanical');\n"
        "#9=PRODUCT_DEFINITION_CONTEXT('part definition',#2,'design');\n"
        "#10=ADVANCED_BREP_SHAPE_REPRESENTATION('',(#11,#15),#27);\n"
        "#11=AXIS2_PLACEMENT_3D('',#12,#13,#14);\n#12=CARTESIAN_POINT('',(0.,0.,0.));\n"
        "#13=DIRECTION('',(0.,0.,1.));\n#14=DIRECTION('',(1.,0.,0.));\n"
        "#15=MANIFOLD_SOLID_BREP('',#16);\n#16=CLOSED_SHELL('',(#17));\n"
        "#17=ADVANCED_FACE('',(#18),#22,.T.);\n#18=FACE_BOUND('',#19,.T.);\n#19=VERTEX_LOOP('',#20);\n"
        f"#20=VERTEX_POINT('',#21);\n#21=CARTESIAN_POINT('',(0.,0.,{-radius}));\n"
        f"#22=SPHERICAL_SURFACE('',#11,{radius});\n"
        "#27=(GEOMETRIC_REPRESENTATION_CONTEXT(3)GLOBAL_UNCERTAINTY_ASSIGNED_CONTEXT((#31))"
        "GLOBAL_UNIT_ASSIGNED_CONTEXT((#28,#29,#30))REPRESENTATION_CONTEXT('',''));\n"
        "#28=(LENGTH_UNIT()NAMED_UNIT(*)SI_UNIT(.MILLI.,.METRE.));\n"
        "#29=(NAMED_UNIT(*)PLANE_ANGLE_UNIT()SI_UNIT($,.RADIAN.));\n"
        "#30=(NAMED_UNIT(*)SI_UNIT($,.STERADIAN.)SOLID_ANGLE_UNIT());\n"
        "#31=UNCERTAINTY_MEASURE_WITH_UNIT(LENGTH_MEASURE(1.E-07),#28,'distance_accuracy_value','');\n"
        "ENDSEC;\nEND-ISO-10303-21;\n")


def measure(argv, out, env):
    """(wall s, cpu s, peak MiB) of one run, which must write a non-empty `out`."""
    out.write_bytes(b"")
    report = out.with_suffix(".time")
    subprocess.run(["/usr/bin/time", "-f", "%e %U %S %M", "-o", str(report), *argv], env=env,
                   stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL, check=True)
    assert out.stat().st_size > 0, argv[0]
    wall, user, system, kib = report.read_text().split()[-4:]
    return float(wall), float(user) + float(system), int(kib) / 1024


def side(argv, out, env, runs):
    samples = [measure(argv, out, env) for _ in range(runs)]
    return {"wall": statistics.median(s[0] for s in samples), "cpu": statistics.median(s[1] for s in samples),
            "peak": max(s[2] for s in samples)}


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--build", default=str(ROOT / "build"))
    parser.add_argument("--parts", type=int, default=3000, help="parts of the large assembly")
    parser.add_argument("--runs", type=int, default=5, help="runs per small file and side")
    parser.add_argument("--output", default=str(ROOT / "bench" / "STEP_RESULTS.md"))
    args = parser.parse_args()
    build = Path(args.build).resolve()
    helper, program = build / "ostrel-step2glb", build / "ostrel-molecule"
    subprocess.run(["cmake", "--build", str(build), "--target", "make_step_assembly"], check=True,
                   stdout=subprocess.DEVNULL)

    with tempfile.TemporaryDirectory(prefix="ostrel-bench-step-") as tmp:
        work = Path(tmp)
        large = work / f"assembly-{args.parts}.step"
        subprocess.run([str(build / "make_step_assembly"), str(args.parts), str(large)], check=True,
                       stdout=subprocess.DEVNULL)
        sphere = work / "sphere-10m.step"
        write_sphere(sphere, 5000.0)
        files = [(p, args.runs) for p in sorted((TESTDATA / "step").glob("*.step"))] + [(large, 1), (sphere, 1)]
        env = {"PATH": "/usr/bin:/bin", "HOME": str(work / "home")}
        rows = []
        for step, runs in files:
            out = work / "out.glb"
            ours = side([str(helper), str(step), str(out)], out, env, runs)
            theirs = side(["freecadcmd", "-c", freecad_script(program, step, out, work)], out, env, runs)
            rows.append((step, step.stat().st_size, runs, ours, theirs))
            print(f"{step.name}: ours {ours}, FreeCAD {theirs}", file=sys.stderr)
    Path(args.output).write_text(render(rows, args.parts))


def render(rows, parts):
    now = datetime.datetime.now(datetime.timezone.utc).strftime("%Y-%m-%d %H:%M UTC")
    lines = [
        "# STEP → GLB conversion results", "",
        f"Written by `bench/step_conversion.py` on {now}; {os.cpu_count()} cores, "
        f"{platform.platform()}. The large file is a {parts}-part assembly from `make_step_assembly`; the "
        "sphere is 10 m across.", "",
        "Goals for ostrel-step2glb: ≤ 0.4 s per small part, ≤ ⅓ of FreeCAD's wall time, peak memory ≤ "
        "4 × the STEP file + 64 MiB, both cores busy on the large file (cores = CPU time / wall time), and "
        "the sphere in seconds.", "",
        "| file | STEP MiB | runs | ours wall s | FreeCAD wall s | ratio | ours CPU s | FreeCAD CPU s | ours cores "
        "| ours peak MiB | limit MiB | FreeCAD peak MiB |",
        "|---|---|---|---|---|---|---|---|---|---|---|---|",
    ]
    for step, size, runs, ours, theirs in rows:
        size /= MiB
        name = (step.name if step.parent.name == "step" else
                "sphere 10 m across" if step.name.startswith("sphere") else f"{parts}-part assembly")
        lines.append(
            f"| {name} | {size:.2f} | {runs} | {ours['wall']:.2f} | {theirs['wall']:.2f} | "
            f"{ours['wall'] / theirs['wall']:.2f} | {ours['cpu']:.2f} | {theirs['cpu']:.2f} | "
            f"{ours['cpu'] / ours['wall']:.2f} | {ours['peak']:.0f} | {4 * size + 64:.0f} | {theirs['peak']:.0f} |")
    return "\n".join(lines) + "\n"


if __name__ == "__main__":
    main()
