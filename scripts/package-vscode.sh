#!/usr/bin/env bash
# Packages the VS Code extension (editors/vscode) into
# editors/vscode/stagemap.vsix: its packages from the npm registry are
# installed into that folder (never globally), @vscode/vsce packs it, and
# the .vsix is then unpacked and checked to hold what its manifest needs
# (check-vsix.js). Needs node, npm and the npm registry; not part of the
# default test run.
#   scripts/package-vscode.sh
set -euo pipefail
cd "$(dirname "$0")/../editors/vscode"
# The extension ships under the project's own licence.
cp ../../LICENSE LICENSE
npm install --no-audit --no-fund --loglevel=error
rm -f stagemap.vsix
npx --no-install vsce package --allow-missing-repository --out stagemap.vsix
unpacked=$(mktemp -d)
trap 'rm -rf "$unpacked"' EXIT
python3 -m zipfile -e stagemap.vsix "$unpacked"
node check-vsix.js "$unpacked"
echo "package-vscode: editors/vscode/stagemap.vsix holds what its manifest needs"
