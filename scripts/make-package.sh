#!/usr/bin/env bash
# make package: checks a package folder and builds the release package, one
# self-extracting executable (scripts/package/package.py and the package's
# own program, scripts/package/sfx).
#   make-package.sh BUILD_DIR
# Settings from the environment (the Makefile passes its variables):
#   PACKAGE_DIR     the package folder; empty: the demo package, assembled in
#                   BUILD_DIR/demo-package from scripts/demo/package, the
#                   program and the product stand-in
#   OUT             the package to write (default BUILD_DIR/Pictavo6Setup.exe)
#   SIGN_CERT, SIGN_KEY   a code-signing certificate and its private key:
#                   setup.exe and then the package are signed with them
#   SIGN_PASS_FILE  the key's password, SIGN_TIMESTAMP a time-stamp server
#   INSTALLER_URL   the address the package is published at, for its winget
#                   manifest (empty: a placeholder)
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
build=$(realpath -m "${1:-build}")

"$top/scripts/bootstrap.sh"
folder=${PACKAGE_DIR:-}
if [ -z "$folder" ]; then
    folder="$build/demo-package"
    echo "package: the demo package, assembled in $folder"
    "$top/scripts/demo-package.sh" "$build" win32 "$folder"
fi
args=()
[ -n "${SIGN_CERT:-}" ] && args+=(--sign-cert "$SIGN_CERT")
[ -n "${SIGN_KEY:-}" ] && args+=(--sign-key "$SIGN_KEY")
[ -n "${SIGN_PASS_FILE:-}" ] && args+=(--sign-pass-file "$SIGN_PASS_FILE")
[ -n "${SIGN_TIMESTAMP:-}" ] && args+=(--timestamp "$SIGN_TIMESTAMP")
[ -n "${INSTALLER_URL:-}" ] && args+=(--installer-url "$INSTALLER_URL")
exec "$top/scripts/package/package.py" "${args[@]}" "$folder" "${OUT:-$build/Pictavo6Setup.exe}"
