#!/usr/bin/env bash
# Sets up, builds and runs vexods against the bundled fake sibling's demo scenario.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/setup.sh
cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo
ninja -C build vexods fake-vexocli
export VEXOCLI_PATH="$PWD/build/tests/fake-sibling/fake-vexocli"
export FAKE_VEXOCLI_SCENARIO="$PWD/tests/fake-sibling/demo.json"
export VEXOCLI_USAGE_STATS=0
set -x
./build/cmd/vexods/vexods --help
./build/cmd/vexods/vexods dataset get ds_demo_001 || true
