#!/usr/bin/env python3
"""Fails when an include or a call crosses a layer of the tree the wrong way.

    scripts/check-layers.py [TOP]     TOP: the checkout (default: this script's)
    scripts/check-layers.py --self-test
                                      checks the checker on small trees of its
                                      own, one per kind of crossing

The rules, each checked over the #include lines (and, for src/, the calls):

src/<layer>/   Layers, lowest first:
                   platform <- runtime <- tags <- core <- select
                            <- filters, ui <- dialogs, install
               A file includes headers of its own layer and lower ones only
               (filters and ui are side by side, so are dialogs and install:
               neither includes the other). It does not use an export
               (ZEL_API function) that a higher or a side layer defines,
               through the public headers either. What a lower layer needs
               from a higher one it receives: an argument, or a hook of
               src/runtime/hooks.h, set by src/wiring.cpp, the one file above
               every layer.
include/zel/   Public headers include each other and system headers only.
drivers/, tools/, examples/
               Use the public SDK only: <zel/...>, system headers, and their
               own files (quoted includes found beside the file or in the
               same module's directory), never src/ or tests/. Examples may
               include the filter kit too (drivers/filters/kit, written on
               the public SDK only), as a filter writer's module does.
tests/<area>/  May include src/, tests/support/, tests/fixtures/ and their own
               area; what two areas share goes to tests/support/.
bench/, fuzz/  Like tests: src/, their own files and tests/support/ only.

Prints every crossing as FILE:LINE: what and why, and exits 1 when there is
one; otherwise one line that says what was checked.
"""

import os
import re
import sys

LAYERS = {
    "platform": 0,
    "runtime": 1,
    "tags": 2,
    "core": 3,
    "select": 4,
    "filters": 5,
    "ui": 5,
    "dialogs": 6,
    "install": 6,
}
TOP_OF_SRC = "wiring.cpp"  # above every layer
SOURCE_ENDINGS = (".c", ".cc", ".cpp", ".h", ".hpp")
INCLUDE = re.compile(r'^\s*#\s*include\s*([<"])([^>"]+)[>"]')
EXPORT_DEFINITION = re.compile(r"\bZEL_API\b[^;{}()]*?\bZEL_CALL\s+(\w+)\s*\(")
COMMENT_OR_TEXT = re.compile(
    r'//[^\n]*|/\*.*?\*/|"(?:\\.|[^"\\\n])*"|\'(?:\\.|[^\'\\\n])*\'', re.S)


def sources(top, directory):
    root = os.path.join(top, directory)
    for base, dirs, files in os.walk(root):
        dirs.sort()
        for name in sorted(files):
            if name.endswith(SOURCE_ENDINGS):
                yield os.path.relpath(os.path.join(base, name), top)


def read(top, path):
    with open(os.path.join(top, path), encoding="utf-8", errors="replace") as f:
        return f.read()


def includes(text):
    for number, line in enumerate(text.splitlines(), 1):
        m = INCLUDE.match(line)
        if m:
            yield number, m.group(1) == "<", m.group(2)


def without_comments(text):
    # Keeps line breaks, so that offsets still give line numbers.
    return COMMENT_OR_TEXT.sub(lambda m: re.sub(r"[^\n]", " ", m.group(0)), text)


def layer_of(path):
    """The layer of a file under src/, TOP for the wiring, None otherwise."""
    parts = path.split("/")
    if parts[0] != "src" or len(parts) < 2:
        return None
    if len(parts) == 2:
        return "TOP" if parts[1] == TOP_OF_SRC else "?"
    return parts[1]


def may_use(user, used):
    """Whether layer user may include or call into layer used."""
    if user == "TOP" or user == used:
        return True
    if used == "TOP":
        return False
    return LAYERS[used] < LAYERS[user]


def check_src(top, problems, counts):
    files = list(sources(top, "src"))
    exports = {}
    for path in files:
        for name in EXPORT_DEFINITION.findall(read(top, path)):
            exports[name] = path
    for path in files:
        layer = layer_of(path)
        if layer not in LAYERS and layer != "TOP":
            problems.append(f"{path}:1: not in a layer: put it under src/<layer>/ "
                            f"({', '.join(LAYERS)}), or add the layer to {sys.argv[0]}")
            continue
        text = read(top, path)
        for number, angled, name in includes(text):
            counts["includes"] += 1
            if angled:
                first = name.split("/")[0]
                if first in LAYERS:
                    problems.append(f"{path}:{number}: <{name}>: include the library's own "
                                    f"headers as \"{name}\"")
                continue
            if "/" in name:
                target = name.split("/")[0]
            else:  # a file beside it, or nothing the library has
                beside = os.path.join(top, os.path.dirname(path), name)
                target = layer if os.path.isfile(beside) else None
            if target not in LAYERS:
                problems.append(f"{path}:{number}: \"{name}\" is no header of a layer of src/")
            elif not may_use(layer, target):
                problems.append(f"{path}:{number}: \"{name}\": {layer} may not include {target} "
                                f"(a higher or side layer); receive it as an argument or "
                                f"through a hook of src/runtime/hooks.h")
        code = without_comments(text)
        for m in re.finditer(r"\bZel\w+\b", code):
            definer = exports.get(m.group(0))
            if not definer or definer == path:
                continue
            counts["calls"] += 1
            used = layer_of(definer)
            if not may_use(layer, used):
                number = code.count("\n", 0, m.start()) + 1
                problems.append(f"{path}:{number}: {m.group(0)} is defined in {definer}: "
                                f"{layer} may not call into {used} (a higher or side layer); "
                                f"receive it as an argument or through a hook of "
                                f"src/runtime/hooks.h")
    counts["files"] += len(files)


def resolves(top, path, name, roots):
    """The first existing file that the quoted include name of path names,
    looked for beside path and then in each root; None when none is."""
    for base in [os.path.dirname(path)] + roots:
        candidate = os.path.normpath(os.path.join(base, name))
        if os.path.isfile(os.path.join(top, candidate)):
            return candidate
    return None


def within(path, directory):
    return path == directory or path.startswith(directory + "/")


def check_public_headers(top, problems, counts):
    for path in sources(top, "include"):
        counts["files"] += 1
        for number, angled, name in includes(read(top, path)):
            counts["includes"] += 1
            if angled:
                if name.split("/")[0] in LAYERS or name.startswith(("support/", "tests/")):
                    problems.append(f"{path}:{number}: <{name}>: a public header includes "
                                    f"public and system headers only")
                continue
            found = resolves(top, path, name, [])
            if not found or not within(found, "include/zel"):
                problems.append(f"{path}:{number}: \"{name}\": a public header includes "
                                f"public and system headers only")


def module_directory(path):
    """drivers/sane/x.cpp -> drivers/sane; examples/hello/x.c -> examples/hello."""
    parts = path.split("/")
    return "/".join(parts[:2]) if len(parts) > 2 else parts[0]


def check_sdk_users(top, problems, counts):
    for directory in ("drivers", "tools", "examples"):
        for path in sources(top, directory):
            counts["files"] += 1
            own = module_directory(path)
            for number, angled, name in includes(read(top, path)):
                counts["includes"] += 1
                if angled:
                    first = name.split("/")[0]
                    if first in LAYERS or first in ("support", "fixtures", "tests", "src"):
                        problems.append(f"{path}:{number}: <{name}>: {directory}/ uses the "
                                        f"public SDK (<zel/...>) only")
                    continue
                kit = ["drivers/filters"] if directory == "examples" else []
                found = resolves(top, path, name, [own] + kit)
                if found and kit and within(found, "drivers/filters/kit"):
                    continue
                if not found or not within(found, own):
                    problems.append(f"{path}:{number}: \"{name}\": {directory}/ includes its "
                                    f"own files and the public SDK (<zel/...>) only")


def check_test_users(top, problems, counts):
    for directory in ("tests", "bench", "fuzz"):
        for path in sources(top, directory):
            counts["files"] += 1
            parts = path.split("/")
            own = "/".join(parts[:2]) if directory == "tests" and len(parts) > 2 else directory
            for number, angled, name in includes(read(top, path)):
                counts["includes"] += 1
                if angled:
                    continue
                # The include directories of the test and benchmark programs.
                found = resolves(top, path, name, ["tests", "src", "include"])
                if not found or not within(found, "tests"):
                    continue
                if within(found, own) or within(found, "tests/support") or \
                        within(found, "tests/fixtures"):
                    continue
                problems.append(f"{path}:{number}: \"{name}\" is {found}: what tests of "
                                f"several areas (or benchmarks) share goes to tests/support/")


def check(top):
    problems = []
    counts = {"files": 0, "includes": 0, "calls": 0}
    check_src(top, problems, counts)
    check_public_headers(top, problems, counts)
    check_sdk_users(top, problems, counts)
    check_test_users(top, problems, counts)
    return problems, counts


# A tree that keeps every rule, and one file for each kind of crossing:
# (path, text, the words its problem must contain).
CLEAN_TREE = {
    "include/zel/zel.h": '#include "driver.h"\n#include <stdint.h>\n',
    "include/zel/driver.h": "ZEL_API int32_t ZEL_CALL ZelDrvSend(void);\n",
    "src/runtime/hooks.h": "#include <atomic>\n",
    "src/tags/store.cpp": '#include "tags/store.h"\n#include "runtime/hooks.h"\n'
                          "ZEL_API int32_t ZEL_CALL ZelTagGet(void) { return ZelTagGet(); }\n",
    "src/tags/store.h": "#include <zel/zel.h>\n",
    "src/core/handler.cpp": '#include "tags/store.h"\n'
                            "// ZelSelect() in a comment is no call\n"
                            "ZEL_API int32_t ZEL_CALL ZelCore(void) { return ZelTagGet(); }\n",
    "src/select/select.cpp": '#include "core/x.h"\nZEL_API int32_t ZEL_CALL ZelSelect(void) { return 0; }\n',
    "src/core/x.h": "",
    "src/wiring.cpp": '#include "select/y.h"\n',
    "src/select/y.h": "",
    "drivers/scan/scan.cpp": '#include <zel/zel.h>\n#include "scan.h"\n#include <cstdio>\n',
    "drivers/scan/scan.h": "",
    "tests/core/a_test.cpp": '#include "core/x.h"\n#include "support/env.h"\n#include "core/local.h"\n',
    "tests/core/local.h": "",
    "tests/support/env.h": "",
    "bench/b.cpp": '#include "support/env.h"\n#include "tags/store.h"\n',
}
CROSSINGS = [
    ("src/tags/up.cpp", '#include "core/x.h"\n', "tags may not include core"),
    ("src/filters/f.cpp", '#include "ui/u.h"\n', "filters may not include ui"),
    ("src/runtime/w.cpp", '#include "wiring.h"\n', "no header of a layer"),
    ("src/tags/call.cpp", "int f() { return ZelCore(); }\n", "ZelCore is defined in src/core/handler.cpp"),
    ("src/core/ptr.cpp", "auto p = &ZelSelect;\n", "core may not call into select"),
    ("src/misc/m.cpp", "", "not in a layer"),
    ("include/zel/bad.h", '#include "../../src/core/x.h"\n', "public header"),
    ("drivers/scan/in.cpp", '#include "../../src/core/x.h"\n', "own files"),
    ("tools/t/t.cpp", "#include <core/x.h>\n", "public SDK"),
    ("examples/e/e.c", '#include "../../tests/support/env.h"\n', "own files"),
    ("tests/select/s_test.cpp", '#include "core/local.h"\n', "tests/core/local.h"),
    ("bench/c.cpp", '#include "core/local.h"\n', "tests/support/"),
]


def self_test():
    import tempfile

    def tree(files):
        top = tempfile.mkdtemp(prefix="check-layers-")
        for path, text in files.items():
            os.makedirs(os.path.join(top, os.path.dirname(path)), exist_ok=True)
            with open(os.path.join(top, path), "w") as f:
                f.write(text)
        return top

    failures = []
    problems, _ = check(tree(CLEAN_TREE))
    if problems:
        failures.append("the clean tree has crossings: " + "; ".join(problems))
    for path, text, words in CROSSINGS:
        problems, _ = check(tree({**CLEAN_TREE, path: text}))
        if len(problems) != 1 or words not in problems[0] or not problems[0].startswith(path + ":"):
            failures.append(f"{path} ({words!r}) gave: {problems}")
    for failure in failures:
        print("self-test: " + failure)
    print(f"check-layers self-test: {len(CROSSINGS) - len(failures)} of {len(CROSSINGS)} "
          f"crossings found" if not failures else "check-layers self-test failed", file=sys.stderr)
    return 1 if failures else 0


def main():
    if sys.argv[1:] == ["--self-test"]:
        return self_test()
    top = os.path.abspath(sys.argv[1] if len(sys.argv) > 1 else
                          os.path.join(os.path.dirname(os.path.abspath(__file__)), ".."))
    problems, counts = check(top)
    for problem in problems:
        print(problem)
    if problems:
        print(f"check-layers: {len(problems)} crossing(s) in {counts['files']} files",
              file=sys.stderr)
        return 1
    print(f"check-layers: {counts['files']} files, {counts['includes']} includes and "
          f"{counts['calls']} uses of exports in src/: nothing crosses a layer")
    return 0


if __name__ == "__main__":
    sys.exit(main())
