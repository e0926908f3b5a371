#!/bin/sh
# Writes the verifier tests' certificates into the folder given as the one argument: generated at
# test time, since certificates expire. Keys are RSA 2048; every certificate also as DER (*.der).
set -eu
out=$1
rm -rf "$out.partial"
mkdir -p "$out.partial"
cd "$out.partial"

cat > ext.cnf <<'CNF'
[leaf]
basicConstraints = critical, CA:FALSE
keyUsage = critical, digitalSignature
[tsa]
basicConstraints = critical, CA:FALSE
keyUsage = critical, digitalSignature
extendedKeyUsage = critical, timeStamping
[revca]
basicConstraints = critical, CA:TRUE
keyUsage = critical, keyCertSign, cRLSign
crlDistributionPoints = URI:http://127.0.0.1/revca.crl
[revleaf]
basicConstraints = critical, CA:FALSE
keyUsage = critical, digitalSignature
crlDistributionPoints = URI:http://127.0.0.1/revca.crl
[revtwo]
basicConstraints = critical, CA:FALSE
keyUsage = critical, digitalSignature
crlDistributionPoints = URI:http://127.0.0.1/missing.crl, URI:http://127.0.0.1/revca.crl
[revldap]
basicConstraints = critical, CA:FALSE
keyUsage = critical, digitalSignature
crlDistributionPoints = URI:ldap://127.0.0.1/cn=Revocation
CNF

key() { openssl genpkey -algorithm RSA -pkeyopt rsa_keygen_bits:2048 -out "$1.key" 2>/dev/null; }
# issue NAME SUBJECT ISSUER EXT [faketime date [days]]
issue() {
  key "$1"
  openssl req -new -key "$1.key" -subj "$2" -out "$1.csr"
  if [ $# -ge 5 ]; then
    faketime "$5" openssl x509 -req -in "$1.csr" -CA "$3.pem" -CAkey "$3.key" -CAcreateserial -days "${6:-30}" -sha256 \
      -extfile ext.cnf -extensions "$4" -out "$1.pem" 2>/dev/null
  else
    openssl x509 -req -in "$1.csr" -CA "$3.pem" -CAkey "$3.key" -CAcreateserial -days 3650 -sha256 \
      -extfile ext.cnf -extensions "$4" -out "$1.pem" 2>/dev/null
  fi
  rm -f "$1.csr"
}

openssl req -new -x509 -newkey rsa:2048 -nodes -keyout ca.key -subj "/C=US/O=Zorbel Test/CN=Zorbel Test CA" \
  -days 3650 -sha256 -addext "basicConstraints=critical,CA:TRUE" -addext "keyUsage=critical,keyCertSign,cRLSign" \
  -out ca.pem 2>/dev/null
openssl req -new -x509 -newkey rsa:2048 -nodes -keyout ca2.key -subj "/C=US/O=Other Test/CN=Other Test CA" \
  -days 3650 -sha256 -addext "basicConstraints=critical,CA:TRUE" -addext "keyUsage=critical,keyCertSign,cRLSign" \
  -out ca2.pem 2>/dev/null
openssl req -new -x509 -newkey rsa:2048 -nodes -keyout selfsigned.key \
  -subj "/C=US/O=Zorbel Test/CN=Zorbel Self Signer" -days 3650 -sha256 -out selfsigned.pem 2>/dev/null
issue signer "/C=US/O=Zorbel Test/OU=Extensions/OU=Signing/CN=Zorbel Test Signer" ca leaf
issue signer2 "/C=US/O=Other Test/CN=Other Signer" ca2 leaf
issue nonca "/C=US/O=Zorbel Test/CN=Zorbel Leaf Issuer" ca leaf
issue nonca-signer "/C=US/O=Zorbel Test/CN=Zorbel Test Signer" nonca leaf
issue expired "/C=US/O=Zorbel Test/CN=Zorbel Expired Signer" ca leaf "2020-01-01 00:00:00"
issue future "/C=US/O=Zorbel Test/CN=Zorbel Future Signer" ca leaf "2045-01-01 00:00:00"
# Timestamp authorities: valid at the past signing times and now; made today; expired long ago;
# self-made. A signer whose validity begins at 10:45.
issue tsa "/C=US/O=Zorbel Test/CN=Zorbel Test TSA" ca tsa "2019-12-01 00:00:00" 7300
issue tsa-new "/C=US/O=Zorbel Test/CN=Zorbel New TSA" ca tsa
issue tsa-old "/C=US/O=Zorbel Test/CN=Zorbel Old TSA" ca tsa "2015-01-01 00:00:00"
key selftsa
faketime "2019-12-01 00:00:00" openssl req -new -x509 -key selftsa.key -subj "/C=US/O=Nobody/CN=Self Made TSA" \
  -days 7300 -sha256 -addext "extendedKeyUsage=critical,timeStamping" -out selftsa.pem 2>/dev/null
issue quarter "/C=US/O=Zorbel Test/CN=Zorbel Quarter Signer" ca leaf "2020-03-01 10:45:00"
# Revocation: an authority whose certificates name distribution points on the loopback address,
# an intermediate naming the same list, and a second key under the authority's name.
openssl req -new -x509 -newkey rsa:2048 -nodes -keyout revca.key -subj "/C=US/O=Zorbel Test/CN=Zorbel Revocation CA" \
  -days 3650 -sha256 -addext "basicConstraints=critical,CA:TRUE" -addext "keyUsage=critical,keyCertSign,cRLSign" \
  -out revca.pem 2>/dev/null
openssl req -new -x509 -newkey rsa:2048 -nodes -keyout impostor.key -subj "/C=US/O=Zorbel Test/CN=Zorbel Revocation CA" \
  -days 3650 -sha256 -addext "basicConstraints=critical,CA:TRUE" -addext "keyUsage=critical,keyCertSign,cRLSign" \
  -out impostor.pem 2>/dev/null
issue revsigner "/C=US/O=Zorbel Test/CN=Zorbel Revocable Signer" revca revleaf
issue revtwo "/C=US/O=Zorbel Test/CN=Zorbel Two Points Signer" revca revtwo
issue revldap "/C=US/O=Zorbel Test/CN=Zorbel Directory Signer" revca revldap
issue revinter "/C=US/O=Zorbel Test/CN=Zorbel Revocation Intermediate" revca revca
issue revleaf2 "/C=US/O=Zorbel Test/CN=Zorbel Intermediate Signer" revinter revleaf
issue revexpired "/C=US/O=Zorbel Test/CN=Zorbel Expired Revocable Signer" revca revleaf "2020-01-01 00:00:00"

for pem in *.pem; do openssl x509 -in "$pem" -outform DER -out "${pem%.pem}.der"; done
head -c 300 /dev/urandom > garbage.der
rm -f ext.cnf *.srl
cd ..
rm -rf "$out"
mv "$out.partial" "$out"
