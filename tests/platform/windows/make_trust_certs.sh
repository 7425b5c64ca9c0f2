#!/usr/bin/env bash
# Makes the certificates the Windows trust tests judge, as DER files in <dir>:
# ca.der (a test root), leaf.der and expired.der (issued by it; the second
# ran out in 2021) and self_signed.der. Fresh keys on every run.
set -euo pipefail
dir=$1
rm -rf "$dir" && mkdir -p "$dir/db" && cd "$dir"
touch db/index && echo 01 > db/serial
cat > ca.cnf <<'CNF'
[ca]
default_ca = test_ca
[test_ca]
database = db/index
new_certs_dir = db
serial = db/serial
default_md = sha256
policy = any_name
unique_subject = no
copy_extensions = none
x509_extensions = leaf_ext
[any_name]
commonName = supplied
[leaf_ext]
basicConstraints = critical,CA:FALSE
keyUsage = critical,digitalSignature,keyEncipherment
extendedKeyUsage = serverAuth
subjectKeyIdentifier = hash
authorityKeyIdentifier = keyid
CNF
key() { openssl genpkey -algorithm RSA -pkeyopt rsa_keygen_bits:2048 -out "$1" 2>/dev/null; }
key ca.key
openssl req -x509 -new -key ca.key -out ca.pem -days 30 -subj "/CN=Halvane Windows Test Root" \
  -addext "basicConstraints=critical,CA:TRUE" -addext "keyUsage=critical,keyCertSign,cRLSign" \
  -addext "subjectKeyIdentifier=hash"
issue() {  # name, then the validity options of openssl ca
  local name=$1; shift
  key "$name.key"
  openssl req -new -key "$name.key" -out "$name.csr" -subj "/CN=$name.test"
  openssl ca -batch -config ca.cnf -cert ca.pem -keyfile ca.key -in "$name.csr" -out "$name.pem" -notext "$@" 2>/dev/null
}
issue leaf -days 30
issue expired -startdate 20200101000000Z -enddate 20210101000000Z
key self_signed.key
openssl req -x509 -new -key self_signed.key -out self_signed.pem -days 30 -subj "/CN=self_signed.test" \
  -addext "basicConstraints=critical,CA:FALSE"
for name in ca leaf expired self_signed; do
  openssl x509 -in "$name.pem" -outform DER -out "$name.der"
done
