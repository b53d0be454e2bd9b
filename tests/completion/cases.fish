# Completion cases for fish: fish's own completion engine (complete -C)
# answers each command line through the generated script.
demo-tool completion fish | source
vexods completion fish | source

set -g pass 0
set -g fail 0
function check
    set -l line $argv[1]
    set -l want $argv[2]
    set -l got (complete -C"$line" | string replace -r '\t.*' '' | string join ' ')
    if test "$got" = "$want"
        set -g pass (math $pass + 1)
    else
        set -g fail (math $fail + 1)
        echo "FAIL: [$line] want [$want] got [$got]"
    end
end

check "demo-tool " "completion dataset dir help"
check "demo-tool da" "dataset"
check "demo-tool dataset " "get import list"
check "demo-tool -v dataset l" "list"
check "demo-tool -f " "auto json"
check "demo-tool --format=j" "--format=json"
check "demo-tool dataset import --mode r" "replace"
check "demo-tool dataset get --" "--format --help --verbose"
check "demo-tool dataset import --dir-id " "a.csv b.txt sub/"
check "demo-tool dataset import sub/" "sub/c.csv"
check "demo-tool nosuch " ""
check "demo-tool help d" "dataset dir"
check "demo-tool completion " "bash fish powershell zsh"
check "vexods comp" "completion"
check "vexods -f j" "json"

echo "$pass passed, $fail failed"
test $fail -eq 0
