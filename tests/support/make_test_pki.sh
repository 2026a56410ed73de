#!/usr/bin/env bash
# Makes the certificates the web tests use, in the folder given as $1:
#   ca.pem / ca.key            the test CA the client and the installer check trust
#   server.pem / server.key    127.0.0.1 and localhost, issued by the test CA
#   other-ca.pem, other-server.pem / other-server.key   the same from a CA nobody trusts
#   signer.pem / signer.key    a code-signing certificate issued by the test CA
#   rogue-signer.pem / rogue-signer.key   a code-signing certificate of a CA nobody trusts
#   no-eku-signer.*, no-digsig-signer.*   from the test CA, without the code-signing purpose
#                              or without digitalSignature in their key usage
#   web-ca-signer.*, code-ca-signer.*   code-signing certificates (followed by their issuer's)
#                              from intermediate CAs of the test CA limited to web servers, or
#                              to code signing
set -euo pipefail
dir=$1
cd "$dir"
days=30

new_ca() {  # name subject
  openssl req -x509 -newkey ec -pkeyopt ec_paramgen_curve:prime256v1 -nodes -days $days \
    -subj "$2" -keyout "$1.key" -out "$1.pem" \
    -addext basicConstraints=critical,CA:TRUE -addext keyUsage=critical,keyCertSign,cRLSign \
    2>/dev/null
}

new_leaf() {  # name subject ca extensions-file
  openssl req -newkey ec -pkeyopt ec_paramgen_curve:prime256v1 -nodes -subj "$2" \
    -keyout "$1.key" -out "$1.csr" 2>/dev/null
  openssl x509 -req -in "$1.csr" -CA "$3.pem" -CAkey "$3.key" -CAcreateserial -days $days \
    -extfile "$4" -out "$1.pem" 2>/dev/null
  rm -f "$1.csr"
}

new_intermediate() {  # name subject extended-key-usage
  printf 'basicConstraints=critical,CA:TRUE\nkeyUsage=critical,keyCertSign\nextendedKeyUsage=%s\n' \
    "$3" >"$1.ext"
  new_leaf "$1" "$2" ca "$1.ext"
}

printf 'subjectAltName=IP:127.0.0.1,DNS:localhost\nextendedKeyUsage=serverAuth\n' >server.ext
printf 'basicConstraints=CA:FALSE\nkeyUsage=critical,digitalSignature\nextendedKeyUsage=codeSigning\n' >signer.ext
printf 'basicConstraints=CA:FALSE\nkeyUsage=critical,digitalSignature\n' >no-eku-signer.ext
printf 'basicConstraints=CA:FALSE\nkeyUsage=critical,nonRepudiation\nextendedKeyUsage=codeSigning\n' \
  >no-digsig-signer.ext

new_ca ca "/CN=Quorbelin Test CA"
new_ca other-ca "/CN=Untrusted Test CA"
new_leaf server "/CN=127.0.0.1" ca server.ext
new_leaf other-server "/CN=127.0.0.1" other-ca server.ext
new_leaf signer "/CN=Quorbelin Test Publisher" ca signer.ext
new_ca rogue-ca "/CN=Rogue Publisher CA"
new_leaf rogue-signer "/CN=Rogue Publisher" rogue-ca signer.ext
new_leaf no-eku-signer "/CN=Publisher Without Code Signing" ca no-eku-signer.ext
new_leaf no-digsig-signer "/CN=Publisher Without Signature Use" ca no-digsig-signer.ext
for limit in web:serverAuth code:codeSigning; do
  name=${limit%%:*}-ca
  new_intermediate "$name" "/CN=Intermediate CA for ${limit#*:}" "${limit#*:}"
  new_leaf "$name-signer" "/CN=Publisher Under $name" "$name" signer.ext
  cat "$name.pem" >>"$name-signer.pem"
done
