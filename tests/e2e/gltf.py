"""A GLB as the tests judge it: the Khronos glTF validator's report, and the size of the model's
bounding box in the scene, worked out from the JSON chunk (accessor bounds and node transforms).
"""

import json
import os
import shutil
import struct
import subprocess

from conftest import PROJECT_ROOT

# Where `scripts/install-deps test` puts the validator (npm package gltf-validator).
VALIDATOR_MODULES = os.path.join(PROJECT_ROOT, ".deps", "node", "node_modules")
VALIDATE_SCRIPT = os.path.join(os.path.dirname(os.path.abspath(__file__)), "gltf_validate.js")


def validator_missing():
    """Why the validator cannot run, or None."""
    if not (shutil.which("node") or shutil.which("nodejs")):
        return "node is missing; scripts/install-deps test installs it (nodejs)"
    if not os.path.isdir(os.path.join(VALIDATOR_MODULES, "gltf-validator")):
        return f"gltf-validator is missing from {VALIDATOR_MODULES}; scripts/install-deps test installs it"
    return None


def validate(path):
    """The validator's report (a dict) on the GLB at `path`."""
    node = shutil.which("node") or shutil.which("nodejs")
    result = subprocess.run([node, VALIDATE_SCRIPT, str(path)], capture_output=True, text=True, timeout=120,
                            env={"NODE_PATH": VALIDATOR_MODULES, "PATH": "/usr/bin:/bin"})
    assert result.returncode == 0, result.stderr
    return json.loads(result.stdout)


def json_chunk(data):
    magic, version, length = struct.unpack_from("<4sII", data, 0)
    assert (magic, version, length) == (b"glTF", 2, len(data))
    chunk_length, chunk_type = struct.unpack_from("<I4s", data, 12)
    assert chunk_type == b"JSON"
    return json.loads(data[20 : 20 + chunk_length])


def _multiply(a, b):
    """4×4 matrices in glTF's column-major order."""
    return [sum(a[row + 4 * k] * b[k + 4 * col] for k in range(4)) for col in range(4) for row in range(4)]


def _local(node):
    if "matrix" in node:
        return list(node["matrix"])
    x, y, z, w = node.get("rotation", [0, 0, 0, 1])
    sx, sy, sz = node.get("scale", [1, 1, 1])
    rotation = [1 - 2 * (y * y + z * z), 2 * (x * y + z * w), 2 * (x * z - y * w), 0,
                2 * (x * y - z * w), 1 - 2 * (x * x + z * z), 2 * (y * z + x * w), 0,
                2 * (x * z + y * w), 2 * (y * z - x * w), 1 - 2 * (x * x + y * y), 0,
                0, 0, 0, 1]
    matrix = _multiply(rotation, [sx, 0, 0, 0, 0, sy, 0, 0, 0, 0, sz, 0, 0, 0, 0, 1])
    matrix[12:15] = node.get("translation", [0, 0, 0])
    return matrix


def scene_size(gltf):
    """Width, height and depth of the scene's bounding box, in the file's units (metres)."""
    low, high = [float("inf")] * 3, [float("-inf")] * 3

    def visit(index, parent):
        node = gltf["nodes"][index]
        world = _multiply(parent, _local(node))
        for primitive in gltf["meshes"][node["mesh"]]["primitives"] if "mesh" in node else []:
            accessor = gltf["accessors"][primitive["attributes"]["POSITION"]]
            for corner in range(8):
                p = [accessor["max" if corner >> i & 1 else "min"][i] for i in range(3)]
                for i in range(3):
                    v = sum(world[i + 4 * k] * p[k] for k in range(3)) + world[12 + i]
                    low[i], high[i] = min(low[i], v), max(high[i], v)
        for child in node.get("children", []):
            visit(child, world)

    for root in gltf["scenes"][gltf.get("scene", 0)]["nodes"]:
        visit(root, [1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1])
    return [h - l for l, h in zip(low, high)]
