#!/bin/sh
# Makes the demo signer (a certificate authority and a signing certificate, new each time: nothing
# of it is checked in) and a signed copy of the example extensions, plus one copy tampered with
# after signing, which verification refuses.
# Arguments: the signing program, the example extensions, the output folder.
set -eu
signer=$1
examples=$2
out=$3
rm -rf "$out.partial"
mkdir -p "$out.partial/kit" "$out.partial/extensions"
kit="$out.partial/kit"

openssl req -new -x509 -newkey rsa:2048 -nodes -keyout "$kit/demo-ca.key" \
  -subj "/O=Zorbel Demo/CN=Zorbel Demo Authority" -days 365 -sha256 \
  -addext "basicConstraints=critical,CA:TRUE" -addext "keyUsage=critical,keyCertSign,cRLSign" \
  -out "$kit/demo-ca.pem" 2>/dev/null
openssl genpkey -algorithm RSA -pkeyopt rsa_keygen_bits:2048 -out "$kit/demo-signer.key" 2>/dev/null
openssl req -new -key "$kit/demo-signer.key" -subj "/O=Zorbel Demo/CN=Zorbel Demo Signer" -out "$kit/demo-signer.csr"
printf 'basicConstraints = critical, CA:FALSE\nkeyUsage = critical, digitalSignature\n' >"$kit/leaf.cnf"
openssl x509 -req -in "$kit/demo-signer.csr" -CA "$kit/demo-ca.pem" -CAkey "$kit/demo-ca.key" -CAcreateserial \
  -days 365 -sha256 -extfile "$kit/leaf.cnf" -out "$kit/demo-signer.pem" 2>/dev/null
rm -f "$kit/demo-signer.csr" "$kit/demo-ca.key"

cp -R "$examples/." "$out.partial/extensions/"
for bundle in "$out.partial/extensions"/*/; do
  "$signer" "$kit/demo-signer.key" "$kit/demo-signer.pem" "$bundle"
done

# Signed as the hello panel, then given ids of its own: its signature no longer fits.
cp -R "$out.partial/extensions/hello-panel" "$out.partial/extensions/tampered-panel"
sed -i 's/com\.example\.hello/com.example.tampered/g' "$out.partial/extensions/tampered-panel/quaxo/manifest.xml"

rm -rf "$out"
mv "$out.partial" "$out"
