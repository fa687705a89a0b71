#!/usr/bin/env python3
"""Builds each example server as the guide to the servers tells a reader
to: the files that its `cc -o NAME` line and the commands before it in the
same block name (a C file with its header; a GResource file with the files
that it lists), copied alone into an empty directory, the commands run
there in order and the program compiled with that line against the library
installed into a staging directory, and run with --help. A file that a
command before the line makes (`--target=FILE`) is not copied. The C
files that each line names are those that the build compiles for the
example, with those of the static libraries that it links (the stream
tables, the servers' shared files and the escaping that they share with
url-option-parse), and each C file of examples/ and common/ has a row in
the guide's table of the files.

Usage: check-example-copies.py SOURCE-DIR GUIDE BUILD-DIR SANITIZE NAME...

SANITIZE is the build's b_sanitize: a sanitized library needs the same
runtime in the program. Exits 1 when a line is missing, a file that it
names is neither in examples/ or common/ nor made by a command before it,
the line and the build differ, a file has no row in the table, or a copy
does not build or run.
"""
import glob, json, os, re, shlex, shutil, subprocess, sys, tempfile

SOURCE, GUIDE, BUILD, SANITIZE, NAMES = sys.argv[1], sys.argv[2], sys.argv[3], sys.argv[4], sys.argv[5:]
TIMEOUT = 120
# Where the files that a line names are: the examples' own, and the
# escaping code that they share with url-option-parse.
SOURCE_DIRECTORIES = ("examples", "common")
failures = []


def check(condition, what):
    if not condition:
        failures.append(what)
        print("FAIL:", what)
    return condition


def guide_build_lines():
    """By NAME, the commands of the guide's shell block that holds a
    `cc -o NAME ...` command, up to and including it, each with its
    continued lines joined."""
    with open(GUIDE, encoding="utf-8") as f:
        text = f.read()
    lines = {}
    for block in re.findall(r"^```sh\n(.*?)^```", text, re.M | re.S):
        commands = [c for c in block.replace("\\\n", " ").splitlines() if c.strip()]
        for i, command in enumerate(commands):
            match = re.match(r"cc -o (\S+) ", command)
            if match:
                lines[match[1]] = commands[:i + 1]
    return lines


def built_sources():
    """By target name, the base names of the files that the build compiles
    for it, those it generates aside."""
    done = subprocess.run(["meson", "introspect", "--targets", BUILD], capture_output=True,
                          text=True, check=True, timeout=TIMEOUT)
    return {target["name"]: {os.path.basename(source) for group in target["target_sources"]
                             for source in group.get("sources", [])}
            for target in json.loads(done.stdout)}


def linked_libraries(name):
    """The names of the static libraries of this project that the build
    links into the example @name: the inputs of its link in build.ninja."""
    with open(os.path.join(BUILD, "build.ninja"), encoding="utf-8") as f:
        for line in f:
            if line.startswith(f"build examples/{name}:") and "|" in line:
                return {m[1] for m in re.finditer(r"\blib([^/\s]+)\.a(?=\s|$)", line.split("|", 1)[1])}
    return set()


def check_line_names_build(name, commands, built):
    """The C files of @name's line, those a command before it makes aside,
    are the ones that the build compiles for @name."""
    words = [word for command in commands for word in shlex.split(command)]
    made = {word.split("=", 1)[1] for word in words if word.startswith("--target=")}
    named = {word for word in shlex.split(commands[-1]) if word.endswith(".c")} - made
    wanted = set(built.get(name, set()))
    for library in linked_libraries(name):
        wanted |= built.get(library, set())
    check(named == wanted, f"{name}: the guide's line names {sorted(named - wanted)} that the build"
          f" does not compile for it, and leaves out {sorted(wanted - named)}")


def check_layout_table():
    """Each C file of examples/ and common/ is a row of the guide's table
    of the files, which has no row of a file that is not there."""
    with open(GUIDE, encoding="utf-8") as f:
        rows = set(re.findall(r"^\| `([^`]+\.c)` \|", f.read(), re.M))
    files = {os.path.basename(path) for path in glob.glob(os.path.join(SOURCE, "examples", "*.c"))}
    files |= {"common/" + os.path.basename(path)
              for path in glob.glob(os.path.join(SOURCE, "common", "*.c"))}
    check(rows == files, f"the guide's table of the files lacks {sorted(files - rows)} and has"
          f" {sorted(rows - files)}, which are not there")


def resource_files(path):
    """The files that the GResource file @path lists, by their names
    beside it."""
    with open(path, encoding="utf-8") as f:
        return re.findall(r"<file[^>]*>\s*([^<\s]+)\s*</file>", f.read())


def stage_library(stage):
    """The build installed under @stage; the environment that finds it."""
    subprocess.run(["meson", "install", "-C", BUILD, "--destdir", stage, "--no-rebuild",
                    "--quiet"], check=True, stdout=subprocess.DEVNULL, timeout=TIMEOUT)
    pc = glob.glob(os.path.join(stage, "**", "url-option-parser.pc"), recursive=True)
    if not check(pc, "url-option-parser.pc was not installed"):
        return None
    # The staged package is relocated: its prefix moves under the staging root.
    with open(pc[0]) as f:
        text = f.read()
    text = re.sub(r"^prefix=(.*)$", lambda m: f"prefix={stage}{m[1]}", text, count=1, flags=re.M)
    with open(pc[0], "w") as f:
        f.write(text)
    env = dict(os.environ, PKG_CONFIG_PATH=os.path.dirname(pc[0]))
    libdir = subprocess.run(["pkg-config", "--variable=libdir", "url-option-parser"], env=env,
                            capture_output=True, text=True, check=True).stdout.strip()
    env["LD_LIBRARY_PATH"] = libdir
    return env


def build_copy(name, commands, env, tmp):
    """Copies what @commands name into a directory of its own, runs them
    there in order (the last builds the program), and runs the program
    with --help."""
    copy = os.path.join(tmp, name)
    os.mkdir(copy)
    words = [word for command in commands for word in shlex.split(command)]
    made = {word.split("=", 1)[1] for word in words if word.startswith("--target=")}
    sources = [word for word in shlex.split(commands[-1]) if word.endswith(".c")]

    def copy_file(wanted):
        for directory in SOURCE_DIRECTORIES:
            path = os.path.join(SOURCE, directory, wanted)
            if os.path.exists(path):
                shutil.copy(path, copy)
                return True
        return False

    for word in words:
        if word.startswith("-") or word in made:
            continue
        if word.endswith(".c"):
            if not check(copy_file(word),
                         f"{name}: the guide's line names {word}, which neither examples/"
                         " nor tools/ has"):
                return
            copy_file(word[:-2] + ".h")
        elif word.endswith(".gresource.xml"):
            if not check(copy_file(word),
                         f"{name}: the guide names {word}, which examples/ has not"):
                return
            for listed in resource_files(os.path.join(SOURCE, "examples", word)):
                check(copy_file(listed), f"{name}: {word} lists {listed}, which examples/ has not")
    for command in commands[:-1]:
        done = subprocess.run(["sh", "-c", command], cwd=copy, env=env, capture_output=True,
                              text=True, timeout=TIMEOUT)
        if not check(done.returncode == 0, f"{name}: {command!r} fails:\n{done.stderr}"):
            return
    command = commands[-1]
    if SANITIZE != "none":
        command += f" -fsanitize={SANITIZE}"
    done = subprocess.run(["sh", "-c", command], cwd=copy, env=env, capture_output=True,
                          text=True, timeout=TIMEOUT)
    if not check(done.returncode == 0,
                 f"{name}: the guide's line does not build a copy of {', '.join(sources)}:\n"
                 f"{done.stderr}"):
        return
    # The servers' own tests look for leaks; this run shows that the program
    # links and starts.
    run_env = dict(env, ASAN_OPTIONS="detect_leaks=0")
    done = subprocess.run([os.path.join(copy, name), "--help"], env=run_env,
                          capture_output=True, text=True, timeout=TIMEOUT)
    check(done.returncode == 0 and f"{name} [OPTION" in done.stdout,
          f"{name} --help: exit {done.returncode}, {done.stdout!r} {done.stderr!r}")


def main():
    lines = guide_build_lines()
    built = built_sources()
    check_layout_table()
    for name in NAMES:
        if name in lines:
            check_line_names_build(name, lines[name], built)
    with tempfile.TemporaryDirectory() as tmp:
        env = stage_library(os.path.join(tmp, "stage"))
        if env:
            for name in NAMES:
                if check(name in lines, f"{os.path.basename(GUIDE)} has no `cc -o {name}` line"):
                    build_copy(name, lines[name], env, tmp)
    print(f"{len(failures)} checks failed" if failures else "all checks passed")
    return 1 if failures else 0


sys.exit(main())
