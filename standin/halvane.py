"""Halvane, the molecule service: create, optimisation queueing, delete and wiki import."""

import re

from multipart import FormError, parse_form
from service import ApiError, ServiceHandler, field_of, json_answer
from storage import NotFound, Unusable

SOURCE_TYPES = ("kicad", "fusion", "easyeda")
TEXT_FIELDS = ("sourceType", "name", "username", "description")
FILE_FIELDS = (
    "glbFile", "kicadPcbFile", "kicadSchFile", "kicadProFile", "usdzFile", "f3dFile", "brdFile",
    "schFile", "silkscreenTopFile", "silkscreenBottomFile", "objFile",
)
EXTRA_FIELD = re.compile(r"extraFile_(0|[1-9][0-9]{0,5})")

NO_ATTACH_POINTS = (
    "the page has neither a _footprint.json nor a board file; the molecule has no wire attach points"
)


def _text(part):
    if part.filename is not None:
        raise ApiError(400, f"field {part.name!r} must be a text field, not a file")
    try:
        return part.content.decode("utf-8")
    except UnicodeDecodeError:
        raise ApiError(400, f"field {part.name!r} is not UTF-8") from None


def read_create_form(content_type, body):
    """(text fields, [(field, filename, content)]) of a create upload, checked field by field."""
    try:
        parts = parse_form(content_type, body)
    except FormError as error:
        raise ApiError(400, str(error)) from None
    texts, files, seen = {}, [], set()
    for part in parts:
        if part.name in seen:
            raise ApiError(400, f"field {part.name!r} given twice")
        seen.add(part.name)
        if part.name in TEXT_FIELDS:
            texts[part.name] = _text(part)
        elif part.name in FILE_FIELDS or EXTRA_FIELD.fullmatch(part.name):
            if not part.filename:
                raise ApiError(400, f"field {part.name!r} must be a file with a file name")
            files.append((part.name, part.filename, part.content))
        else:
            raise ApiError(400, f"unknown field {part.name!r}")
    for name in ("sourceType", "name", "username"):
        if not texts.get(name):
            raise ApiError(400, f"missing field {name!r}")
    if texts["sourceType"] not in SOURCE_TYPES:
        raise ApiError(400, f"sourceType must be one of {', '.join(SOURCE_TYPES)}")
    if not files:
        raise ApiError(400, "no files uploaded")
    return texts, files


class HalvaneHandler(ServiceHandler):
    SERVICE = "halvane"
    ROUTES = [
        ("GET", "/", "probe", False),
        ("POST", "/api/molecules/create", "create", True),
        ("POST", "/api/molecules/queue-optimization", "queue_optimization", True),
        ("POST", "/api/molecules/queue-fusion-optimization", "queue_fusion_optimization", True),
        ("POST", "/api/molecules/import", "import_from_wiki", True),
        ("DELETE", "/api/molecules/{owner}/{name}", "delete", True),
    ]

    def create(self, request):
        texts, files = read_create_form(request.headers.get("Content-Type"), request.body)
        version = self.server.store.add_version(
            texts["username"], texts["name"], texts["sourceType"], texts.get("description", ""), files
        )
        return json_answer({"version": version, "owner": texts["username"], "name": texts["name"],
                            "files": [filename for _, filename, _ in files]})

    def queue_optimization(self, request):
        body = request.json_object()
        job = {
            "filename": field_of(body, "filename", str),
            "isKiCadModel": field_of(body, "isKiCadModel", bool),
            "moleculeName": field_of(body, "moleculeName", str, non_empty=True),
            "username": field_of(body, "username", str, non_empty=True),
            "version": field_of(body, "version", str, non_empty=True),
        }
        return self._queue("kicad", job)

    def queue_fusion_optimization(self, request):
        body = request.json_object()
        job = {
            "brdFilename": field_of(body, "brdFilename", str, nullable=True),
            "f3dFilename": field_of(body, "f3dFilename", str, nullable=True),
            "moleculeName": field_of(body, "moleculeName", str, non_empty=True),
            "silkscreenTopFilename": field_of(body, "silkscreenTopFilename", str, nullable=True),
            "usdzFilename": field_of(body, "usdzFilename", str, nullable=True),
            "username": field_of(body, "username", str, non_empty=True),
            "version": field_of(body, "version", str, non_empty=True),
        }
        return self._queue("fusion", job)

    def _queue(self, kind, job):
        try:
            job_id = self.server.store.queue_job(kind, job["username"], job["moleculeName"], job["version"], job)
        except NotFound as error:
            raise ApiError(404, str(error)) from None
        return json_answer({"result": {"jobId": job_id, "status": "queued"}})

    def delete(self, request):
        owner, name = request.params["owner"], request.params["name"]
        try:
            versions = self.server.store.delete_molecule(owner, name)
        except NotFound as error:
            raise ApiError(404, str(error)) from None
        return json_answer({"deleted": True, "owner": owner, "name": name, "versions": versions})

    def import_from_wiki(self, request):
        body = request.json_object()
        include_source = field_of(body, "includeSource", bool)
        name = field_of(body, "name", str, non_empty=True)
        owner = field_of(body, "owner", str, non_empty=True)
        slug = field_of(body, "wikiRef", str, non_empty=True)
        try:
            version, paths = self.server.store.import_wiki_page(owner, name, slug, include_source)
        except NotFound as error:
            raise ApiError(404, str(error)) from None
        except Unusable as error:
            raise ApiError(400, str(error)) from None
        lowered = [p.lower() for p in paths]
        attachable = any(p.endswith(("_footprint.json", ".kicad_pcb", ".brd")) for p in lowered)
        return json_answer({"version": version, "owner": owner, "name": name,
                            "warnings": [] if attachable else [NO_ATTACH_POINTS]})
