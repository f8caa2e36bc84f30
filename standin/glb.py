"""Small binary glTF (GLB) files: a flat box whose root node is the molecule anchor, or, as a plain
conversion makes them, a box without that node.

Run as a script to write one: `/usr/bin/python3 standin/glb.py out.glb [width depth height]`
(millimetres; the model is stored in metres, as glTF wants).
"""

import json
import struct
import sys

MAGIC = b"glTF"
JSON_CHUNK = 0x4E4F534A  # "JSON"
BIN_CHUNK = 0x004E4942  # "BIN\0"

# The eight corners of a unit box and its twelve triangles, outward facing.
CORNERS = [(x, y, z) for z in (0.0, 1.0) for y in (0.0, 1.0) for x in (0.0, 1.0)]
TRIANGLES = [
    (0, 2, 1), (1, 2, 3),  # bottom
    (4, 5, 6), (5, 7, 6),  # top
    (0, 1, 4), (1, 5, 4),  # front
    (2, 6, 3), (3, 6, 7),  # back
    (0, 4, 2), (2, 4, 6),  # left
    (1, 3, 5), (3, 7, 5),  # right
]


def _pad(data, filler):
    return data + filler * (-len(data) % 4)


def box_glb(width_mm, depth_mm, height_mm, mesh_name="board", anchored=True):
    """A GLB of one box mesh under a node named "molecule_anchor" at the origin; without
    `anchored`, the mesh's node alone."""
    size = (width_mm / 1000.0, depth_mm / 1000.0, height_mm / 1000.0)
    positions = [tuple(c * s for c, s in zip(corner, size)) for corner in CORNERS]
    vertex_bytes = b"".join(struct.pack("<3f", *p) for p in positions)
    index_bytes = b"".join(struct.pack("<3H", *t) for t in TRIANGLES)
    binary = _pad(vertex_bytes, b"\0") + _pad(index_bytes, b"\0")
    document = {
        "asset": {"version": "2.0", "generator": "ostrel standin"},
        "scene": 0,
        "scenes": [{"nodes": [0]}],
        "nodes": [
            {"name": "molecule_anchor", "children": [1]},
            {"name": mesh_name, "mesh": 0},
        ] if anchored else [{"name": mesh_name, "mesh": 0}],
        "meshes": [{"name": mesh_name, "primitives": [{"attributes": {"POSITION": 0}, "indices": 1}]}],
        "accessors": [
            {"bufferView": 0, "componentType": 5126, "count": len(positions), "type": "VEC3",
             "min": [0.0, 0.0, 0.0], "max": list(size)},
            {"bufferView": 1, "componentType": 5123, "count": 3 * len(TRIANGLES), "type": "SCALAR"},
        ],
        "bufferViews": [
            {"buffer": 0, "byteOffset": 0, "byteLength": len(vertex_bytes), "target": 34962},
            {"buffer": 0, "byteOffset": len(_pad(vertex_bytes, b"\0")), "byteLength": len(index_bytes), "target": 34963},
        ],
        "buffers": [{"byteLength": len(binary)}],
    }
    text = _pad(json.dumps(document, separators=(",", ":")).encode(), b" ")
    chunks = struct.pack("<II", len(text), JSON_CHUNK) + text + struct.pack("<II", len(binary), BIN_CHUNK) + binary
    return MAGIC + struct.pack("<II", 2, 12 + len(chunks)) + chunks


def json_chunk(glb):
    """The glTF document of a GLB, or None when the bytes are not one."""
    if len(glb) < 20 or glb[:4] != MAGIC:
        return None
    (length,) = struct.unpack_from("<I", glb, 12)
    if 20 + length > len(glb):
        return None
    try:
        return json.loads(glb[20 : 20 + length])
    except ValueError:
        return None


if __name__ == "__main__":
    if len(sys.argv) not in (2, 5):
        sys.exit("usage: glb.py OUT.glb [WIDTH DEPTH HEIGHT]  (millimetres)")
    dimensions = [float(v) for v in sys.argv[2:]] or [30.0, 20.0, 1.6]
    with open(sys.argv[1], "wb") as out:
        out.write(box_glb(*dimensions))
