# Completion cases for zsh: the generated completion function runs with the
# completion system's words and CURRENT; _describe and _files, which only
# work inside a completion widget, are replaced by functions that print what
# they were given.
compdef() { registered+=("$2:$1") }
registered=()
source <(demo-tool completion zsh)
source <(vexods completion zsh)

_describe() {
  local name
  # _describe [-t tag] description array [options]
  [[ "$1" == -t ]] && shift 2
  name="$2"
  local item
  for item in "${(@P)name}"; do
    item="${item%%:*}"          # the value, without its description
    print -r -- "${item//\\:/:}"
  done
}
_files() { print -r -- "<files>" }

integer pass=0 fail=0
check() {
  local want="$1"; shift
  local -a words
  words=("$@")
  local CURRENT=${#words}
  local fn="${registered[(r)$words[1]:*]#*:}"
  if [[ -z "$fn" ]]; then
    print -r -- "FAIL: no completion registered for $words[1]"; (( fail++ )); return
  fi
  local got="$($fn | tr '\n' ' ')"
  got="${got% }"
  if [[ "$got" == "$want" ]]; then
    (( pass++ ))
  else
    (( fail++ ))
    print -r -- "FAIL: [${words[*]}] want [$want] got [$got]"
  fi
}

check "completion dataset dir help" demo-tool ""
check "dataset" demo-tool da
check "get import list" demo-tool dataset ""
check "list" demo-tool -v dataset l
check "auto json" demo-tool -f ""
check "--format=json" demo-tool --format=j
check "replace" demo-tool dataset import --mode r
check "--format --help --verbose" demo-tool dataset get --
check "--format -f --help -h --verbose -v" demo-tool dataset get -  # each shorthand after its long name
check "<files>" demo-tool dataset import --dir-id ""
check "<files>" demo-tool dataset import ""
check "" demo-tool nosuch ""
check "dataset dir" demo-tool help d
check "bash fish powershell zsh" demo-tool completion ""
check "completion" vexods comp
check "json" vexods -f j

print -r -- "$pass passed, $fail failed"
(( fail == 0 ))
