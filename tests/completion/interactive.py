#!/usr/bin/env python3
"""Types command lines with a TAB into an interactive shell on a terminal and
checks the line that the shell's own completion made of them.

Usage: interactive.py SHELL|zsh-fpath   (run in the scratch folder of run_shell_test.sh)

Each case is typed as: the text, TAB, then Ctrl-A and "echo " in front and a
marker at the end, then Enter; the echoed line shows the completed text.
"""
import os
import pty
import re
import select
import sys
import time

CASES = [
    ("demo-tool dat", "demo-tool dataset "),
    ("demo-tool dataset im", "demo-tool dataset import "),
    ("demo-tool dataset import --mode r", "demo-tool dataset import --mode replace "),
    ("demo-tool --format=j", "demo-tool --format=json "),
    ("demo-tool dataset import sub/c", "demo-tool dataset import sub/c.csv "),
    ("demo-tool dataset get --verb", "demo-tool dataset get --verbose "),
    ("vexods comp", "vexods completion "),
]

SETUP = {
    "bash": (["bash", "--norc", "--noprofile", "-i"],
             ["PS1='$ '", "bind 'set enable-bracketed-paste off' 2>/dev/null",
              "source <(demo-tool completion bash)", "source <(vexods completion bash)"]),
    "zsh": (["zsh", "-f", "-i"],
            ["PS1='$ '", "bindkey -e", "unsetopt PROMPT_SP PROMPT_CR",
             "autoload -U compinit && compinit -u",
             "source <(demo-tool completion zsh)", "source <(vexods completion zsh)"]),
    # The script saved as a completion function in $fpath instead of sourced.
    "zsh-fpath": (["zsh", "-f", "-i"],
                  ["PS1='$ '", "bindkey -e", "unsetopt PROMPT_SP PROMPT_CR",
                   "mkdir -p fp && demo-tool completion zsh > fp/_demo-tool && vexods completion zsh > fp/_vexods",
                   "fpath=($PWD/fp $fpath)", "autoload -U compinit && compinit -u -d $PWD/zcompdump"]),
}

ESCAPES = re.compile(rb"\x1b\[[0-9;?]*[ -/]*[@-~]|\x1b[()][0-9A-Za-z]|\x1b[=>]|\x1b\][^\x07]*\x07|\r")


def main():
    shell = sys.argv[1]
    argv, setup = SETUP[shell]
    env = dict(os.environ, TERM="xterm", HISTFILE=os.path.join(os.getcwd(), "history"), ZDOTDIR=os.getcwd(), LC_ALL="C.UTF-8")
    env.pop("VISUAL", None)
    env.pop("EDITOR", None)
    pid, fd = pty.fork()
    if pid == 0:
        os.execvpe(argv[0], argv, env)

    buf = bytearray()

    def read_until(pattern, timeout=20):
        deadline = time.time() + timeout
        while time.time() < deadline:
            text = ESCAPES.sub(b"", bytes(buf)).decode("utf-8", "replace")
            m = pattern.search(text)
            if m:
                return m
            r, _, _ = select.select([fd], [], [], 0.2)
            if r:
                try:
                    data = os.read(fd, 65536)
                except OSError:
                    break
                if not data:
                    break
                buf.extend(data)
        return None

    for line in setup:
        os.write(fd, line.encode() + b"\n")
    os.write(fd, b"echo @@ready@@\n")
    if not read_until(re.compile(r"^@@ready@@$", re.M)):
        print("FAIL: the shell did not start:\n" + buf.decode("utf-8", "replace"))
        return 1

    passed = failed = 0
    for i, (typed, want) in enumerate(CASES):
        # The marker is typed split by quotes, so only echo's output holds it
        # whole: the terminal's echo of the typed keys, which may come in
        # pieces, can never match it.
        marker = "@@%d@@" % i
        os.write(fd, typed.encode() + b"\t")
        time.sleep(0.3)  # let the completion finish before the next keys
        os.write(fd, b"\x01echo '\x05@@'\"%d\"'@@'\n" % i)
        m = read_until(re.compile(r"^(.*)" + re.escape(marker) + r"$", re.M))
        got = m.group(1) if m else None
        if shell.startswith("zsh") and got is not None:
            # zsh takes back the blank it added when the next key is not typed text.
            got, want = got.rstrip(" "), want.rstrip(" ")
        if got == want:
            passed += 1
        else:
            failed += 1
            print("FAIL: [%s] want [%s] got [%s]" % (typed, want, got))
    os.write(fd, b"exit\n")
    try:
        os.waitpid(pid, 0)
    except ChildProcessError:
        pass
    print("%d passed, %d failed" % (passed, failed))
    return 0 if failed == 0 else 1


if __name__ == "__main__":
    sys.exit(main())
