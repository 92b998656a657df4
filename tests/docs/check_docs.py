#!/usr/bin/env python3
"""Checks that the documents agree with the tree, and the package lists with
the scripts.

    check_docs.py <repo> links      every relative link in README.md and docs/*.md resolves
    check_docs.py <repo> layout     the layout tables name what exists, and every folder
    check_docs.py <repo> commands   every command of the README's command table exists
    check_docs.py <repo> packages   the package lists name every program the scripts call

Prints one line per fault and exits 1 when there is any.
"""
import glob
import os
import re
import shutil
import subprocess
import sys

LINK = re.compile(r"!?\[[^\]]*\]\(([^)\s]+)(?:\s+\"[^\"]*\")?\)")
CODE_BLOCK = re.compile(r"^```.*?^```", re.S | re.M)
INLINE_CODE = re.compile(r"`[^`]*`")


def documents(repo):
    return [os.path.join(repo, "README.md")] + sorted(glob.glob(os.path.join(repo, "docs", "*.md")))


def prose(text):
    """The text without code, where brackets are not links."""
    return INLINE_CODE.sub("", CODE_BLOCK.sub("", text))


def slug(heading):
    """The anchor a Markdown renderer gives a heading."""
    text = INLINE_CODE.sub(lambda m: m.group(0)[1:-1], heading).strip().lower()
    text = re.sub(r"[^\w\- ]", "", text)
    return text.replace(" ", "-")


def anchors(path):
    with open(path, encoding="utf-8") as f:
        text = CODE_BLOCK.sub("", f.read())
    return {slug(m.group(1)) for m in re.finditer(r"^#+\s+(.*)$", text, re.M)}


def check_links(repo):
    faults = []
    for doc in documents(repo):
        with open(doc, encoding="utf-8") as f:
            text = prose(f.read())
        for target in LINK.findall(text):
            if re.match(r"^[a-z][a-z0-9+.-]*:", target):
                continue  # a web address or mail link
            file_part, _, anchor = target.partition("#")
            dest = os.path.normpath(os.path.join(os.path.dirname(doc), file_part)) if file_part else doc
            where = os.path.relpath(doc, repo)
            if not os.path.exists(dest):
                faults.append(f"{where}: link to {target}: no such file")
            elif anchor and dest.endswith(".md") and anchor not in anchors(dest):
                faults.append(f"{where}: link to {target}: no such heading")
    return faults


def table_after(text, header):
    """The rows (lists of cells) of the Markdown table whose header line starts with `header`."""
    lines = text.splitlines()
    for i, line in enumerate(lines):
        if line.startswith(header):
            rows = []
            for row in lines[i + 2:]:
                if not row.startswith("|"):
                    break
                rows.append([cell.strip() for cell in row.strip().strip("|").split("|")])
            return rows
    return None


def named_paths(cell):
    return re.findall(r"`([^`]+)`", cell)


def check_layout(repo):
    faults = []
    # The folder table of docs/development.md, paths from the repository's root.
    with open(os.path.join(repo, "docs", "development.md"), encoding="utf-8") as f:
        rows = table_after(f.read(), "| Path | What it holds |")
    if not rows:
        return ["docs/development.md: no layout table"]
    named = set()
    for row in rows:
        for path in named_paths(row[0]):
            named.add(path.rstrip("/"))
            if os.path.isfile(os.path.join(repo, path)):
                named.add(os.path.dirname(path))  # a folder shown by its files
            if not os.path.exists(os.path.join(repo, path)):
                faults.append(f"docs/development.md layout: {path} does not exist")
    # Every test folder and every source folder with code of its own has a row.
    folders = [os.path.relpath(d, repo) for d in glob.glob(os.path.join(repo, "tests", "*")) if os.path.isdir(d)]
    for root, _, files in os.walk(os.path.join(repo, "src")):
        if any(f.endswith((".cpp", ".h")) for f in files):
            folders.append(os.path.relpath(root, repo))
    for folder in sorted(set(folders)):
        if folder not in named:
            faults.append(f"docs/development.md layout: no row for {folder}")

    # The file table of docs/windows.md, paths from src/platform/windows.
    base = os.path.join(repo, "src", "platform", "windows")
    with open(os.path.join(repo, "docs", "windows.md"), encoding="utf-8") as f:
        rows = table_after(f.read(), "| File | What it does |")
    if not rows:
        return faults + ["docs/windows.md: no file table"]
    covered = set()
    for row in rows:
        for pattern in named_paths(row[0]):
            found = glob.glob(os.path.join(base, pattern))
            if not found:
                faults.append(f"docs/windows.md files: {pattern} matches nothing in src/platform/windows")
            covered.update(os.path.relpath(p, base) for p in found)
    for root, _, files in os.walk(base):
        for name in files:
            rel = os.path.relpath(os.path.join(root, name), base)
            if name != "CMakeLists.txt" and rel not in covered:
                faults.append(f"docs/windows.md files: no row for {rel}")
    return faults


def readme_commands(repo):
    with open(os.path.join(repo, "README.md"), encoding="utf-8") as f:
        rows = table_after(f.read(), "| What | Command |")
    return [cmd for row in rows or [] for cmd in named_paths(row[1])]


def check_commands(repo):
    commands = readme_commands(repo)
    if not commands:
        return ["README.md: no command table"]
    faults = []
    for command in commands:
        words = command.split()
        if words[0] not in ("bash", "sh", "node", "python3") or len(words) < 2:
            faults.append(f"README.md command `{command}`: not a script run by its interpreter")
        elif not os.path.isfile(os.path.join(repo, words[1])):
            faults.append(f"README.md command `{command}`: {words[1]} does not exist")
    return faults


# --- package lists ---------------------------------------------------------

# Words that start a command but are not the program: the program follows.
PREFIXES = {"sudo", "exec", "command", "nice", "setsid", "then", "do", "else", "elif", "if",
            "while", "until", "!", "time", "env", "xargs"}
SHELL_WORDS = {"for", "in", "case", "esac", "fi", "done", "function", "return", "local", "export",
               "set", "unset", "shift", "trap", "wait", "cd", "echo", "printf", "read", "exit",
               "source", "true", "false", "test", "declare", "mapfile", "break", "continue",
               "kill", "eval", "pwd", "type", "hash", "ulimit", "umask", "readonly", "let"}
SEPARATORS = re.compile(r"\|\||&&|[|;&(){}`]|\$\(|\bthen\b|\bdo\b|\belse\b")
# Programs found by another way than their package: Node.js may come from
# outside Debian's archive, and scripts/setup.sh checks it before anything else.
NODE = {"node", "npm", "npx"}
# Packages the run list must never hold: desktops, Wine, the browser, packaging.
NOT_FOR_RUN = re.compile(r"^(gnome-|plasma-|kwin-|xfdesktop|xfwm|pcmanfm|caja|nemo|sway|picom|openbox|"
                         r"qml-module-|qtwayland|xwayland|gjs|wine|chromium|g\+\+-mingw|mingw|nsis|"
                         r"lintian|dpkg-dev|appstream|desktop-file-utils|clang)")


def shell_commands(path):
    """(program, script) for each word in command position, and the scripts it runs."""
    with open(path, encoding="utf-8", errors="replace") as f:
        text = f.read()
    functions = set(re.findall(r"^\s*(?:function\s+)?([\w-]+)\s*\(\)", text, re.M))
    # A program the script looks for first is optional there.
    optional = set(re.findall(r"command -v ([\w.+-]+)", text))
    programs, scripts = set(), set()
    heredoc = None
    for line in text.splitlines():
        if heredoc:
            if line.strip() == heredoc:
                heredoc = None
            continue
        marker = re.search(r"<<-?\s*'?\"?(\w+)", line)
        stripped = re.sub(r"(^|\s)#.*$", "", line)
        stripped = re.sub(r"\w+\+?=\([^)]*\)", "", stripped)  # array values are not commands
        for part in SEPARATORS.split(stripped):
            words = part.split()
            while words and (words[0] in PREFIXES or re.match(r"^\w+=", words[0])
                             or re.match(r"^-", words[0]) or re.match(r"^\d+$", words[0])
                             or words[0].startswith('"${sudo')):
                words = words[1:]
            if not words:
                continue
            word = words[0].strip("\"'")
            if word in ("bash", "sh", "python3", "node") and len(words) > 1:
                scripts.add(words[1].strip("\"'"))
            if re.match(r"^[A-Za-z][\w.+-]*$", word) and word not in SHELL_WORDS | functions | optional:
                programs.add(word)
        if marker:
            heredoc = marker.group(1)
    return programs, scripts


def owners_of(programs):
    """The package that holds each program found on this machine, from one query."""
    paths = {}
    for program in programs:
        # Debian's own copy first: a PATH may put other installations before it.
        found = next((p for p in (f"/usr/bin/{program}", f"/usr/sbin/{program}") if os.path.exists(p)), None)
        found = found or shutil.which(program)
        if found:
            paths[program] = (found, os.path.realpath(found))
    wanted = sorted({p for pair in paths.values() for p in pair})
    out = subprocess.run(["dpkg", "-S", *wanted], capture_output=True, text=True) if wanted else None
    owner = {}
    for line in (out.stdout.splitlines() if out else []):
        package, _, path = line.partition(": ")
        if "," not in package and not package.startswith("diversion"):  # no single owner
            owner[path.strip()] = package.split(":")[0].strip()
    return {program: owner.get(found) or owner.get(real) or "" for program, (found, real) in paths.items()}


def essential_packages():
    out = subprocess.run(["dpkg-query", "-W", "-f=${Package} ${Essential} ${Priority}\n"],
                         capture_output=True, text=True)
    return {w[0] for w in (line.split() for line in out.stdout.splitlines())
            if len(w) >= 2 and (w[1] == "yes" or w[-1] == "required")}


def direct_dependencies(packages):
    """The packages that any of `packages` depends on directly (one query for all)."""
    out = subprocess.run(["dpkg-query", "-W", "-f=${Pre-Depends},${Depends}\n", *sorted(packages)],
                         capture_output=True, text=True)
    return {re.split(r"[\s(:]", alt.strip())[0] for dep in out.stdout.replace("\n", ",").split(",")
            for alt in dep.split("|") if alt.strip()}


def listed(repo, lists):
    out = subprocess.run(["bash", os.path.join(repo, "scripts", "setup.sh"), "--print", *lists],
                         capture_output=True, text=True, check=True)
    return set(out.stdout.split())


def lists_of(repo, script):
    """The list names a script passes to scripts/setup.sh (None: it does not call it)."""
    with open(os.path.join(repo, script), encoding="utf-8") as f:
        text = re.sub(r"(?m)^\s*#.*$", "", f.read())
    m = re.search(r"scripts/setup\.sh\b([^\n;|&]*)", text)
    return m.group(1).split() if m else None


def walk(repo, entry):
    """Every program an entry script calls, with the script that calls it, following
    the repository's shell scripts it runs; and those scripts."""
    seen, todo, programs = [], [entry], {}
    while todo:
        script = os.path.normpath(todo.pop())
        path = os.path.join(repo, script)
        if script in seen or not os.path.isfile(path) or not script.endswith(".sh"):
            continue
        seen.append(script)
        found, scripts = shell_commands(path)
        for program in found:
            programs.setdefault(program, script)
        todo.extend(s for s in scripts if not s.startswith("$"))
    return programs, seen


def check_packages(repo):
    faults = []
    everything = listed(repo, [])
    run = listed(repo, ["run"])
    for package in sorted(run):
        if NOT_FOR_RUN.match(package):
            faults.append(f"the run list holds {package}, which running does not need")
    if not run <= everything:
        faults.append("the run list is not part of the full list")
    with open(os.path.join(repo, "scripts", "setup.sh"), encoding="utf-8") as f:
        setup = f.read()
    for name in ("node", "npm"):
        if f"command -v {name}" not in setup:
            faults.append(f"scripts/setup.sh does not check for {name}")

    # Each command of the README against the lists it and the scripts it runs
    # install (no list named: every list); the tests' and tools' own scripts and
    # CMake's programs against everything.
    checks = []
    for command in readme_commands(repo):
        programs, scripts = walk(repo, command.split()[1])
        named = [lists_of(repo, s) for s in scripts]
        named = [n for n in named if n is not None]
        if not named:
            faults.append(f"{command} does not run scripts/setup.sh")
            continue
        lists = [] if any(n == [] for n in named) else sorted({name for n in named for name in n})
        checks.append((programs, lists))
    others = glob.glob(os.path.join(repo, "tests", "**", "*.sh"), recursive=True)
    others += glob.glob(os.path.join(repo, "tools", "*.sh"))
    for script in others:
        checks.append((walk(repo, os.path.relpath(script, repo))[0], []))
    cmake_programs = {}
    for cmake in glob.glob(os.path.join(repo, "src", "**", "CMakeLists.txt"), recursive=True) + \
            glob.glob(os.path.join(repo, "tests", "**", "CMakeLists.txt"), recursive=True) + \
            [os.path.join(repo, "CMakeLists.txt")]:
        with open(cmake, encoding="utf-8") as f:
            for program in re.findall(r"find_program\(\s*\w+\s+(?:NAMES\s+)?([\w.+-]+)", f.read()):
                cmake_programs.setdefault(program, os.path.relpath(cmake, repo))
    checks.append((cmake_programs, []))

    owners = owners_of({program for programs, _ in checks for program in programs} - NODE)
    essential = essential_packages()
    allowed_by = {}
    for programs, lists in checks:
        key = tuple(lists)
        if key not in allowed_by:
            allowed = listed(repo, lists) if lists else everything
            allowed_by[key] = allowed | direct_dependencies(allowed)
        for program, where in sorted(programs.items()):
            if program in NODE:
                continue
            package = owners.get(program)
            if not package:
                continue  # not a program on this machine: a word the scan took for one
            if package in allowed_by[key] or package in essential:
                continue
            which = " + ".join(lists) if lists else "full"
            faults.append(f"{where} calls {program} (package {package}), which the {which} list does not name")
    return sorted(set(faults))


def main():
    if len(sys.argv) != 3:
        print(__doc__, file=sys.stderr)
        return 2
    repo, what = sys.argv[1], sys.argv[2]
    checks = {"links": check_links, "layout": check_layout, "commands": check_commands,
              "packages": check_packages}
    if what not in checks:
        print(__doc__, file=sys.stderr)
        return 2
    faults = checks[what](os.path.abspath(repo))
    for fault in faults:
        print(fault)
    return 1 if faults else 0


if __name__ == "__main__":
    sys.exit(main())
