"""The stand-in's state: molecules, their versions and files, queued jobs and wiki pages, in SQLite.

Every operation opens its own connection and runs in one transaction, so a process killed at any
moment leaves the database as it was before or after a whole operation. The database is in WAL
mode; writers take the write lock at BEGIN, so two uploads of the same molecule never pick the
same version number.
"""

import contextlib
import datetime
import json
import re
import sqlite3

SCHEMA = """
CREATE TABLE IF NOT EXISTS molecules (
    id             INTEGER PRIMARY KEY,
    owner          TEXT NOT NULL,
    name           TEXT NOT NULL,
    latest_version INTEGER NOT NULL,
    UNIQUE (owner, name)
);
CREATE TABLE IF NOT EXISTS versions (
    molecule_id INTEGER NOT NULL REFERENCES molecules (id) ON DELETE CASCADE,
    version     INTEGER NOT NULL,
    source_type TEXT NOT NULL,
    description TEXT NOT NULL,
    wiki_ref    TEXT,
    created_at  TEXT NOT NULL,
    PRIMARY KEY (molecule_id, version)
);
CREATE TABLE IF NOT EXISTS files (
    molecule_id INTEGER NOT NULL,
    version     INTEGER NOT NULL,
    position    INTEGER NOT NULL,
    field       TEXT NOT NULL,
    filename    TEXT NOT NULL,
    content     BLOB NOT NULL,
    PRIMARY KEY (molecule_id, version, position),
    FOREIGN KEY (molecule_id, version) REFERENCES versions (molecule_id, version) ON DELETE CASCADE
);
CREATE TABLE IF NOT EXISTS jobs (
    id         INTEGER PRIMARY KEY AUTOINCREMENT,
    kind       TEXT NOT NULL,
    owner      TEXT NOT NULL,
    name       TEXT NOT NULL,
    version    TEXT NOT NULL,
    request    TEXT NOT NULL,
    status     TEXT NOT NULL,
    created_at TEXT NOT NULL
);
CREATE TABLE IF NOT EXISTS wiki_pages (
    slug     TEXT PRIMARY KEY,
    kind     TEXT NOT NULL,
    title    TEXT NOT NULL,
    metadata TEXT NOT NULL
);
CREATE TABLE IF NOT EXISTS wiki_files (
    slug    TEXT NOT NULL REFERENCES wiki_pages (slug) ON DELETE CASCADE,
    path    TEXT NOT NULL,
    content BLOB NOT NULL,
    PRIMARY KEY (slug, path)
);
"""


class NotFound(Exception):
    """The named molecule, version or wiki page does not exist."""


class Unusable(Exception):
    """The thing exists but cannot serve the request (a wiki page without a published GLB)."""


def version_text(number):
    return f"v{number}"


def version_number(text):
    """The N of "vN", or None when the text is not a version name."""
    match = re.fullmatch(r"v([1-9][0-9]{0,17})", text)
    return int(match.group(1)) if match else None


def _now():
    return datetime.datetime.now(datetime.timezone.utc).isoformat(timespec="seconds")


class Store:
    def __init__(self, path):
        self.path = str(path)
        with contextlib.closing(sqlite3.connect(self.path, timeout=30, isolation_level=None)) as db:
            db.execute("PRAGMA journal_mode=WAL")
            db.executescript(SCHEMA)

    @contextlib.contextmanager
    def transaction(self):
        """One connection, one transaction: committed when the block ends, rolled back if it raises."""
        db = sqlite3.connect(self.path, timeout=30, isolation_level=None)
        try:
            db.execute("PRAGMA foreign_keys=ON")
            db.execute("BEGIN IMMEDIATE")
            try:
                yield db
            except BaseException:
                if db.in_transaction:
                    db.execute("ROLLBACK")
                raise
            db.execute("COMMIT")
        finally:
            db.close()

    # Molecules

    def add_version(self, owner, name, source_type, description, files, wiki_ref=None):
        """Stores a new version of (owner, name), creating the molecule when needed; returns "vN".

        `files` is a list of (field, filename, content) in upload order.
        """
        with self.transaction() as db:
            return version_text(self._add_version(db, owner, name, source_type, description, files, wiki_ref))

    def _add_version(self, db, owner, name, source_type, description, files, wiki_ref):
        row = db.execute("SELECT id, latest_version FROM molecules WHERE owner = ? AND name = ?", (owner, name)).fetchone()
        if row is None:
            molecule_id = db.execute(
                "INSERT INTO molecules (owner, name, latest_version) VALUES (?, ?, 1)", (owner, name)
            ).lastrowid
            number = 1
        else:
            molecule_id, number = row[0], row[1] + 1
            db.execute("UPDATE molecules SET latest_version = ? WHERE id = ?", (number, molecule_id))
        db.execute(
            "INSERT INTO versions (molecule_id, version, source_type, description, wiki_ref, created_at)"
            " VALUES (?, ?, ?, ?, ?, ?)",
            (molecule_id, number, source_type, description, wiki_ref, _now()),
        )
        db.executemany(
            "INSERT INTO files (molecule_id, version, position, field, filename, content) VALUES (?, ?, ?, ?, ?, ?)",
            [(molecule_id, number, i, field, filename, content) for i, (field, filename, content) in enumerate(files)],
        )
        return number

    def delete_molecule(self, owner, name):
        """Removes the molecule with every version and file; returns how many versions it had."""
        with self.transaction() as db:
            row = db.execute("SELECT id, latest_version FROM molecules WHERE owner = ? AND name = ?", (owner, name)).fetchone()
            if row is None:
                raise NotFound(f"no molecule {name!r} owned by {owner!r}")
            count = db.execute("SELECT count(*) FROM versions WHERE molecule_id = ?", (row[0],)).fetchone()[0]
            db.execute("DELETE FROM molecules WHERE id = ?", (row[0],))
            return count

    def list_molecules(self):
        """Every molecule with its latest version's details and file names, by owner then name."""
        with self.transaction() as db:
            rows = db.execute(
                "SELECT m.id, m.owner, m.name, m.latest_version, v.source_type, v.description, v.wiki_ref"
                " FROM molecules m JOIN versions v ON v.molecule_id = m.id AND v.version = m.latest_version"
                " ORDER BY m.owner, m.name"
            ).fetchall()
            molecules = []
            for molecule_id, owner, name, latest, source_type, description, wiki_ref in rows:
                files = db.execute(
                    "SELECT filename FROM files WHERE molecule_id = ? AND version = ? ORDER BY position",
                    (molecule_id, latest),
                ).fetchall()
                molecules.append({
                    "owner": owner,
                    "name": name,
                    "latestVersion": version_text(latest),
                    "sourceType": source_type,
                    "description": description,
                    "files": [f[0] for f in files],
                    "wikiRef": wiki_ref,
                })
            return molecules

    def version_files(self, owner, name, version):
        """(field, filename, content) of one stored version, in upload order."""
        with self.transaction() as db:
            return db.execute(
                "SELECT f.field, f.filename, f.content FROM files f JOIN molecules m ON m.id = f.molecule_id"
                " WHERE m.owner = ? AND m.name = ? AND f.version = ? ORDER BY f.position",
                (owner, name, version_number(version) or 0),
            ).fetchall()

    # Optimisation jobs

    def queue_job(self, kind, owner, name, version, request):
        """Records a job for an existing version of a molecule; returns its id "job-N"."""
        with self.transaction() as db:
            found = db.execute(
                "SELECT 1 FROM molecules m JOIN versions v ON v.molecule_id = m.id"
                " WHERE m.owner = ? AND m.name = ? AND v.version = ?",
                (owner, name, version_number(version) or 0),
            ).fetchone()
            if found is None:
                raise NotFound(f"no version {version!r} of molecule {name!r} owned by {owner!r}")
            job = db.execute(
                "INSERT INTO jobs (kind, owner, name, version, request, status, created_at)"
                " VALUES (?, ?, ?, ?, ?, 'queued', ?)",
                (kind, owner, name, version, json.dumps(request, sort_keys=True), _now()),
            ).lastrowid
            return f"job-{job}"

    def jobs(self):
        with self.transaction() as db:
            rows = db.execute("SELECT id, kind, owner, name, version, request, status FROM jobs ORDER BY id").fetchall()
        return [
            {"jobId": f"job-{r[0]}", "kind": r[1], "owner": r[2], "name": r[3], "version": r[4],
             "request": json.loads(r[5]), "status": r[6]}
            for r in rows
        ]

    # Wiki pages

    def seed_wiki_page(self, slug, kind, title, metadata, files):
        """Publishes a page with its files unless a page of that slug exists already."""
        with self.transaction() as db:
            if db.execute("SELECT 1 FROM wiki_pages WHERE slug = ?", (slug,)).fetchone():
                return
            db.execute(
                "INSERT INTO wiki_pages (slug, kind, title, metadata) VALUES (?, ?, ?, ?)",
                (slug, kind, title, json.dumps(metadata, sort_keys=True)),
            )
            db.executemany(
                "INSERT INTO wiki_files (slug, path, content) VALUES (?, ?, ?)",
                [(slug, path, content) for path, content in files.items()],
            )

    def wiki_page(self, slug):
        """(kind, title, metadata) of a page, or None."""
        with self.transaction() as db:
            row = db.execute("SELECT kind, title, metadata FROM wiki_pages WHERE slug = ?", (slug,)).fetchone()
        return None if row is None else (row[0], row[1], json.loads(row[2]))

    def wiki_file_paths(self, slug):
        with self.transaction() as db:
            return [r[0] for r in db.execute("SELECT path FROM wiki_files WHERE slug = ? ORDER BY path", (slug,))]

    def wiki_blob(self, kind, slug, path):
        """The bytes of one file of a page of that kind, or None."""
        with self.transaction() as db:
            row = db.execute(
                "SELECT f.content FROM wiki_files f JOIN wiki_pages p ON p.slug = f.slug"
                " WHERE p.kind = ? AND f.slug = ? AND f.path = ?",
                (kind, slug, path),
            ).fetchone()
        return None if row is None else bytes(row[0])

    def import_wiki_page(self, owner, name, slug, include_source):
        """Registers a new version of (owner, name) from a published page: its GLB, and with
        `include_source` every other file of the page. Returns ("vN", the page's file paths)."""
        with self.transaction() as db:
            page = db.execute("SELECT metadata FROM wiki_pages WHERE slug = ?", (slug,)).fetchone()
            if page is None:
                raise NotFound(f"wiki page {slug!r} not found")
            metadata = json.loads(page[0])
            glb_path = metadata.get("model_3d_path")
            files = dict(db.execute("SELECT path, content FROM wiki_files WHERE slug = ? ORDER BY path", (slug,)).fetchall())
            if not isinstance(glb_path, str) or glb_path not in files:
                raise Unusable(f"wiki page {slug!r} has no published GLB")
            parts = [("glbFile", glb_path.rsplit("/", 1)[-1], files[glb_path])]
            if include_source:
                parts += [("sourceFile", path, content) for path, content in files.items() if path != glb_path]
            description = metadata.get("description") if isinstance(metadata.get("description"), str) else ""
            number = self._add_version(db, owner, name, "wiki", description, parts, slug)
            return version_text(number), list(files)
