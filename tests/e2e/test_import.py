"""import through the real program: the wiki requests for unusual pages, slugs, GLBs and file lists, the
Halvane request and every line printed. The main path, the token, the failures of the page, the GLB
and the import are cases of tests/unit/commands/import_test.cpp."""

import pytest

from conftest import DEFAULT_URLS, ERROR, OK, WARN, Response, closed_port_url, glb_with, json_response

SLUG = "relay-board-12"
GLB_PATH = "models/relay.glb"
PAGE = "/api/v1/pages/relay-board-12"
FILES = PAGE + "/files"
BLOB = "/blob/component/relay-board-12/models/relay.glb"
IMPORT = "/api/molecules/import"

PRIVATE = " (Private molecules aren't supported by import yet — make it public, or share its GLB.)"
NO_ATTACH = (
    "the wiki page has neither a _footprint.json nor a board file — the molecule will have NO wire "
    "attach points in Halvane. Publish the footprint or the board (molecule-publish skill), then re-import."
)
NO_ANCHOR = (
    "{path} has no molecule_anchor node — it looks like a plain (unanchored) conversion, likely the "
    "wiki's publish-time auto-convert shadowing the OCCT molecule GLB. The board will import off-origin. "
    "Re-publish the anchored GLB as <slug>.glb (see the molecule-publish skill), then re-import."
)


def glb(anchored=True, size=None):
    """A binary glTF with one JSON chunk, optionally padded with a binary tail to `size` bytes."""
    nodes = [{"name": "Board"}] + ([{"name": "molecule_anchor"}] if anchored else [])
    data = glb_with({"asset": {"version": "2.0"}, "nodes": nodes})
    if size is not None:
        assert size >= len(data)
        data += b"\0" * (size - len(data))
    return data


def page_answer(glb_path=GLB_PATH, kind="component"):
    return {"page": {"type": kind, "title": "Relay board"}, "metadata": {"model_3d_path": glb_path}}


def line(tag, text):
    return tag + text.encode() + b"\n"


def success(slug, owner, name, glb_path, kb, version):
    return line(
        OK,
        f"Imported '{slug}' → {owner}/{name} (server-side: reused wiki GLB {glb_path}, {kb} KB, sources "
        f"carried, footprint attached from the page's board; no re-optimization). Version {version}. "
        f"{DEFAULT_URLS['halvane']}/{owner}/molecules/{name}",
    )


@pytest.fixture
def published(services):
    """A public molecule with an anchored GLB and a footprint; tests re-script what they change."""
    services.wiki.reply("GET", PAGE, json_response(page_answer()))
    services.wiki.reply("GET", FILES, json_response({"files": [{"path": "relay_footprint.json"}]}))
    services.wiki.reply("GET", BLOB, Response(200, glb(size=3000)))
    services.halvane.reply("POST", IMPORT, json_response({"version": "4"}))
    return services


def targets(service):
    return [(r.method, r.target) for r in service.requests]


# --- the requests it makes -----------------------------------------------------------------------


@pytest.mark.parametrize(
    "answer, kind",
    [
        (page_answer(kind="board"), "board"),
        ({"page": {"type": "Part_v2"}, "metadata": {"model_3d_path": GLB_PATH}}, "Part_v2"),
        ({"metadata": {"model_3d_path": GLB_PATH}}, "component"),
        ({"page": {"type": 3}, "metadata": {"model_3d_path": GLB_PATH}}, "component"),
        ({"page": "board", "metadata": {"model_3d_path": GLB_PATH}}, "component"),
        ({"page": {}, "metadata": {"model_3d_path": GLB_PATH}}, "component"),
    ],
)
def test_page_type_picks_the_blob_area(run, published, answer, kind):
    published.wiki.reply("GET", PAGE, json_response(answer))
    published.wiki.reply("GET", f"/blob/{kind}/relay-board-12/models/relay.glb", Response(200, glb()))
    r = run("import", SLUG, "--owner", "lab")
    assert (r.returncode, r.stderr) == (0, b""), r.stderr
    assert targets(published.wiki)[2] == ("GET", f"/blob/{kind}/relay-board-12/models/relay.glb")


def test_slug_is_one_percent_encoded_segment_and_shown_as_typed(run, published):
    slug = "acme/relay?x=1#top-3"
    segment = "acme%2Frelay%3Fx%3D1%23top-3"
    published.wiki.reply("GET", f"/api/v1/pages/{segment}", json_response(page_answer("glb/deep/a.glb")))
    published.wiki.reply("GET", f"/api/v1/pages/{segment}/files", json_response({"files": [{"path": "a.brd"}]}))
    published.wiki.reply("GET", f"/blob/component/{segment}/glb/deep/a.glb", Response(200, glb(size=1024)))
    r = run("import", slug, "--owner", "lab")
    assert (r.returncode, r.stderr) == (0, b""), r.stderr
    assert [t for _, t in targets(published.wiki)] == [
        f"/api/v1/pages/{segment}",
        f"/api/v1/pages/{segment}/files",
        f"/blob/component/{segment}/glb/deep/a.glb",
    ]
    assert published.halvane.requests[0].json()["wikiRef"] == slug
    assert r.stdout == success(slug, "lab", "acme/relay?x=1#top", "glb/deep/a.glb", 1, "4")


# --- failures of the page, the GLB and the import ------------------------------------------------


@pytest.mark.parametrize("failure", ["not json", "closed port"])
def test_page_that_is_not_json_or_unreachable_is_a_read_failure(run, published, failure):
    env = {}
    wiki = published.wiki.url
    if failure == "not json":
        published.wiki.reply("GET", PAGE, Response(200, b"<html>"))
    else:
        wiki = closed_port_url() + "/wiki"
        env["OSTREL_WIKI_URL"] = wiki
    r = run("import", SLUG, "--owner", "lab", env=env)
    assert r.returncode == 1
    prefix = line(ERROR, f"could not read molecule '{SLUG}' from the wiki ({wiki}): ")[:-1]
    assert r.stderr.startswith(prefix)
    assert r.stderr.endswith((PRIVATE + "\n").encode())
    assert r.stderr.count(b"\n") == 1
    assert published.halvane.requests == []


# --- the GLB anchor and the page's files ---------------------------------------------------------


@pytest.mark.parametrize(
    "data, warned",
    [
        (glb(anchored=True), False),
        (glb(anchored=False), True),
        (b"not a glb at all", True),
        (glb(anchored=True)[:40], True),
    ],
)
def test_glb_without_an_anchor_warns_and_still_imports(run, published, data, warned):
    published.wiki.reply("GET", BLOB, Response(200, data))
    r = run("import", SLUG, "--owner", "lab")
    assert r.returncode == 0, r.stderr
    assert r.stderr == (line(WARN, NO_ANCHOR.format(path=GLB_PATH)) if warned else b"")
    assert r.stdout == success(SLUG, "lab", "relay-board", GLB_PATH, 0, "4")


@pytest.mark.parametrize(
    "files, warned",
    [
        (json_response({"files": [{"path": "pcb/Board.KiCad_PCB"}]}), False),
        (json_response({"files": [{"path": "old/x.BRD"}]}), False),
        (json_response({"files": [{"path": "symbols/U1_Footprint.JSON"}]}), False),
        (json_response({"files": [{"path": "BOARD.\u212Aicad_pcb"}]}), False),
        (json_response({"files": [7, {"name": "a.brd"}, {"path": ["a.brd"]}, {"path": "z.brd"}]}), False),
        (json_response({"files": [{"path": "x.brd.bak"}, {"path": "footprint.json"}]}), True),
        (json_response({"files": []}), True),
        (json_response([{"path": "a.kicad_pcb"}]), True),
        (json_response({"files": {"path": "a.kicad_pcb"}}), True),
        (Response(500, b'{"files":[{"path":"a.kicad_pcb"}]}'), True),
        (Response(200, b"{not json"), True),
    ],
)
def test_page_files_decide_the_attach_point_warning(run, published, files, warned):
    published.wiki.reply("GET", FILES, files)
    r = run("import", SLUG, "--owner", "lab")
    assert r.returncode == 0, r.stderr
    assert r.stderr == (line(WARN, NO_ATTACH) if warned else b"")
    assert targets(published.wiki) == [("GET", PAGE), ("GET", FILES), ("GET", BLOB)]


# --- what the import's answer adds ---------------------------------------------------------------


@pytest.mark.parametrize(
    "answer, version, warnings",
    [
        ({"version": "12", "warnings": []}, "12", []),
        ({"warnings": ["no thumbnail"]}, "?", ["no thumbnail"]),
        ({"version": 12}, "?", []),
        ({"version": None, "warnings": "just one"}, "?", []),
        (
            {"version": "v2", "warnings": ["first", {"b": 1, "a": [1, "é"]}, 3, None, "last"]},
            "v2",
            ["first", '{"a":[1,"é"],"b":1}', "3", "null", "last"],
        ),
        ([1, 2], "?", []),
    ],
)
def test_import_answer_gives_version_and_warnings(run, published, answer, version, warnings):
    published.halvane.reply("POST", IMPORT, json_response(answer))
    published.wiki.reply("GET", FILES, json_response({}))
    r = run("import", SLUG, "--owner", "lab")
    assert r.returncode == 0, r.stderr
    assert r.stderr == line(WARN, NO_ATTACH) + b"".join(line(WARN, w) for w in warnings)
    assert r.stdout == success(SLUG, "lab", "relay-board", GLB_PATH, 2, version)


@pytest.mark.parametrize("size, kb", [(1023, 0), (1024, 1), (2047, 1), (2048, 2), (1024 * 1024 + 5, 1024)])
def test_size_is_whole_kilobytes_rounded_down(run, published, size, kb):
    published.wiki.reply("GET", BLOB, Response(200, glb(size=size)))
    r = run("import", SLUG, "--owner", "lab")
    assert (r.returncode, r.stderr) == (0, b""), r.stderr
    assert r.stdout == success(SLUG, "lab", "relay-board", GLB_PATH, kb, "4")
