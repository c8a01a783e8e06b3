#!/usr/bin/env bash
# Builds the front-end into a folder of the calling build tree:
#   build-frontend.sh <web-folder> <output-folder> <stamp-file>
# Installs the npm packages first when node_modules is missing or older than package-lock.json.
# Several build folders share one web/node_modules, so the whole step holds a lock.
set -euo pipefail
web=$(cd "$1" && pwd)
out=$2
stamp=$3

lock="${TMPDIR:-/tmp}/quillon-frontend-$(printf '%s' "$web" | cksum | cut -d' ' -f1).lock"
exec 9>"$lock"
flock 9

cd "$web"
installed=node_modules/.package-lock.json
if [[ ! -f $installed || package-lock.json -nt $installed || package.json -nt $installed ]]; then
  echo "frontend: npm ci"
  npm ci --no-audit --no-fund
fi

echo "frontend: npm run build -> $out"
rm -rf "$out"
npm run build -- --outDir "$out" --emptyOutDir
if [[ ! -f $out/index.html ]]; then
  echo "frontend: the build wrote no $out/index.html" >&2
  exit 1
fi
touch "$stamp"
