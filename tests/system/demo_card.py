"""SoftHSM2 tokens as a site issues them, for the tests that sign in with a
card on the real X server: the demo's token (make_demo_token.sh: a card CA
and the user's key with a certificate of it) and more identities of that CA
on the same token."""

import glob
import os
import secrets
import shutil
import subprocess
import tempfile

import pytest

MAKE_TOKEN = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "fixtures", "smartcard",
                          "make_demo_token.sh")
TOKEN_LABEL = "Halvane Demo Card"


def make_card(folder, user, pin):
    """The demo token in folder: (folder, PIN). Skips where the tools are
    missing."""
    for tool in ("softhsm2-util", "pkcs11-tool", "openssl"):
        if not shutil.which(tool):
            pytest.skip("%s is needed (scripts/install-deps.sh)" % tool)
    subprocess.run(["sh", MAKE_TOKEN, folder, user, pin], check=True, capture_output=True)
    return folder, pin


def card_environment(folder):
    return {"SOFTHSM2_CONF": os.path.join(folder, "softhsm2.conf")}


def add_identity(folder, pin, user, key_id):
    """A second (third...) key on the token with a certificate of the card's
    CA, under its own hexadecimal CKA_ID."""
    module = next(iter(glob.glob("/usr/lib/softhsm/libsofthsm2.so") + glob.glob("/usr/lib/*/softhsm/libsofthsm2.so")))
    env = dict(os.environ, **card_environment(folder))
    with tempfile.TemporaryDirectory(dir=folder) as work:
        def path(name):
            return os.path.join(work, name)

        def run(*command):
            subprocess.run(command, check=True, capture_output=True, env=env)

        run("openssl", "req", "-newkey", "rsa:2048", "-nodes", "-sha256", "-keyout", path("user.key"),
            "-out", path("user.csr"), "-subj", "/O=Halvane Demo/OU=Smart card/CN=%s" % user)
        with open(path("user.ext"), "w") as ext:
            ext.write("basicConstraints=CA:FALSE\nextendedKeyUsage=clientAuth\nkeyUsage=critical,digitalSignature\n")
        run("openssl", "x509", "-req", "-sha256", "-days", "30", "-in", path("user.csr"),
            "-CA", os.path.join(folder, "card_ca.pem"), "-CAkey", os.path.join(folder, "card_ca.key"),
            "-set_serial", "0x" + secrets.token_hex(8), "-extfile", path("user.ext"), "-out", path("user.pem"))
        run("openssl", "x509", "-in", path("user.pem"), "-outform", "der", "-out", path("user.der"))
        run("openssl", "pkcs8", "-topk8", "-nocrypt", "-in", path("user.key"), "-outform", "der",
            "-out", path("user.key.der"))
        for source, kind in ((path("user.key.der"), "privkey"), (path("user.der"), "cert")):
            run("pkcs11-tool", "--module", module, "--token-label", TOKEN_LABEL, "--login", "--pin", pin,
                "--write-object", source, "--type", kind, "--id", key_id, "--label", user)
