"""The wiki pages every stand-in publishes, so that an import has something to import both ways:
pages whose GLB carries the molecule anchor and one whose GLB is a plain conversion without it,
pages with a board or a footprint and one with neither."""

import json

from glb import box_glb

SLUG = "demo-relay-board-12"


def kicad_board(width, height, footprint, reference, nets):
    """A small KiCad board file: an outline and one footprint whose pads sit on `nets`."""
    net_lines = "".join(f'  (net {n} "{name}")\n' for n, name in enumerate(nets, 1))
    pads = "".join(
        f'    (pad "{n}" thru_hole circle (at {2.54 * (n - 1):g} 0) (size 1.7 1.7) (drill 1) (layers "*.Cu") (net {n} "{name}"))\n'
        for n, name in enumerate(nets, 1)
    )
    return f"""(kicad_pcb (version 20221018) (generator pcbnew)
  (general (thickness 1.6))
  (paper "A4")
  (layers
    (0 "F.Cu" signal)
    (31 "B.Cu" signal)
    (44 "Edge.Cuts" user)
  )
  (net 0 "")
{net_lines}  (footprint "{footprint}" (layer "F.Cu") (at {width / 2:g} {height / 2:g})
    (fp_text reference "{reference}" (at 0 -3) (layer "F.SilkS"))
{pads}  )
  (gr_rect (start 0 0) (end {width:g} {height:g}) (layer "Edge.Cuts") (width 0.1))
)
""".encode()


def footprint(name, width, height, pads):
    """The wiki's footprint document: the outline and the attach points, in millimetres."""
    return json.dumps({
        "name": name,
        "units": "mm",
        "outline": {"width": width, "height": height},
        "pads": [{"name": pad, "x": 2.54, "y": 2.54 * (n + 1)} for n, pad in enumerate(pads)],
    }, indent=2).encode()


# slug: (title, description, model size in mm, anchored GLB, further files of the page)
PAGES = {
    SLUG: (
        "Demo relay board",
        "A single-channel 12 V relay board with a driver transistor and a flyback diode.",
        (50.0, 26.0, 18.0), True,
        {
            f"{SLUG}.kicad_pcb": kicad_board(50, 26, "Relay_THT:Relay_SPDT_SANYOU_SRD_Series_Form_C", "K1",
                                             ["COIL+", "COIL-"]),
            f"{SLUG}_footprint.json": footprint("demo-relay-board", 50, 26, ["VCC", "GND", "IN"]),
        },
    ),
    "quombles-taprite-solenoid-638-0031-v1": (
        "Quombles Taprite solenoid 638-0031",
        "A 5 V push-pull solenoid, 4.5 mm stroke, with a two-pin JST PH lead.",
        (12.0, 11.0, 20.5), True,
        {"quombles-taprite-solenoid-638-0031-v1_footprint.json":
            footprint("quombles-taprite-solenoid-638-0031", 12, 11, ["+", "-"])},
    ),
    "usb-c-breakout-2": (
        "USB-C breakout",
        "A USB-C receptacle on a 2.54 mm header: VBUS, GND, CC1, CC2, D+ and D-. "
        "Its GLB is a plain conversion, published before the anchored one.",
        (20.0, 16.0, 4.8), False,
        {
            "usb-c-breakout-2.kicad_pcb": kicad_board(20, 16, "Connector_PinHeader_2.54mm:PinHeader_1x06_P2.54mm_Vertical",
                                                      "J1", ["VBUS", "GND", "CC1", "CC2", "D+", "D-"]),
        },
    ),
    "m3-standoff-10mm-4": (
        "M3 standoff, 10 mm",
        "A hexagonal brass standoff, M3 thread, 10 mm long: a mechanical part without pads.",
        (5.5, 5.5, 10.0), True,
        {},
    ),
}


def seed(store):
    for slug, (title, description, size, anchored, files) in PAGES.items():
        glb_path = f"{slug}.glb"
        store.seed_wiki_page(
            slug,
            "component",
            title,
            {"description": description, "model_3d_path": glb_path},
            {glb_path: box_glb(*size, slug.replace("-", "_"), anchored=anchored), **files},
        )
