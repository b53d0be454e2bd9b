# Completion cases for bash: the completion function registered by the
# generated script is called as readline calls it, with COMP_LINE and
# COMP_POINT, and COMPREPLY is compared.
set -u
source <(demo-tool completion bash)
source <(vexods completion bash)
pass=0 fail=0

check() {
  local line="$1" want="$2"
  local spec fn
  spec="$(complete -p "${line%% *}")" || { echo "FAIL: no completion registered for ${line%% *}"; fail=$((fail + 1)); return; }
  fn="$(sed -E 's/.*-F ([^ ]+).*/\1/' <<< "$spec")"
  COMP_LINE="$line"
  COMP_POINT=${#line}
  COMPREPLY=()
  "$fn" "${line%% *}" "" ""
  local got
  # Readline sorts what it shows; file names come in folder order.
  got="$(printf '%s\n' "${COMPREPLY[@]}" | LC_ALL=C sort | tr '\n' ' ')"
  got="${got% }"
  if [[ "$got" == "$want" ]]; then
    pass=$((pass + 1))
  else
    fail=$((fail + 1))
    echo "FAIL: [$line] want [$want] got [$got]"
  fi
}

check "demo-tool " "completion dataset dir help"
check "demo-tool da" "dataset"
check "demo-tool dataset " "get import list"
check "demo-tool dataset i" "import"
check "demo-tool -v dataset l" "list"
check "demo-tool dir " "tree"
check "demo-tool -f " "auto json"
check "demo-tool --format " "auto json"
check "demo-tool --format=j" "json"
check "demo-tool --format=" "auto json"
check "demo-tool dataset import --mode r" "replace"
check "demo-tool dataset import -m " "append replace"
check "demo-tool dataset get --" "--format --help --verbose"
check "demo-tool dataset import --d" "--dir-id"
check "demo-tool dataset import --dir-id " "a.csv b.txt sub"
check "demo-tool dataset import " "a.csv b.txt sub"
check "demo-tool dataset import sub/" "sub/c.csv"
check "demo-tool nosuch " ""
check "demo-tool dataset get \"a b\" --f" "--format"
check "demo-tool help d" "dataset dir"
check "demo-tool help dataset " "get import list"
check "demo-tool completion " "bash fish powershell zsh"
check "vexods comp" "completion"
check "vexods -f j" "json"
check "vexods --r" "--raw"

echo "$pass passed, $fail failed"
((fail == 0))
