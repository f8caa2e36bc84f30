"""Tamsel, the second service: the molecule list."""

from service import ServiceHandler, json_answer


class TamselHandler(ServiceHandler):
    SERVICE = "tamsel"
    ROUTES = [
        ("GET", "/", "probe", False),
        ("GET", "/molecules", "molecules", True),
    ]

    def molecules(self, request):
        return json_answer(self.server.store.list_molecules())
