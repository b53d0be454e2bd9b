#!/usr/bin/env bash
# Runs the completion cases of one shell in a scratch folder holding a few
# files, with the demo tool and vexods on the search path.
# Usage: run_shell_test.sh SHELL DEMO_DIR VEXODS_DIR SOURCE_DIR
set -euo pipefail
shell="$1" demo_dir="$2" vexods_dir="$3" src="$4"
export PATH="$demo_dir:$vexods_dir:$PATH"
scratch="$(mktemp -d)"
trap 'rm -rf "$scratch"' EXIT
cd "$scratch"
touch a.csv b.txt
mkdir sub
touch sub/c.csv
# The completion function on a table of command lines ...
case "$shell" in
  bash) bash --norc --noprofile "$src/cases.bash" ;;
  zsh) zsh -f "$src/cases.zsh" ;;
  fish) fish --no-config "$src/cases.fish" ;;
  *) echo "unknown shell $shell" >&2; exit 2 ;;
esac
# ... and the shell's own line editor completing typed lines on a terminal
# (fish's cases above already go through its completion engine). Typing on a
# terminal depends on timing, so a busy machine gets up to three tries.
py=python3
[[ -x /usr/bin/python3 ]] && py=/usr/bin/python3
interactive() {
  local try
  for try in 1 2 3; do
    if "$py" "$src/interactive.py" "$1"; then return 0; fi
    echo "(try $try of 3 failed)"
  done
  return 1
}
if [[ "$shell" != fish ]]; then
  interactive "$shell"
fi
if [[ "$shell" == zsh ]]; then
  interactive zsh-fpath
fi
