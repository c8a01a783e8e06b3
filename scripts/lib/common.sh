# Shared by the scripts: where things are, and the one build step.
QUILLON_ROOT=$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)
QUILLON_BUILD=${QUILLON_BUILD:-$QUILLON_ROOT/build}

quillon_build() {
  "$QUILLON_ROOT/scripts/setup-deps"
  cmake -S "$QUILLON_ROOT" -B "$QUILLON_BUILD" -G Ninja ${QUILLON_CMAKE_ARGS:-} >/dev/null
  cmake --build "$QUILLON_BUILD" --parallel "$(nproc)"
}
