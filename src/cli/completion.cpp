/*
 * Answers completion requests and prints the shell scripts that send them. A script runs the
 * program with a hidden command, the words before the cursor and, last, the word at the cursor;
 * PrintCompletion splits that one off and Complete finds the candidates. The reply is one
 * candidate per line, then ":" and a directive number whose bits the scripts test. Reply format,
 * directive values and scripts therefore have to change together. AddCompletionCommands puts both
 * the script printers and the hidden commands into the tree.
 */
#include "cli/completion.h"

#include <algorithm>
#include <ostream>

#include "base/fmt.h"
#include "cli/args.h"
#include "cli/execute.h"

namespace cli {
namespace {

std::string FirstLine(const std::string& s) { return s.substr(0, s.find('\n')); }

// Joins value and description with a tab, where PrintCompletion and the scripts split them again.
// Only the description's first line is used, because a reply line holds one candidate.
std::string Candidate(const std::string& value, const std::string& description) {
  std::string d = FirstLine(description);
  return d.empty() ? value : value + "\t" + d;
}

// The flag that the word `s` leaves waiting for its value: a long flag
// without "=", or shorthands whose last letter takes a value.
Flag* FlagAwaitingValue(const std::string& s, const Command& cmd) {
  // A lone "-" is no flag, and a word with "=" already carries its value.
  if (s.size() < 2 || s[0] != '-' || s.find('=') != std::string::npos) return nullptr;
  if (s.starts_with("--")) {
    Flag* f = cmd.LookupFlag(s.substr(2));
    // A bool flag does not wait for a value, so the next word is completed as something else.
    return f && f->Type() != FlagType::kBool ? f : nullptr;
  }
  FlagParser parser(cmd.AllFlags());
  for (std::size_t i = 1; i < s.size(); ++i) {
    Flag* f = parser.FindShorthand(s[i]);
    if (!f) return nullptr;
    // With bool v and value-taking o, "-vo" waits for a value, while in "-ofile" the rest of the
    // word already is the value.
    if (f->Type() != FlagType::kBool) return i + 1 == s.size() ? f : nullptr;
  }
  return nullptr;
}

// `prefix` is the part of the word before the value and is put back before each match: prefix
// "--format=" and typed "j" turn the choice "json" into "--format=json".
Completion FlagValues(const Flag& f, std::string_view prefix, std::string_view typed) {
  Completion out;
  if (f.ChoiceList().empty()) return out;  // any value: the shell may offer file names
  for (const std::string& v : f.ChoiceList())
    if (v.starts_with(typed)) out.candidates.push_back(std::string(prefix) + v);
  out.directive = kCompleteNoFiles;
  return out;
}

void PrintCompletion(Command& self, const Args& args, bool withDescriptions) {
  Args words = args;
  std::string toComplete;
  // The last argument is the word at the cursor, and it may be empty. Without arguments both the
  // words and that word stay empty.
  if (!words.empty()) {
    toComplete = words.back();
    words.pop_back();
  }
  Completion c = Complete(self.Root(), words, toComplete);
  std::ostream& out = self.OutOrStdout();
  for (std::string line : c.candidates) {
    // Without a tab, find gives npos and the line stays whole.
    if (!withDescriptions) line = line.substr(0, line.find('\t'));
    // A line break inside a candidate would reach the scripts as a further candidate.
    std::replace(line.begin(), line.end(), '\n', ' ');
    out << line << "\n";
  }
  out << ":" << c.directive << "\n";
}

// Makes a name usable inside the scripts' function names: "my-tool" becomes "my_tool".
std::string Identifier(std::string_view program) {
  std::string id(program);
  for (char& c : id)
    if (!((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9'))) c = '_';
  return id;
}

std::string Fill(std::string_view script, std::string_view program) {
  std::string out(script);
  auto replaceAll = [&](std::string_view from, const std::string& to) {
    // Moves past the inserted text, so a replacement is never searched for the marker again.
    for (std::size_t pos = 0; (pos = out.find(from, pos)) != std::string::npos; pos += to.size())
      out.replace(pos, from.size(), to);
  };
  replaceAll("@ID@", Identifier(program));
  replaceAll("@PROG@", std::string(program));
  return out;
}

// Takes the line up to the cursor and asks for candidates without descriptions. Directive bit 1
// gives up, bit 2 leaves out the blank after the word, and bit 4 turns off the fallback to file
// names. As Readline replaces only what follows the last word break, "--format=j" is split into
// prefix "--format=" and word "j", and the candidate "--format=json" is handed over as "json".
constexpr std::string_view kBash = R"BASH(# bash completion for @PROG@
# Load it with:  source <(@PROG@ completion bash)

__@ID@_complete() {
    local line="${COMP_LINE:0:COMP_POINT}"
    local -a words=()
    read -r -a words <<< "$line"
    local current=""
    if [[ -n "$line" && "$line" != *[[:space:]] && ${#words[@]} -gt 0 ]]; then
        current="${words[${#words[@]}-1]}"
        unset "words[${#words[@]}-1]"
    fi
    COMPREPLY=()
    ((${#words[@]})) || return 0

    # Readline replaces only the part of the word after its last word-break
    # character (such as '=' in --format=json).
    local breaks=$' \t\n"\'><=;|&(:'
    [[ -n "${COMP_WORDBREAKS+set}" ]] && breaks="$COMP_WORDBREAKS"
    local word="$current" i
    for ((i = ${#current} - 1; i >= 0; i--)); do
        if [[ "$breaks" == *"${current:i:1}"* ]]; then
            word="${current:i+1}"
            break
        fi
    done
    local prefix="${current:0:${#current}-${#word}}"

    local out
    out=$("${words[0]}" __completeNoDesc "${words[@]:1}" "$current" 2>/dev/null) || return 0
    local -a lines=()
    mapfile -t lines <<< "$out"
    local directive=0
    local last="${lines[${#lines[@]}-1]}"
    if [[ "$last" =~ ^:[0-9]+$ ]]; then
        directive="${last:1}"
        unset "lines[${#lines[@]}-1]"
    fi
    ((directive & 1)) && return 0

    local candidate
    for candidate in "${lines[@]}"; do
        [[ -n "$candidate" && "$candidate" == "$current"* ]] || continue
        COMPREPLY+=("${candidate:${#prefix}}")
    done

    if ((${#COMPREPLY[@]} == 0)); then
        if (((directive & 4) == 0)); then
            compopt -o filenames 2>/dev/null
            mapfile -t COMPREPLY < <(compgen -f -- "$word")
        fi
        return 0
    fi
    ((directive & 2)) && compopt -o nospace 2>/dev/null
    return 0
}

complete -F __@ID@_complete @PROG@
)BASH";

// The text has to begin with the #compdef line, since compinit looks at the first line of a file
// in $fpath; so nothing may come before it in the literal. The Q flags take the quotes off the
// words before they are sent. Colons in a name are escaped because _describe splits name and
// description at a colon.
constexpr std::string_view kZsh = R"ZSH(#compdef @PROG@
# zsh completion for @PROG@
# Load it with:  autoload -U compinit && compinit && source <(@PROG@ completion zsh)
# or save it as _@PROG@ in a folder of $fpath.

__@ID@_complete() {
    local -a lines candidates
    local out directive=0 line name desc
    out=$("${words[1]}" __complete "${(@Q)words[2,CURRENT-1]}" "${(Q)words[CURRENT]}" 2>/dev/null) || return 1
    lines=("${(@f)out}")
    if [[ "${lines[-1]}" == :<-> ]]; then
        directive="${lines[-1]#:}"
        lines[-1]=()
    fi
    (( directive & 1 )) && return 1

    for line in "${lines[@]}"; do
        [[ -z "$line" ]] && continue
        name="${line%%$'\t'*}"
        desc=""
        [[ "$line" == *$'\t'* ]] && desc="${line#*$'\t'}"
        name="${name//:/\\:}"
        if [[ -n "$desc" ]]; then
            candidates+=("${name}:${desc}")
        else
            candidates+=("${name}")
        fi
    done

    if (( ${#candidates} )); then
        if (( directive & 2 )); then
            _describe -t values 'completions' candidates -S ''
        else
            _describe -t values 'completions' candidates
        fi
    elif (( (directive & 4) == 0 )); then
        _files
    fi
}

# Saved as _@PROG@ in a folder of $fpath, this file is the completion
# function itself; sourced, it registers the function.
if [[ "${funcstack[1]}" == "_@PROG@" ]]; then
    __@ID@_complete "$@"
else
    compdef __@ID@_complete @PROG@
fi
)ZSH";

// fish reads "value, tab, description" lines itself, so the reply is printed as it came once the
// directive line is removed. The registration turns file completion off with -f, which is why the
// script calls __fish_complete_path itself when there are no candidates and bit 4 is not set. The
// quotes around $current keep an empty word as an argument.
constexpr std::string_view kFish = R"FISH(# fish completion for @PROG@
# Load it with:  @PROG@ completion fish | source

function __@ID@_complete
    set -l tokens (commandline -opc)
    set -l current (commandline -ct)
    set -l program $tokens[1]
    set -e tokens[1]
    set -l out ($program __complete $tokens "$current" 2>/dev/null)
    or return
    set -l directive 0
    if test (count $out) -gt 0; and string match -q -r '^:[0-9]+$' -- $out[-1]
        set directive (string sub -s 2 -- $out[-1])
        set -e out[-1]
    end
    if test (math "bitand($directive, 1)") -ne 0
        return
    end
    if test (count $out) -gt 0
        printf '%s\n' $out
    else if test (math "bitand($directive, 4)") -eq 0
        __fish_complete_path "$current"
    end
end

complete -c @PROG@ -f -a '(__@ID@_complete)'
)FISH";

// The word at the cursor has to arrive even when it is empty, or PrintCompletion would take the
// word before it for the unfinished one; hence the '""' form. A candidate without a description
// shows its value instead, because CompletionResult does not accept an empty tooltip.
constexpr std::string_view kPowerShell = R"PS(# PowerShell completion for @PROG@
# Load it with:  @PROG@ completion powershell | Out-String | Invoke-Expression

Register-ArgumentCompleter -Native -CommandName '@PROG@' -ScriptBlock {
    param($wordToComplete, $commandAst, $cursorPosition)

    $line = $commandAst.Extent.ToString()
    $offset = $cursorPosition - $commandAst.Extent.StartOffset
    if ($offset -lt $line.Length) { $line = $line.Substring(0, $offset) }
    $words = @($line -split '\s+' | Where-Object { $_ -ne '' })
    if ($words.Count -eq 0) { return }
    $program = $words[0]
    $rest = @($words | Select-Object -Skip 1)
    if ($wordToComplete -ne '' -and $rest.Count -gt 0) { $rest = @($rest | Select-Object -SkipLast 1) }

    # Before 7.3 PowerShell drops an empty argument to a native program unless
    # it is written as '""'; from 7.3 on it passes arguments as they are.
    $current = $wordToComplete
    if ($current -eq '' -and ($PSVersionTable.PSVersion -lt [version]'7.3' -or
                              $PSNativeCommandArgumentPassing -eq 'Legacy')) {
        $current = '""'
    }
    $out = @(& $program __complete @rest $current 2>$null)

    $directive = 0
    if ($out.Count -gt 0 -and $out[-1] -match '^:(\d+)$') {
        $directive = [int]$Matches[1]
        $out = @($out | Select-Object -SkipLast 1)
    }
    if ($directive -band 1) { return }
    if ($out.Count -eq 0 -and -not ($directive -band 4)) { return }

    foreach ($entry in $out) {
        if ($entry -eq '') { continue }
        $parts = $entry -split "`t", 2
        $value = $parts[0]
        $description = if ($parts.Count -gt 1 -and $parts[1] -ne '') { $parts[1] } else { $value }
        if ($value -like "$wordToComplete*") {
            [System.Management.Automation.CompletionResult]::new($value, $value, 'ParameterValue', $description)
        }
    }
}
)PS";

// `parent` must already hang in the tree: the help text takes the program name from its root.
void AddScriptCommand(Command& parent, const std::string& shell, std::string (*script)(std::string_view),
                      const std::string& howToLoad) {
  Command& c = parent.AddCommand(shell, "Generate the completion script for " + shell);
  c.longText = "Prints the " + shell + " completion script of " + parent.Root().Name() +
               ".\n\nTo load it in the current shell:\n\n  " + howToLoad + "\n";
  c.args = NoArgs();
  // The script is filled in when the command runs, with the root's name at that moment; only the
  // function pointer is captured.
  c.run = [script](Command& self, const Args&) { self.OutOrStdout() << script(self.Root().Name()); };
}

}  // namespace

// Tries the sources in a fixed order: the value of a waiting flag, a flag being typed, the
// command's own completer, child commands, then validArgs. The first that applies answers alone,
// even if it finds nothing.
Completion Complete(Command& root, const Args& words, std::string_view toComplete) {
  FindResult found = FindCommand(root, words);
  Command& cmd = *found.command;
  // After "--" words are positional even with a leading "-", so both flag branches are skipped.
  const bool flagsEnded = std::find(found.rest.begin(), found.rest.end(), "--") != found.rest.end();

  if (!flagsEnded && !found.rest.empty())
    if (Flag* f = FlagAwaitingValue(found.rest.back(), cmd)) return FlagValues(*f, "", toComplete);

  Completion out;
  if (!flagsEnded && toComplete.starts_with("-")) {
    // For "--output=js", eq is 8: the flag is "output", the prefix "--output=" and the typed value
    // "js".
    if (std::size_t eq = toComplete.find('='); toComplete.starts_with("--") && eq != std::string_view::npos) {
      Flag* f = cmd.LookupFlag(toComplete.substr(2, eq - 2));
      if (!f) return {{}, kCompleteNoFiles};
      return FlagValues(*f, toComplete.substr(0, eq + 1), toComplete.substr(eq + 1));
    }
    std::vector<Flag*> flags = cmd.AllFlags();
    // Sorts a list of pointers made for this call; the flag sets keep their order.
    std::sort(flags.begin(), flags.end(), [](Flag* a, Flag* b) { return a->Name() < b->Name(); });
    for (Flag* f : flags) {
      if (f->Hidden()) continue;
      std::string name = "--" + f->Name();
      if (name.starts_with(toComplete)) out.candidates.push_back(Candidate(name, f->Usage()));
      std::string shorthand = "-" + f->Shorthand();
      // "-" alone offers long names and shorthands, while "--" rules the shorthands out.
      if (!f->Shorthand().empty() && !toComplete.starts_with("--") && shorthand.starts_with(toComplete))
        out.candidates.push_back(Candidate(shorthand, f->Usage()));
    }
    out.directive = kCompleteNoFiles;
    return out;
  }

  Args positional = StripFlags(found.rest, cmd);
  if (cmd.completeArgs) return {cmd.completeArgs(cmd, positional, toComplete), kCompleteNoFiles};
  // HasChildren is also true while children wait to be built; ListedChildren then builds them.
  if (cmd.HasChildren()) {
    // A positional word left over means that the place for a child's name is already taken, so no
    // names are offered.
    if (positional.empty())
      for (Command* c : cmd.ListedChildren())
        if ((c->IsAvailable() || c->IsHelpCommand()) && c->Name().starts_with(toComplete))
          out.candidates.push_back(Candidate(c->Name(), c->shortText));
    out.directive = kCompleteNoFiles;
    return out;
  }
  if (!cmd.validArgs.empty()) {
    // Words already given do not narrow this list.
    for (const std::string& v : cmd.validArgs)
      if (v.starts_with(toComplete)) out.candidates.push_back(v);
    out.directive = kCompleteNoFiles;
  }
  return out;
}

void AddCompletionCommands(Command& root) {
  // An existing "completion" command is kept, so a program can bring its own, and a second call
  // adds nothing.
  if (!root.FindChild("completion")) {
    const std::string prog = root.Name();
    auto comp = std::make_unique<Command>("completion", "Generate the shell completion script");
    comp->longText = "Prints the script that makes your shell complete the commands, flags and values of " +
                     prog + ".\nSee the help of each shell's subcommand for how to load it.";
    // Attached to the root before its subcommands are made, because AddScriptCommand reads the
    // program name through Root().
    Command& c = root.AddCommand(std::move(comp));
    AddScriptCommand(c, "bash", BashScript, "source <(" + prog + " completion bash)");
    AddScriptCommand(c, "zsh", ZshScript, "autoload -U compinit && compinit; source <(" + prog + " completion zsh)");
    AddScriptCommand(c, "fish", FishScript, prog + " completion fish | source");
    AddScriptCommand(c, "powershell", PowerShellScript,
                     prog + " completion powershell | Out-String | Invoke-Expression");
  }
  // The scripts call these commands by the literal names __complete and __completeNoDesc, so the
  // constants must match them.
  for (auto [name, withDescriptions] : {std::pair{kCompleteCommand, true}, std::pair{kCompleteNoDescCommand, false}}) {
    if (root.FindChild(name)) continue;
    Command& c = root.AddCommand(std::string(name) + " [command-line]", "Answer a shell-completion request");
    c.hidden = true;
    // The arguments are someone's unfinished command line; flags in it belong to the command being
    // completed, not to this one.
    c.disableFlagParsing = true;
    // The init-capture copies the value, so the handler does not depend on the loop's variables.
    c.run = [withDescriptions = withDescriptions](Command& self, const Args& args) {
      PrintCompletion(self, args, withDescriptions);
    };
  }
}

// These four share one signature so that AddScriptCommand can take each as a function pointer.
std::string BashScript(std::string_view program) { return Fill(kBash, program); }
std::string ZshScript(std::string_view program) { return Fill(kZsh, program); }
std::string FishScript(std::string_view program) { return Fill(kFish, program); }
std::string PowerShellScript(std::string_view program) { return Fill(kPowerShell, program); }

}  // namespace cli
