"""The wiki page every fresh stand-in publishes, so that an import has something to import."""

import json

from glb import box_glb

SLUG = "demo-relay-board-12"

BOARD = """(kicad_pcb (version 20221018) (generator pcbnew)
  (general (thickness 1.6))
  (paper "A4")
  (layers
    (0 "F.Cu" signal)
    (31 "B.Cu" signal)
    (44 "Edge.Cuts" user)
  )
  (net 0 "")
  (net 1 "COIL+")
  (net 2 "COIL-")
  (footprint "Relay_THT:Relay_SPDT_SANYOU_SRD_Series_Form_C" (layer "F.Cu") (at 20 13)
    (fp_text reference "K1" (at 0 -9) (layer "F.SilkS"))
    (pad "1" thru_hole circle (at 0 0) (size 2 2) (drill 1) (layers "*.Cu") (net 1 "COIL+"))
    (pad "2" thru_hole circle (at 12 0) (size 2 2) (drill 1) (layers "*.Cu") (net 2 "COIL-"))
  )
  (gr_rect (start 0 0) (end 50 26) (layer "Edge.Cuts") (width 0.1))
)
"""

FOOTPRINT = {
    "name": "demo-relay-board",
    "units": "mm",
    "outline": {"width": 50, "height": 26},
    "pads": [
        {"name": "VCC", "x": 2.54, "y": 2.54},
        {"name": "GND", "x": 2.54, "y": 5.08},
        {"name": "IN", "x": 2.54, "y": 7.62},
    ],
}


def seed(store):
    glb_path = f"{SLUG}.glb"
    store.seed_wiki_page(
        SLUG,
        "component",
        "Demo relay board",
        {
            "description": "A single-channel 12 V relay board with a driver transistor and a flyback diode.",
            "model_3d_path": glb_path,
        },
        {
            glb_path: box_glb(50.0, 26.0, 18.0, "relay_board"),
            f"{SLUG}.kicad_pcb": BOARD.encode(),
            f"{SLUG}_footprint.json": json.dumps(FOOTPRINT, indent=2).encode(),
        },
    )
