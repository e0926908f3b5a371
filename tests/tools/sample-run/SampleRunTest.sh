#!/usr/bin/env bash
# The README's main job as scripts/run does it, without its install and build steps: the same
# folders (scripts/sample-run-env), the built sample host, examples/sample-session.txt.
# Arguments: source root, build folder, sample host, engine folder, run folder.
set -uo pipefail
source_root=$1 build=$2 host=$3 engine_folder=$4 run=$5
source "$source_root/scripts/sample-run-env"
sample_run_env "$run" "$build" "$source_root"
# Into a file: an engine left behind by a host that died must not keep the test waiting.
timeout 120 "$host" "${host_arguments[@]}" --engine-folder "$engine_folder" <"$source_root/examples/sample-session.txt" \
  >"$run/output.txt" 2>&1
status=$?
output=$(cat "$run/output.txt")
failed=0
if [ "$status" != 0 ]; then
  echo "the sample host ended with $status"
  failed=1
fi
expect() {
  if ! grep -qF -- "$1" <<<"$output"; then
    echo "missing: $1"
    failed=1
  fi
}
expect "host: usage session opened, opted in"
expect "host: the desktop service answers proxy requests"
expect "host: GetHostCapabilities -> HTML extensions supported"
expect "ZorbelSetup -> 0, 5 extensions registered"
expect "ZorbelLoadExtension -> 51 (invalidSignature)"
expect "ERROR Signature verification failed for extension com.example.tampered.panel"
expect "host: GetPanel com.example.hello.panel -> palette"
expect "ZorbelLoadExtension -> 0"
expect "engine of com.example.hello.panel recorded invokeAsync"
expect "engine of com.example.hello.panel recorded end"
expect '"event":"start","count":16'
expect '"procedure":"getHostEnvironment"'
expect '"reply":"{\"appVersion\":\"1.0.0\"'
expect '"prefix":"7&&&","ok":true'
expect '"procedure":"invokeSync"'
expect '"event":"end","reason":"WM_QUIT","exitCode":0'
expect "ZorbelUnloadExtension -> 22 (extensionNotFound)"
# The other bundles of the session: each engine evaluates a script through the host, hears its
# event and closes itself.
for id in com.example.notes.window com.example.dashboard.settings com.example.dashboard.main; do
  expect "engine of $id recorded end"
  expect "host: event delivered type=com.norvane.quaxo.events.ExtensionUnloaded scope=1 appId=SampleHost extension= data=<ExtensionUnloadedEvent><Id>$id</Id><ClosingType>2</ClosingType></ExtensionUnloadedEvent>"
done
expect 'host: EvalScriptAsync completes "sample result of app.activeDocument.name"'
expect '"text":"3&&&sample result of app.activeDocument.name"'
expect '"text":"31&&&sample result of app.selection.length"'
expect '"reply":"<proxyCredentials><result>true</result><username>demo-proxy-user</username>'
expect "Lumaro/Extension/ExtensionInfo"
expect " id=com.example.hello.panel"
expect "ZorbelTerminate -> 0"
if [ "$failed" != 0 ]; then
  printf '%s\n' "---- output" "$output"
  exit 1
fi
