"""A strict reader of multipart/form-data bodies as the command-line client writes them.

Each part is "--boundary CRLF", its header lines, an empty line, the content and CRLF; the body
ends with "--boundary--" and an optional CRLF. Field names and file names are raw UTF-8 between
double quotes, never escaped, so a file name runs to the last quote of its header line.
"""

import re
from dataclasses import dataclass

DISPOSITION = re.compile(r'form-data; *name="(?P<name>[^"]*)"(?:; *filename="(?P<filename>.*)")? *')


class FormError(ValueError):
    """The body is not a well-formed multipart/form-data body."""


@dataclass
class Part:
    name: str
    filename: str | None  # None for a text field
    content: bytes


def boundary_of(content_type):
    """The boundary of a "multipart/form-data; boundary=..." content type."""
    kind, _, parameters = (content_type or "").partition(";")
    if kind.strip().lower() != "multipart/form-data":
        raise FormError("expected a multipart/form-data body")
    for parameter in parameters.split(";"):
        key, _, value = parameter.strip().partition("=")
        if key.lower() == "boundary":
            value = value.strip('"')
            if 0 < len(value) <= 200:
                return value
    raise FormError("multipart/form-data without a usable boundary")


def _part(section):
    if not section.startswith(b"\r\n") or not section.endswith(b"\r\n"):
        raise FormError("multipart part not framed by line breaks")
    head, separator, content = section[2:-2].partition(b"\r\n\r\n")
    if not separator:
        raise FormError("multipart part without an empty line after its headers")
    disposition = None
    for line in head.split(b"\r\n"):
        key, colon, value = line.partition(b":")
        if not colon:
            raise FormError("malformed multipart header line")
        if key.strip().lower() == b"content-disposition":
            try:
                disposition = DISPOSITION.fullmatch(value.strip().decode("utf-8"))
            except UnicodeDecodeError:
                raise FormError("multipart header is not UTF-8") from None
            if disposition is None:
                raise FormError("unreadable Content-Disposition in a multipart part")
    if disposition is None:
        raise FormError("multipart part without Content-Disposition")
    return Part(disposition["name"], disposition["filename"], content)


def parse_form(content_type, body):
    """The parts of the body in order; raises FormError."""
    delimiter = b"--" + boundary_of(content_type).encode("latin-1", "replace")
    sections = body.split(delimiter)
    if len(sections) < 2 or sections[0] != b"":
        raise FormError("multipart body does not start with its boundary")
    if sections[-1] not in (b"--", b"--\r\n"):
        raise FormError("multipart body does not end with its closing boundary")
    return [_part(section) for section in sections[1:-1]]
