"""Installation and the Debian packages: where `cmake --install` puts each file for each prefix,
that the shells look there, packages that lintian accepts, and a STEP upload through the
installed or unpacked program and its converter ostrel-step2glb (when this build has it)."""

import os
import re
import shutil
import subprocess

import pytest

from conftest import BINARY, BUILD_DIR, PROJECT_ROOT, json_response
from conftest import testdata as data_file
from test_completions import fish_offers, zsh_offers

MAN_PAGE = os.path.join(BUILD_DIR, "share", "man", "man1", "ostrel-molecule.1")

# What `cmake --install` puts where, relative to the prefix; then the zsh and fish completions,
# whose folders depend on the prefix (absolute ones are outside it).
INSTALLED = {
    "bin/ostrel-molecule",
    "share/man/man1/ostrel-molecule.1.gz",
    "share/doc/ostrel-molecule/changelog.gz",
    "share/doc/ostrel-molecule/copyright",
    "share/bash-completion/completions/ostrel-molecule",
}
# ostrel-step2glb's files, when it is built (the package of its own).
STEP2GLB_BIN = os.environ.get("OSTREL_STEP2GLB_BIN", "")
STEP2GLB_INSTALLED = {
    "bin/ostrel-step2glb",
    "share/man/man1/ostrel-step2glb.1.gz",
    "share/doc/ostrel-step2glb/changelog.gz",
    "share/doc/ostrel-step2glb/copyright",
    "share/lintian/overrides/ostrel-step2glb",
}
if STEP2GLB_BIN:
    INSTALLED = INSTALLED | STEP2GLB_INSTALLED
COMPLETIONS = {
    "/usr": {"share/zsh/vendor-completions/_ostrel-molecule", "share/fish/vendor_completions.d/ostrel-molecule.fish"},
    "/usr/local": {"share/zsh/site-functions/_ostrel-molecule", "/etc/fish/completions/ostrel-molecule.fish"},
    "other": {"share/zsh/site-functions/_ostrel-molecule", "share/fish/vendor_completions.d/ostrel-molecule.fish"},
}


def program(*args):
    return subprocess.run([BINARY, *args], capture_output=True, text=True, check=True).stdout


def build_setting(name):
    cache = open(os.path.join(BUILD_DIR, "CMakeCache.txt")).read()
    match = re.search(rf"^{name}:\w+=(.*)$", cache, re.M)
    return match.group(1) if match else ""


def installed_files(root):
    return {str(p.relative_to(root)) for p in root.rglob("*") if p.is_file()}


def expected_files(prefix, package=None):
    """The files an install to `prefix` writes, as paths relative to the root (DESTDIR); only
    those of ostrel-step2glb or only the others for that `package`."""
    files = INSTALLED | COMPLETIONS.get(prefix, COMPLETIONS["other"])
    if package == "ostrel-step2glb":
        files = STEP2GLB_INSTALLED
    elif package == "ostrel-molecule":
        files = files - STEP2GLB_INSTALLED
    return {(f if f.startswith("/") else f"{prefix}/{f}").lstrip("/") for f in files}


def completion_dirs(prefix):
    """The folders of the zsh and the fish completion after an install to `prefix`."""
    files = sorted(COMPLETIONS.get(prefix, COMPLETIONS["other"]), key=lambda f: "fish" in f)
    return [os.path.dirname(f if f.startswith("/") else f"{prefix}/{f}") for f in files]


def cmake_install(*args, destdir=None):
    env = dict(os.environ)
    if destdir:
        env["DESTDIR"] = str(destdir)
    result = subprocess.run(["cmake", "--install", BUILD_DIR, *args], capture_output=True, text=True, env=env)
    assert result.returncode == 0, result.stderr


# ---------------------------------------------------------------- cmake --install


@pytest.mark.parametrize("prefix", ["/usr", "/usr/local", "/opt/ostrel"])
def test_install_puts_each_file_where_the_prefix_wants_it(tmp_path, prefix):
    cmake_install("--prefix", prefix, "--strip", destdir=tmp_path)
    assert installed_files(tmp_path) == expected_files(prefix)
    man_page = tmp_path / prefix.lstrip("/") / "share/man/man1/ostrel-molecule.1.gz"
    assert man_page.read_bytes() == open(MAN_PAGE + ".gz", "rb").read()


def test_install_into_a_prefix_directly(tmp_path):
    cmake_install("--prefix", str(tmp_path))
    assert installed_files(tmp_path) == INSTALLED | COMPLETIONS["other"]
    installed = subprocess.run([tmp_path / "bin/ostrel-molecule", "--version"], capture_output=True, text=True)
    assert installed.stdout == program("--version")


def sections(binary):
    return subprocess.run(["readelf", "-S", "-W", binary], capture_output=True, text=True, check=True).stdout


def test_strip_removes_symbols_and_the_comment_section(tmp_path):
    cmake_install("--prefix", str(tmp_path), "--strip")
    binary = tmp_path / "bin/ostrel-molecule"
    assert not re.search(r"\] \.(comment|symtab|debug_info) ", sections(binary))
    assert os.path.getsize(binary) < os.path.getsize(BINARY)
    assert subprocess.run([binary, "--version"], capture_output=True, text=True).stdout == program("--version")


def test_zsh_and_fish_search_the_folders_of_the_system_prefixes(tmp_path):
    """Debian's zsh and fish, without any configuration, search the completion folders that an
    install to /usr (a package) and to /usr/local uses."""
    fpath = subprocess.run(["zsh", "-f", "-c", "print -rl -- $fpath"], capture_output=True, text=True, check=True)
    env = {"PATH": "/usr/bin:/bin", "HOME": str(tmp_path)}
    fish_path = subprocess.run(["fish", "-c", "printf '%s\\n' $fish_complete_path"],
                               capture_output=True, text=True, check=True, env=env)
    for prefix in ["/usr", "/usr/local"]:
        zsh_dir, fish_dir = completion_dirs(prefix)
        assert zsh_dir in fpath.stdout.splitlines(), prefix
        assert fish_dir in fish_path.stdout.splitlines(), prefix


def test_completions_installed_under_home_local_work_there(tmp_path):
    """With the prefix ~/.local (and ~/.local/bin on PATH) fish finds its completion as it is,
    and zsh once the folder is in fpath."""
    home = tmp_path / "home"
    home.mkdir()
    cmake_install("--prefix", str(home / ".local"))
    zsh_dir, _ = completion_dirs(str(home / ".local"))
    found = fish_offers("hea", tmp_path, home, script=None, bin_dir=home / ".local/bin")
    assert set(found) == {"health"}
    assert set(zsh_offers("hea", tmp_path, home, completion_dir=zsh_dir)) == {"health"}


# ---------------------------------------------------------------- the Debian package


def package_architecture():
    """The build's Debian architecture: the one its CPack configuration names (a cross build),
    else the machine's own."""
    config = open(os.path.join(BUILD_DIR, "CPackConfig.cmake")).read()
    match = re.search(r'^set\(CPACK_DEBIAN_PACKAGE_ARCHITECTURE "([^"]+)"\)$', config, re.M)
    if match:
        return match.group(1)
    return subprocess.run(["dpkg", "--print-architecture"], capture_output=True, text=True, check=True).stdout.strip()


@pytest.fixture(scope="module")
def debs(tmp_path_factory):
    """The packages cpack makes, by name: ostrel-molecule, and ostrel-step2glb when it is built."""
    assert shutil.which("dpkg-shlibdeps"), "dpkg-shlibdeps is missing; scripts/install-deps installs it (dpkg-dev)"
    out = tmp_path_factory.mktemp("package")
    result = subprocess.run(
        ["cpack", "--config", os.path.join(BUILD_DIR, "CPackConfig.cmake"), "-B", str(out)],
        capture_output=True, text=True, cwd=out,
    )
    assert result.returncode == 0, result.stdout + result.stderr
    version = program("--version").split()[1]
    arch = package_architecture()
    names = ["ostrel-molecule"] + (["ostrel-step2glb"] if STEP2GLB_BIN else [])
    paths = {name: out / f"{name}_{version}_{arch}.deb" for name in names}
    assert sorted(p.name for p in out.glob("*.deb")) == sorted(p.name for p in paths.values())
    return paths


@pytest.fixture(scope="module")
def deb(debs):
    return debs["ostrel-molecule"]


def field(deb, name):
    return subprocess.run(["dpkg-deb", "-f", deb, name], capture_output=True, text=True, check=True).stdout.rstrip("\n")


def test_debian_package_fields(deb):
    version = program("--version").split()[1]
    assert (field(deb, "Package"), field(deb, "Version"), field(deb, "Section")) == ("ostrel-molecule", version, "utils")
    depends = {re.split(r"[ (]", d.strip(), maxsplit=1)[0] for d in field(deb, "Depends").split(",")}
    assert {"libc6", "libcurl4", "libidn2-0"} <= depends, field(deb, "Depends")
    assert field(deb, "Recommends") == "bash-completion"  # which loads the bash completion
    description = field(deb, "Description").splitlines()
    assert all(len(line) <= 80 for line in description), description  # " " and at most 79 columns
    assert "molecules:" in description[1]
    assert field(deb, "Homepage") == ""  # the project has none


def test_debian_package_contents(deb, tmp_path):
    subprocess.run(["dpkg-deb", "-x", deb, tmp_path], check=True)
    assert installed_files(tmp_path) == expected_files("/usr", "ostrel-molecule")
    unpacked = subprocess.run([tmp_path / "usr/bin/ostrel-molecule", "--version"], capture_output=True, text=True)
    assert (unpacked.returncode, unpacked.stdout) == (0, program("--version"))
    copyright = (tmp_path / "usr/share/doc/ostrel-molecule/copyright").read_text()
    assert copyright.startswith("Format: https://www.debian.org/doc/packaging-manuals/copyright-format/1.0/\n")
    assert "\nLicense: Expat\n Permission is hereby granted" in copyright
    assert "\nCopyright: Mozilla Contributors\nLicense: MPL-2.0\n" in copyright
    changelog = subprocess.run(["dpkg-parsechangelog", "-l", tmp_path / "usr/share/doc/ostrel-molecule/changelog.gz",
                                "-S", "Version"], capture_output=True, text=True, check=True)
    assert changelog.stdout.strip() == program("--version").split()[1]


@pytest.mark.parametrize("name", ["ostrel-molecule", "ostrel-step2glb"])
def test_lintian_reports_no_error_or_warning(debs, name):
    if name not in debs:
        pytest.skip("ostrel-step2glb was not built")
    assert shutil.which("lintian"), "lintian is missing; scripts/install-deps installs it"
    result = subprocess.run(["lintian", "--display-info", "--pedantic", "--tag-display-limit", "0", debs[name]],
                            capture_output=True, text=True)
    tags = [line for line in result.stdout.splitlines() if re.match(r"[EWIPX]: ", line)]
    assert not [t for t in tags if t[0] in "EW"], result.stdout + result.stderr
    # The shipped kind of build is hardened and stripped of .comment; a sanitizer build is not.
    if build_setting("OSTREL_SANITIZE") not in ("ON", "TRUE", "1") and build_setting("CMAKE_BUILD_TYPE") != "Debug":
        assert tags == [], result.stdout


# ---------------------------------------------------------------- ostrel-step2glb

needs_step2glb = pytest.mark.skipif(not STEP2GLB_BIN, reason="ostrel-step2glb was not built (no OpenCASCADE "
                                    "development files; scripts/install-deps test installs them)")


@needs_step2glb
def test_converter_package_fields_and_contents(debs, tmp_path):
    deb = debs["ostrel-step2glb"]
    assert field(deb, "Suggests") == "" and field(debs["ostrel-molecule"], "Suggests") == "ostrel-step2glb"
    assert field(deb, "Enhances") == "ostrel-molecule"
    depends = {re.split(r"[ (]", d.strip(), maxsplit=1)[0] for d in field(deb, "Depends").split(",")}
    # OpenCASCADE's packages carry its version in their names (7.6 on Debian 12, 7.8 on Debian 13).
    occt = {re.sub(r"-\d+\.\d+$", "", d) for d in depends if d.startswith("libocct-")}
    assert "libc6" in depends and {"libocct-data-exchange", "libocct-foundation"} <= occt, field(deb, "Depends")
    assert field(deb, "Description").startswith("STEP to GLB converter of ostrel-molecule\n")
    assert "libocct" not in field(debs["ostrel-molecule"], "Depends"), "the program itself needs no OpenCASCADE"
    subprocess.run(["dpkg-deb", "-x", deb, tmp_path], check=True)
    assert installed_files(tmp_path) == expected_files("/usr", "ostrel-step2glb")


def upload_step(run, services, bin_dir, tmp_path, binary):
    """create --step with the program at `binary` and only `bin_dir` and `which` on PATH; returns
    the uploaded GLB."""
    services.halvane.reply("POST", "/api/molecules/create", json_response({"version": "v1"}))
    which_dir = tmp_path / "which"
    which_dir.mkdir()
    (which_dir / "which").symlink_to("/usr/bin/which")
    r = run("create", "--name", "R", "--owner", "lab", "--description", "d", "--no-optimize",
            "--step", data_file("step", "R_0603_1608Metric.step"), binary=binary,
            env={"PATH": f"{bin_dir}:{which_dir}"}, timeout=120)
    assert r.returncode == 0, r.stderr
    assert r.stderr == "  converting STEP → GLB via ostrel-step2glb …\n".encode()
    body = services.halvane.requests[0].body
    return body[body.index(b"glTF") :]


@needs_step2glb
def test_step_upload_from_the_unpacked_package_pair(debs, run, services, tmp_path):
    root = tmp_path / "root"
    for deb in debs.values():
        subprocess.run(["dpkg-deb", "-x", deb, root], check=True)
    glb = upload_step(run, services, root / "usr/bin", tmp_path, str(root / "usr/bin/ostrel-molecule"))
    assert glb[4:8] == b"\x02\x00\x00\x00"  # glTF 2.0


@needs_step2glb
def test_step_upload_after_cmake_install(run, services, tmp_path):
    prefix = tmp_path / "prefix"
    cmake_install("--prefix", str(prefix), "--strip")
    glb = upload_step(run, services, prefix / "bin", tmp_path, str(prefix / "bin/ostrel-molecule"))
    assert glb[4:8] == b"\x02\x00\x00\x00"


@needs_step2glb
def test_the_install_hint_s_command_installs_the_converter(run, services, tmp_path):
    """The line of the install hint that names ostrel-step2glb can be followed as printed, in the
    project's folder: it installs the converter alone, and create --step then uses it."""
    hint = run("create", "--name", "R", "--owner", "lab", "--step", data_file("step", "R_0603_1608Metric.step"),
               env={"PATH": str(tmp_path / "nothing"), "NO_COLOR": "1"})
    line = [text for text in hint.stderr.decode().splitlines() if "step2glb" in text]
    assert len(line) == 1 and line[0].startswith("  make install-step2glb "), hint.stderr
    command = line[0].split("#")[0].split()
    prefix = tmp_path / "prefix"
    env = {k: v for k, v in os.environ.items() if k not in ("MAKEFLAGS", "MFLAGS", "MAKELEVEL")}
    result = subprocess.run([*command, f"BUILD_DIR={BUILD_DIR}", f"PREFIX={prefix}"], cwd=PROJECT_ROOT, env=env,
                            capture_output=True, text=True, timeout=600)
    assert result.returncode == 0, result.stdout[-2000:] + result.stderr[-2000:]
    assert installed_files(prefix) == STEP2GLB_INSTALLED
    glb = upload_step(run, services, prefix / "bin", tmp_path, BINARY)
    assert glb[4:8] == b"\x02\x00\x00\x00"


def make_install_step2glb(prefix):
    env = {k: v for k, v in os.environ.items() if k not in ("MAKEFLAGS", "MFLAGS", "MAKELEVEL")}
    return subprocess.run(["make", "install-step2glb", f"BUILD_DIR={BUILD_DIR}", f"PREFIX={prefix}"],
                          cwd=PROJECT_ROOT, env=env, capture_output=True, text=True, timeout=600)


@needs_step2glb
def test_install_step2glb_takes_a_prefix_with_spaces_quotes_and_shell_syntax(tmp_path):
    """The prefix reaches the shell as one word, whatever it holds."""
    prefix = tmp_path / "my tools; touch pwned 'it''s' \"q\" `id` &"
    result = make_install_step2glb(prefix)
    assert result.returncode == 0, result.stdout[-2000:] + result.stderr[-2000:]
    assert installed_files(prefix) == STEP2GLB_INSTALLED
    assert sorted(os.listdir(tmp_path)) == [prefix.name]
    assert not os.path.exists(os.path.join(PROJECT_ROOT, "pwned"))


def test_install_step2glb_refuses_a_prefix_with_a_line_feed_before_doing_anything(tmp_path):
    """make would cut the command at the line feed and run the rest as a command of its own."""
    pwned = tmp_path / "pwned"
    result = make_install_step2glb(f"{tmp_path}/prefix\ntouch {pwned}")
    assert result.returncode != 0
    assert "make install-step2glb: PREFIX and BUILD_DIR cannot hold a line feed" in result.stderr
    assert result.stdout == ""
    assert os.listdir(tmp_path) == []
