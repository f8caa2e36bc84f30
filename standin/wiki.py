"""The wiki: published pages, their file lists and their files, read without credentials."""

from service import Answer, ApiError, ServiceHandler, json_answer


class WikiHandler(ServiceHandler):
    SERVICE = "wiki"
    ROUTES = [
        ("GET", "/", "probe", False),
        ("GET", "/api/v1/pages/{slug}", "page", False),
        ("GET", "/api/v1/pages/{slug}/files", "files", False),
        ("GET", "/blob/{kind}/{slug}/{path+}", "blob", False),
    ]

    def _page(self, slug):
        page = self.server.store.wiki_page(slug)
        if page is None:
            raise ApiError(404, f"no page {slug!r}")
        return page

    def page(self, request):
        slug = request.params["slug"]
        kind, title, metadata = self._page(slug)
        return json_answer({"page": {"type": kind, "slug": slug, "title": title, "status": "published"},
                            "metadata": metadata})

    def files(self, request):
        slug = request.params["slug"]
        self._page(slug)
        return json_answer({"files": [{"path": path} for path in self.server.store.wiki_file_paths(slug)]})

    def blob(self, request):
        p = request.params
        content = self.server.store.wiki_blob(p["kind"], p["slug"], p["path"])
        if content is None:
            raise ApiError(404, f"no file {p['path']!r} on {p['kind']} page {p['slug']!r}")
        content_type = "model/gltf-binary" if p["path"].lower().endswith(".glb") else "application/octet-stream"
        return Answer(200, content, content_type)
