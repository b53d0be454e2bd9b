#!/usr/bin/env python3
"""Runs whole-program cases: the built vexods against the fake sibling.

Usage: run_cases.py --vexods PATH --fake PATH [--only NAME] CASEFILE...

The case format is described in README.md beside this file.
"""
import argparse
import difflib
import json
import os
import re
import shutil
import subprocess
import sys
import tempfile

DEFAULT_TIMEOUT = 60
CLEARED_PREFIXES = ("VEXOCLI_", "LUMORA_", "CLIFETCH_", "FAKE_VEXOCLI_")
LOGGED_ENV = ("VEXOCLI_USAGE_STATS", "VEXOCLI_STRUCTURED_ERROR", "LUMORA_REQUEST_CLIENT",
              "LUMORA_REQUEST_CLIENT_VERSION", "LUMORA_REQUEST_COMMAND")


class Mismatch(Exception):
    pass


def substitute(value, subs):
    if isinstance(value, str):
        for key, repl in subs.items():
            value = value.replace("{" + key + "}", repl)
        return value
    if isinstance(value, list):
        return [substitute(v, subs) for v in value]
    if isinstance(value, dict):
        return {substitute(k, subs): substitute(v, subs) for k, v in value.items()}
    return value


def show(text):
    return text if len(text) < 4000 else text[:4000] + "\n... (%d bytes in all)" % len(text)


def diff(want, got):
    lines = difflib.unified_diff(want.splitlines(keepends=True), got.splitlines(keepends=True),
                                 "expected", "actual", n=2)
    return "".join(l if l.endswith("\n") else l + "\\ (no newline at end)\n" for l in lines)


def check_text(label, want, got):
    """want: an exact text, or an object of matchers that must all hold."""
    if want is None:
        want = ""
    if isinstance(want, str):
        if want != got:
            raise Mismatch("%s differs:\n%s" % (label, diff(want, got) or repr((want, got))))
        return
    if not isinstance(want, dict):
        raise Mismatch("%s: bad matcher %r" % (label, want))
    for key, arg in want.items():
        if key == "any":
            continue
        if key in ("contains", "not_contains"):
            items = arg if isinstance(arg, list) else [arg]
            for item in items:
                found = item in got
                if found != (key == "contains"):
                    raise Mismatch("%s %s %r:\n%s" % (
                        label, "lacks" if key == "contains" else "holds", item, show(got)))
        elif key == "regex":
            if not re.search(arg, got, re.S):
                raise Mismatch("%s does not match /%s/:\n%s" % (label, arg, show(got)))
        elif key == "exact":
            check_text(label, arg, got)
        elif key == "json":
            try:
                value = json.loads(got)
            except ValueError as e:
                raise Mismatch("%s is not JSON (%s):\n%s" % (label, e, show(got)))
            check_value(label, arg, value)
        else:
            raise Mismatch("%s: unknown matcher %r" % (label, key))


def check_value(label, want, got):
    """Argument vectors and logged values: exact, with text matchers for strings."""
    if isinstance(want, dict) and isinstance(got, str):
        check_text(label, want, got)
    elif isinstance(want, list) and isinstance(got, list):
        if len(want) != len(got):
            raise Mismatch("%s: expected %s\n  actual %s" % (label, json.dumps(want, ensure_ascii=False),
                                                           json.dumps(got, ensure_ascii=False)))
        for i, (w, g) in enumerate(zip(want, got)):
            check_value("%s[%d]" % (label, i), w, g)
    elif want != got:
        raise Mismatch("%s: expected %s, actual %s" % (label, json.dumps(want, ensure_ascii=False),
                                                      json.dumps(got, ensure_ascii=False)))


def check_requests(want, log_path):
    got = []
    if os.path.exists(log_path):
        with open(log_path, encoding="utf-8") as f:
            got = [json.loads(line) for line in f if line.strip()]
    for i, req in enumerate(got):
        if req.get("dup_env"):
            raise Mismatch("request %d: environment names passed twice: %s" % (i + 1, req["dup_env"]))
    if isinstance(want, dict) and want.get("any"):
        return
    want = want or []
    if len(want) != len(got):
        raise Mismatch("expected %d sibling calls, got %d:\n%s" % (
            len(want), len(got), "\n".join(json.dumps(r["argv"], ensure_ascii=False) for r in got)))
    for i, (w, g) in enumerate(zip(want, got)):
        label = "request %d" % (i + 1)
        for key, value in w.items():
            if key == "env":
                for name, v in value.items():
                    check_value("%s env %s" % (label, name), v, g["env"].get(name))
            elif key == "stdin":
                check_text(label + " stdin", value, g.get("stdin", ""))
            else:
                check_value("%s %s" % (label, key), value, g.get(key))


def check_files(want, work):
    for path, matcher in want.items():
        full = os.path.join(work, path)
        if isinstance(matcher, dict) and matcher.get("absent"):
            if os.path.exists(full):
                raise Mismatch("file %s should not exist" % path)
            continue
        if not os.path.exists(full):
            raise Mismatch("file %s was not written" % path)
        with open(full, encoding="utf-8", errors="replace") as f:
            text = f.read()
        if isinstance(matcher, dict) and "json" in matcher:
            try:
                value = json.loads(text)
            except ValueError as e:
                raise Mismatch("file %s is not JSON (%s):\n%s" % (path, e, show(text)))
            check_value("file " + path, matcher["json"], value)
        else:
            check_text("file " + path, matcher, text)


def write_files(files, work):
    for path, content in files.items():
        full = os.path.join(work, path)
        os.makedirs(os.path.dirname(full) or ".", exist_ok=True)
        if not isinstance(content, str):
            content = json.dumps(content, ensure_ascii=False, indent=2)
        with open(full, "w", encoding="utf-8") as f:
            f.write(content)


def run_case(case, opts):
    tmp = tempfile.mkdtemp(prefix="vexods-case-")
    try:
        dirs = {k: os.path.join(tmp, k) for k in ("work", "config", "home")}
        for d in dirs.values():
            os.makedirs(d)
        subs = {"tmp": tmp, "work": dirs["work"], "config_dir": dirs["config"], "home": dirs["home"],
                "fake": opts.fake, "vexods": opts.vexods}
        case = substitute(case, subs)
        expect = case.get("expect", {})

        scenario = dict(case.get("scenario") or {})
        log_env = list(scenario.get("log_env", []))
        for req in expect.get("requests") or []:
            if isinstance(req, dict):
                log_env += [n for n in req.get("env", {}) if n not in LOGGED_ENV and n not in log_env]
        scenario["log_env"] = log_env
        scenario_path = os.path.join(tmp, "scenario.json")
        with open(scenario_path, "w", encoding="utf-8") as f:
            json.dump(scenario, f, ensure_ascii=False)
        log_path = os.path.join(tmp, "fake.log")

        env = {k: v for k, v in os.environ.items() if not k.startswith(CLEARED_PREFIXES)}
        env.update({"VEXOCLI_PATH": opts.fake, "VEXOCLI_CONFIG_DIR": dirs["config"],
                    "VEXOCLI_USAGE_STATS": "0", "HOME": dirs["home"],
                    "XDG_CONFIG_HOME": os.path.join(dirs["home"], ".config"),
                    "FAKE_VEXOCLI_SCENARIO": scenario_path, "FAKE_VEXOCLI_LOG": log_path})
        for name, value in (case.get("env") or {}).items():
            if value is None:
                env.pop(name, None)
            else:
                env[name] = value

        write_files(case.get("files") or {}, dirs["work"])
        if "config" in case:
            write_files({"config.json": case["config"]}, dirs["config"])

        program = case.get("program", "vexods")
        args = list(case.get("args", []))
        if program == "vexods":
            argv = [opts.vexods] + args
        elif program == "fake":
            argv = [opts.fake] + args
        elif program == "sh":
            argv = ["/bin/sh", "-c"] + args
        else:
            raise Mismatch("unknown program %r" % program)

        try:
            proc = subprocess.run(argv, input=case.get("stdin", "").encode(), capture_output=True, env=env,
                                  cwd=dirs["work"], timeout=case.get("timeout", DEFAULT_TIMEOUT))
        except subprocess.TimeoutExpired:
            raise Mismatch("timed out after %ss" % case.get("timeout", DEFAULT_TIMEOUT))
        stdout = proc.stdout.decode("utf-8", "replace")
        stderr = proc.stderr.decode("utf-8", "replace")

        problems = []
        for check in (lambda: check_value("exit status", expect.get("exit", 0), proc.returncode),
                      lambda: check_text("stdout", expect.get("stdout"), stdout),
                      lambda: check_text("stderr", expect.get("stderr"), stderr),
                      lambda: check_requests(expect.get("requests"), log_path),
                      lambda: check_files(expect.get("files") or {}, dirs["work"])):
            try:
                check()
            except Mismatch as e:
                problems.append(str(e))
        if problems:
            raise Mismatch("\n".join(problems) + "\n--- stdout ---\n" + show(stdout) +
                           "\n--- stderr ---\n" + show(stderr))
    finally:
        if opts.keep:
            print("kept %s" % tmp)
        else:
            shutil.rmtree(tmp, ignore_errors=True)


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--vexods", required=True)
    ap.add_argument("--fake", required=True)
    ap.add_argument("--only", help="run only the case of this name")
    ap.add_argument("--keep", action="store_true", help="keep the temporary directories")
    ap.add_argument("files", nargs="+")
    opts = ap.parse_args()
    opts.vexods = os.path.abspath(opts.vexods)
    opts.fake = os.path.abspath(opts.fake)

    passed = failed = 0
    for path in opts.files:
        with open(path, encoding="utf-8") as f:
            doc = json.load(f)
        names = set()
        for case in doc["cases"]:
            name = case["name"]
            if name in names:
                print("FAIL %s: duplicate case name %r" % (path, name))
                failed += 1
                continue
            names.add(name)
            if opts.only is not None and name != opts.only:
                continue
            try:
                run_case(case, opts)
                print("PASS %s" % name)
                passed += 1
            except Mismatch as e:
                print("FAIL %s\n%s\n" % (name, e))
                failed += 1
    if passed + failed == 0:
        print("no case matched")
        return 1
    print("%d passed, %d failed" % (passed, failed))
    return 1 if failed else 0


if __name__ == "__main__":
    sys.exit(main())
