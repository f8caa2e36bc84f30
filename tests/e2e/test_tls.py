"""The HTTPS path users take: a service whose certificate chains to a trusted root is reached;
a certificate for another host, an expired one and one from an unknown root are refused; and a
redirect from HTTPS to plain HTTP on another origin carries no API key.

The shipped program trusts only its built-in Mozilla roots. These tests run a test build of it
that also trusts one root made here (the PEM file named by OSTREL_TEST_EXTRA_ROOT)."""

import datetime
import ipaddress
import os
import ssl

import pytest
from cryptography import x509
from cryptography.hazmat.primitives import hashes, serialization
from cryptography.hazmat.primitives.asymmetric import ec
from cryptography.x509.oid import NameOID

from conftest import BINARY, ERROR, FakeService, json_response

EXTRA_ROOT_BIN = os.environ.get("OSTREL_MOLECULE_EXTRA_ROOT_BIN", "")
NOW = datetime.datetime.now(datetime.timezone.utc)
DAY = datetime.timedelta(days=1)


def _name(common_name):
    return x509.Name([x509.NameAttribute(NameOID.COMMON_NAME, common_name)])


class Authority:
    """A root certificate authority that signs server certificates."""

    def __init__(self, common_name):
        self.key = ec.generate_private_key(ec.SECP256R1())
        self.cert = (
            x509.CertificateBuilder()
            .subject_name(_name(common_name))
            .issuer_name(_name(common_name))
            .public_key(self.key.public_key())
            .serial_number(x509.random_serial_number())
            .not_valid_before(NOW - DAY)
            .not_valid_after(NOW + 30 * DAY)
            .add_extension(x509.BasicConstraints(ca=True, path_length=None), critical=True)
            .add_extension(
                x509.KeyUsage(True, False, False, False, False, True, True, False, False), critical=True
            )
            .sign(self.key, hashes.SHA256())
        )

    def pem(self):
        return self.cert.public_bytes(serialization.Encoding.PEM)

    def server_context(self, tmp_path, names, not_before=None, not_after=None):
        """An ssl.SSLContext serving a certificate for `names` (IP addresses or DNS names)."""
        key = ec.generate_private_key(ec.SECP256R1())
        alt_names = []
        for name in names:
            try:
                alt_names.append(x509.IPAddress(ipaddress.ip_address(name)))
            except ValueError:
                alt_names.append(x509.DNSName(name))
        cert = (
            x509.CertificateBuilder()
            .subject_name(_name(names[0]))
            .issuer_name(self.cert.subject)
            .public_key(key.public_key())
            .serial_number(x509.random_serial_number())
            .not_valid_before(not_before or NOW - DAY)
            .not_valid_after(not_after or NOW + 7 * DAY)
            .add_extension(x509.SubjectAlternativeName(alt_names), critical=False)
            .add_extension(x509.ExtendedKeyUsage([x509.oid.ExtendedKeyUsageOID.SERVER_AUTH]), critical=False)
            .sign(self.key, hashes.SHA256())
        )
        cert_file, key_file = tmp_path / f"server-{len(list(tmp_path.iterdir()))}.pem", tmp_path / "server.key"
        cert_file.write_bytes(cert.public_bytes(serialization.Encoding.PEM))
        key_file.write_bytes(
            key.private_bytes(
                serialization.Encoding.PEM, serialization.PrivateFormat.PKCS8, serialization.NoEncryption()
            )
        )
        context = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
        context.load_cert_chain(cert_file, key_file)
        return context


@pytest.fixture(scope="module")
def trusted():
    return Authority("Ostrel Test Root")


@pytest.fixture
def tls_run(run, trusted, tmp_path):
    """run() with the test build that trusts `trusted` besides the built-in roots."""
    if not EXTRA_ROOT_BIN or not os.path.exists(EXTRA_ROOT_BIN):
        pytest.fail("OSTREL_MOLECULE_EXTRA_ROOT_BIN must name the test build that trusts an extra root")
    root_file = tmp_path / "extra-root.pem"
    root_file.write_bytes(trusted.pem())

    def _run(*args, env=None):
        environment = {"OSTREL_TEST_EXTRA_ROOT": str(root_file), **(env or {})}
        return run(*args, env=environment, binary=EXTRA_ROOT_BIN)

    return _run


@pytest.fixture
def https_service(tmp_path):
    started = []

    def _start(context):
        service = FakeService("tamsel", tls=context)
        started.append(service)
        return service

    yield _start
    for service in started:
        service.close()


def test_a_service_with_a_trusted_certificate_answers(tls_run, trusted, https_service, tmp_path):
    service = https_service(trusted.server_context(tmp_path, ["127.0.0.1"]))
    service.reply("GET", "/molecules", json_response([{"name": "Board"}]))
    result = tls_run("list", env={"OSTREL_TAMSEL_URL": service.url, "OSTREL_API_TOKEN": "secret"})
    assert result.returncode == 0, result.stderr
    assert result.stdout.startswith(b"\x1b[32m\x1b[1mOK:\x1b[0m 1 molecule(s)\n")
    assert service.requests[0].header("X-Api-Key") == "secret"


def _refused(tmp_path, trusted):
    unknown = Authority("Unknown Root")
    return [
        ("another host", trusted.server_context(tmp_path, ["other.example"])),
        ("expired", trusted.server_context(tmp_path, ["127.0.0.1"], NOW - 30 * DAY, NOW - 2 * DAY)),
        ("unknown root", unknown.server_context(tmp_path, ["127.0.0.1"])),
    ]


@pytest.mark.parametrize("case", ["another host", "expired", "unknown root"])
def test_a_certificate_that_does_not_verify_is_refused(tls_run, trusted, https_service, tmp_path, case):
    context = dict(_refused(tmp_path, trusted))[case]
    service = https_service(context)
    service.reply("GET", "/molecules", json_response([]))
    result = tls_run("list", env={"OSTREL_TAMSEL_URL": service.url})
    assert result.returncode == 1
    lines = result.stderr.splitlines()
    assert len(lines) == 1 and lines[0].startswith(ERROR), result.stderr
    message = lines[0][len(ERROR):].decode()
    assert message.startswith(f"GET {service.url}/molecules: transport error: Connection Failed: "), message
    assert service.requests == []


def test_the_built_in_roots_alone_refuse_the_test_root(run, trusted, https_service, tmp_path):
    service = https_service(trusted.server_context(tmp_path, ["127.0.0.1"]))
    service.reply("GET", "/molecules", json_response([]))
    result = run("list", env={"OSTREL_TAMSEL_URL": service.url, "OSTREL_TEST_EXTRA_ROOT": "/dev/null"})
    assert result.returncode == 1
    assert b"transport error: Connection Failed" in result.stderr
    # The seam exists only in the test build.
    assert b"OSTREL_TEST_EXTRA_ROOT" not in open(BINARY, "rb").read()


def test_a_redirect_to_plain_http_on_another_origin_carries_no_api_key(
    tls_run, trusted, https_service, services, tmp_path
):
    secure = https_service(trusted.server_context(tmp_path, ["127.0.0.1"]))
    plain = services.wiki
    plain.reply("GET", "/elsewhere", json_response([]))
    secure.reply("GET", "/molecules", json_response({}, 302, [("Location", plain.url + "/elsewhere")]))
    result = tls_run("list", env={"OSTREL_TAMSEL_URL": secure.url, "OSTREL_API_TOKEN": "secret"})
    assert result.returncode == 0, result.stderr
    assert secure.requests[0].header("X-Api-Key") == "secret"
    assert [r.path for r in plain.requests] == ["/elsewhere"]
    assert plain.requests[0].header("X-Api-Key") is None
