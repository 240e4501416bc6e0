#!/usr/bin/env bash
# scripts/package as a distributor runs it: settings of their own, the four table-header
# files, Microsoft's installer and a code-signing certificate, each from a path on the
# command line. Here they are made for the test: settings naming hosts of a made-up
# distributor, header files and an installer of a few bytes, and a throw-away root and
# code-signing certificate from openssl, and a time-stamping server of our own on loopback
# (openssl's TSA behind a small HTTP server), since no public one can be reached offline. The
# package's own check then reads the release back (layout, the settings inside the program,
# the signature and its timestamp); here the check is also shown to refuse the same zip read
# against settings that differ in one address.
#   tests/build/package_with_inputs.sh
set -euo pipefail
root=$(cd "$(dirname "$0")/../.." && pwd)
work=$(mktemp -d /tmp/borvant-package-inputs.XXXXXX)
server=""
trap '[ -n "$server" ] && kill "$server"; rm -rf "$work"' EXIT

# Settings: the example's shape with every placeholder host replaced by the distributor's.
python3 - "$root/resources/settings/example.json" "$work/settings.json" <<'PY'
import json, sys
text = open(sys.argv[1], encoding="utf-8").read()
for placeholder, real in [("market.example.com", "quote.tdx-helper-dist.cn"), ("www.example.com", "www.tdx-helper-dist.cn"),
                          ("chat.example.org", "chat.tdx-helper-dist.cn"), ("data.example.net", "data.tdx-helper-dist.cn"),
                          ("news.example.com", "news.tdx-helper-dist.cn"), ("account.example.org", "passport.tdx-helper-dist.cn"),
                          ("borvant-data.example", "tdx-helper-data.cn"), ("borvant-cdn.example", "tdx-helper-cdn.cn"),
                          ("borvant.example", "tdx-helper-dist.cn")]:
    text = text.replace(placeholder, real)
settings = json.loads(text)
del settings["comment"]
# An address with Chinese in it, as the page carries it escaped.
settings["page"]["serviceTabs"].append({"id": "svc-fund", "label": "基金", "urlBase": "https://fund.tdx-helper-dist.cn/?board=沪深&f=borvant_lite&bg=000000"})
json.dump(settings, open(sys.argv[2], "w", encoding="utf-8"), ensure_ascii=False, indent=2)
PY

mkdir -p "$work/col/Sarasa" "$work/col/Borvant" "$work/webview2"
for preset in Sarasa Borvant; do
  printf 'diycol of %s\0\1\2' "$preset" > "$work/col/$preset/diycol.dat"
  printf 'col_width of %s\0\3\4' "$preset" > "$work/col/$preset/col_width.dat"
done
printf 'MZ a stand-in for the installer' > "$work/webview2/MicrosoftEdgeWebview2Setup.exe"

# A root, and a code-signing certificate it issued, as a distributor's certificate chain is.
openssl req -x509 -newkey rsa:2048 -nodes -days 2 -subj "/CN=Borvant Test Root" \
  -keyout "$work/root.key" -out "$work/root.pem" \
  -addext "basicConstraints=critical,CA:TRUE" -addext "keyUsage=critical,keyCertSign" 2>/dev/null
openssl req -newkey rsa:2048 -nodes -subj "/CN=Borvant Test Signer" -keyout "$work/signer.key" \
  -out "$work/signer.csr" 2>/dev/null
printf 'extendedKeyUsage=codeSigning\nkeyUsage=critical,digitalSignature\n' > "$work/signer.ext"
openssl x509 -req -days 2 -in "$work/signer.csr" -CA "$work/root.pem" -CAkey "$work/root.key" -CAcreateserial \
  -extfile "$work/signer.ext" -out "$work/signer.pem" 2>/dev/null

# The time-stamping authority: its own certificate (for time stamping only) and openssl's
# configuration for answering queries.
openssl req -x509 -newkey rsa:2048 -nodes -days 2 -subj "/CN=Borvant Test Time Stamps" \
  -keyout "$work/tsa.key" -out "$work/tsa.pem" \
  -addext "extendedKeyUsage=critical,timeStamping" -addext "keyUsage=critical,digitalSignature" 2>/dev/null
echo 01 > "$work/tsa.serial"
printf '%s\n' "[ tsa ]" "default_tsa = test_tsa" "[ test_tsa ]" "serial = $work/tsa.serial" \
  "crypto_device = builtin" "signer_cert = $work/tsa.pem" "signer_key = $work/tsa.key" "signer_digest = sha256" \
  "default_policy = 1.2.3.4.1" "digests = sha256, sha384, sha512, sha1" "accuracy = secs:1" "ordering = yes" \
  "tsa_name = yes" "ess_cert_id_chain = no" "ess_cert_id_alg = sha256" > "$work/tsa.cnf"
python3 "$root/tests/build/time_stamp_server.py" "$work/tsa.cnf" > "$work/tsa.port" &
server=$!
for _ in $(seq 1 300); do [ -s "$work/tsa.port" ] && break; sleep 0.1; done
[ -s "$work/tsa.port" ] || { echo "package_with_inputs: the time-stamping server did not start"; exit 1; }
# The roots the check trusts: the signer's and the time-stamping authority's.
cat "$work/root.pem" "$work/tsa.pem" > "$work/roots.pem"

"$root/scripts/package" --out "$work/out" --settings "$work/settings.json" --headers "$work/col" \
  --installer "$work/webview2/MicrosoftEdgeWebview2Setup.exe" \
  --certificate "$work/signer.pem" --key "$work/signer.key" \
  --timestamp "http://127.0.0.1:$(cat "$work/tsa.port")" --ca "$work/roots.pem"

zip=$(ls "$work"/out/Borvant-*-win64.zip)
case "$zip" in
  *-test-win64.zip) echo "package_with_inputs: the package with every input is named a test build: $zip"; exit 1 ;;
esac
# The same zip read against settings that differ in one address is refused for that address.
python3 - "$work/settings.json" "$work/other.json" <<'PY'
import json, sys
settings = json.load(open(sys.argv[1], encoding="utf-8"))
settings["page"]["aiChatUrl"] = "https://chat.another-dist.cn/"
json.dump(settings, open(sys.argv[2], "w", encoding="utf-8"), ensure_ascii=False)
PY
if check=$(python3 "$root/tests/build/check_package.py" "$zip" "${zip%.zip}.debug/Borvant.exe.debug" "$root/build/release" \
    --settings "$work/other.json" --headers "$work/col" --installer "$work/webview2/MicrosoftEdgeWebview2Setup.exe" 2>&1) ||
   ! grep -q "lacks the setting https://chat.another-dist.cn/" <<<"$check"; then
  echo "package_with_inputs: the check does not refuse the release read against other settings:"
  echo "$check"
  exit 1
fi
echo "package_with_inputs: ok"
