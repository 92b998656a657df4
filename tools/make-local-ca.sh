#!/usr/bin/env bash
# Makes a local certificate authority and a server certificate signed by it,
# for local HTTPS sites only: FOLDER/ca.pem, ca.key, server.pem, server.key.
# The server certificate names localhost, 127.0.0.1, ::1 and any extra host
# names given. Files already in FOLDER are kept, so a program built to trust
# ca.pem keeps trusting the site.
# Usage: tools/make-local-ca.sh FOLDER [HOST_NAME...]
set -euo pipefail

if [ $# -lt 1 ]; then
  echo "usage: $0 FOLDER [HOST_NAME...]" >&2
  exit 2
fi
folder=$1
shift
mkdir -p "$folder"
cd "$folder"

names="DNS:localhost,IP:127.0.0.1,IP:::1"
for name in "$@"; do names+=",DNS:$name"; done

if [ ! -f ca.pem ] || [ ! -f ca.key ]; then
  openssl req -x509 -new -newkey ec -pkeyopt ec_paramgen_curve:P-256 -nodes \
    -keyout ca.key -out ca.pem -days 3650 -subj "/CN=EMBERGLOW local test CA" \
    -addext "basicConstraints=critical,CA:TRUE" \
    -addext "keyUsage=critical,keyCertSign,cRLSign" 2>/dev/null
  rm -f server.pem server.key
fi

if [ ! -f server.pem ] || [ ! -f server.key ]; then
  openssl req -new -newkey ec -pkeyopt ec_paramgen_curve:P-256 -nodes \
    -keyout server.key -out server.csr -subj "/CN=localhost" 2>/dev/null
  cat > server.ext <<EXT
basicConstraints=CA:FALSE
keyUsage=critical,digitalSignature
extendedKeyUsage=serverAuth
subjectAltName=$names
subjectKeyIdentifier=hash
authorityKeyIdentifier=keyid,issuer
EXT
  openssl x509 -req -in server.csr -CA ca.pem -CAkey ca.key -CAcreateserial \
    -out server.pem -days 825 -extfile server.ext 2>/dev/null
  rm -f server.csr server.ext ca.srl
fi
chmod 600 ca.key server.key
