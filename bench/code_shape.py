#!/usr/bin/python3
"""The shape of the code, from its own includes and CMake files: modules, layers, includes that
reach past a module's declared dependencies, include cycles, and the longest functions.

    bench/code_shape.py [ROOT] [--top N]

ROOT is a source tree (default: the repository this script is in); nothing is built or run.

Modules. Each folder of src/ is a module, its subfolders included; the files directly in src/
form the module `src`.
src/step2glb is a program of its own (ostrel-step2glb): it is left out of the figures of the
program's modules and shown on a line of its own. A quoted include is resolved as the compiler
resolves it: beside the including file first, then under src/ (the include folder every library
exports), then the headers CMake generates (`program/version.hpp`, `api/default_urls.hpp`, which
belong to the folder they are named after). An inter-module include is a quoted include of a
header of another module.

Layers. The unit of the layer check is the CMake target: every `add_library(ostrel_X ...)` and
`add_executable(...)` in src/**/CMakeLists.txt with its sources, and what
`target_link_libraries` links it to (PUBLIC, PRIVATE and INTERFACE alike; only the project's own
targets count). A target that links none of ours is layer 0, any other is 1 + the highest layer
of what it links. Each .cpp belongs to the target that lists it; a header belongs to the target
of the .cpp of the same name beside it, else to the only target of its folder. A folder holding
several targets (src: ostrel_core, ostrel_driver and the executable) is reported with each of
them, and its layer is the highest of theirs. An include is "upward" when the header's target is
neither the including file's own target nor among the targets that one links, directly or
through others: the code reaching past its declared dependencies, or up a layer.

Cycles. Strongly connected components of more than one node in the include graph, between
modules (folders) and between targets.

Functions. Every function body in src/ and tools/ (step2glb included), found by a scanner that
skips comments, string and character literals and preprocessor lines and matches braces; its
length runs from the first line of the definition (after any template head; a requires-clause
counts) to its closing brace. Lambdas and local classes count as part of the function they are in.
"""

import argparse
import re
import sys
from collections import defaultdict
from pathlib import Path

SOURCE_SUFFIXES = (".cpp", ".hpp", ".h", ".cc", ".inc", ".hpp.in", ".cpp.in")
SEPARATE_PROGRAMS = {"step2glb"}
INCLUDE = re.compile(r'^\s*#\s*include\s*"([^"]+)"', re.M)


def is_source(path):
    return path.is_file() and path.name.endswith(SOURCE_SUFFIXES)


def module_of(src, path):
    rel = path.relative_to(src)
    return rel.parts[0] if len(rel.parts) > 1 else "src"


# --- CMake -------------------------------------------------------------------------------------

def cmake_commands(text):
    """(name, arguments) of each command call in a CMake file, comments left out."""
    text = re.sub(r"#\[\[.*?\]\]", "", text, flags=re.S)
    text = re.sub(r"(?m)#.*$", "", text)
    for match in re.finditer(r"\b([A-Za-z_]\w*)\s*\(", text):
        depth, i = 1, match.end()
        while i < len(text) and depth:
            depth += {"(": 1, ")": -1}.get(text[i], 0)
            i += 1
        yield match.group(1).lower(), text[match.end():i - 1].split()


def read_targets(src):
    """Targets of src/**/CMakeLists.txt: {name: {"folder", "sources", "links"}}."""
    targets = {}
    for cmake in sorted(src.rglob("CMakeLists.txt")):
        folder = cmake.parent
        for name, args in cmake_commands(cmake.read_text()):
            if name in ("add_library", "add_executable") and args:
                sources = [folder / a for a in args[1:] if a.endswith((".cpp", ".cc"))]
                targets[args[0]] = {"folder": folder, "sources": sources, "links": set()}
            elif name == "target_link_libraries" and args and args[0] in targets:
                targets[args[0]]["links"].update(
                    a for a in args[1:] if a not in ("PUBLIC", "PRIVATE", "INTERFACE"))
    for target in targets.values():
        target["links"] &= set(targets)
    return targets


def layers_of(targets):
    layers = {}

    def layer(name, seen=()):
        if name not in layers:
            if name in seen:
                raise SystemExit(f"code_shape: the link graph has a cycle through {name}")
            links = targets[name]["links"]
            layers[name] = 1 + max((layer(l, seen + (name,)) for l in links), default=-1)
        return layers[name]

    for name in targets:
        layer(name)
    return layers


def closure(targets, name):
    reached, todo = set(), list(targets[name]["links"])
    while todo:
        link = todo.pop()
        if link not in reached:
            reached.add(link)
            todo.extend(targets[link]["links"])
    return reached


def target_of_file(path, targets, by_source, by_folder):
    if path in by_source:
        return by_source[path]
    name = path.name.removesuffix(".in")
    for suffix in (".hpp", ".h"):
        if name.endswith(suffix):
            sibling = path.parent / (name.removesuffix(suffix) + ".cpp")
            if sibling in by_source:
                return by_source[sibling]
    owners = by_folder.get(path.parent, [])
    return owners[0] if len(owners) == 1 else None


# --- includes ----------------------------------------------------------------------------------

def resolve(src, including, name):
    """The file a quoted include names, or None when it is not one of ours."""
    for base in (including.parent, src):
        candidate = base / name
        if candidate.is_file():
            return candidate.resolve()
        generated = base / (name + ".in")
        if generated.is_file():
            return generated.resolve()
    first = Path(name).parts[0]
    if len(Path(name).parts) > 1 and (src / first).is_dir():
        # A header CMake generates into the build folder under this module's name.
        return (src / name).resolve()
    return None


def strongly_connected(graph):
    """Tarjan's components of a {node: set(nodes)} graph."""
    index, low, stack, on_stack, out = {}, {}, [], set(), []
    counter = [0]

    def visit(node):
        index[node] = low[node] = counter[0]
        counter[0] += 1
        stack.append(node)
        on_stack.add(node)
        for nxt in graph.get(node, ()):
            if nxt not in index:
                visit(nxt)
                low[node] = min(low[node], low[nxt])
            elif nxt in on_stack:
                low[node] = min(low[node], index[nxt])
        if low[node] == index[node]:
            component = set()
            while True:
                top = stack.pop()
                on_stack.discard(top)
                component.add(top)
                if top == node:
                    break
            out.append(component)

    for node in sorted(graph):
        if node not in index:
            visit(node)
    return out


# --- functions ---------------------------------------------------------------------------------

def blank_out(text):
    """The text with comments, literals and preprocessor lines replaced by spaces (newlines
    kept, so that line numbers hold); a literal leaves its quotes, so `extern "C"` stays
    recognisable."""
    out = []
    i, n = 0, len(text)
    line_start = True
    while i < n:
        c = text[i]
        if line_start and c == "#":
            # A preprocessor line, with its continuations.
            j = i
            while j < n and text[j] != "\n":
                if text[j] == "\\" and j + 1 < n and text[j + 1] == "\n":
                    j += 1
                elif text[j] == "/" and text[j + 1:j + 2] == "*":
                    end = text.find("*/", j + 2)
                    j = n - 1 if end < 0 else end + 1
                j += 1
            out.append(re.sub(r"[^\n]", " ", text[i:j]))
            i = j
            continue
        if c == "\n":
            line_start = True
            out.append(c)
            i += 1
            continue
        if not c.isspace():
            line_start = False
        if text.startswith("//", i):
            j = text.find("\n", i)
            j = n if j < 0 else j
            out.append(" " * (j - i))
            i = j
        elif text.startswith("/*", i):
            j = text.find("*/", i + 2)
            j = n if j < 0 else j + 2
            out.append(re.sub(r"[^\n]", " ", text[i:j]))
            i = j
        elif c.isdigit() and (i == 0 or not (text[i - 1].isalnum() or text[i - 1] == "_")):
            # A number, whose digit separators are not character literals.
            m = re.compile(r"[0-9A-Za-z_.]*(?:(?:'|[eEpP][+-])[0-9A-Za-z_.]+)*").match(text, i)
            out.append("0" * (m.end() - i))
            i = m.end()
        elif c == '"' or c == "'":
            raw = re.compile(r'(?:u8|[uUL])?R"([^()\\\s]{0,16})\(').search(
                text, max(0, i - 3), i + 18)
            if c == '"' and raw and raw.end() > i and raw.start() <= i:
                close = ")" + raw.group(1) + '"'
                j = text.find(close, raw.end())
                j = n if j < 0 else j + len(close)
            else:
                j = i + 1
                while j < n and text[j] != c and text[j] != "\n":
                    j += 2 if text[j] == "\\" else 1
                j += 1
            body = re.sub(r"[^\n]", " ", text[i + 1:j - 1])
            out.append(c + body + c)
            i = j
        else:
            out.append(c)
            i += 1
    return "".join(out)


KEYWORDS = {"if", "for", "while", "switch", "catch", "return", "sizeof", "alignof", "decltype",
            "noexcept", "requires", "alignas", "static_assert", "__attribute__", "throw", "new",
            "delete", "co_return", "typeid", "explicit"}
NAME_BEFORE_PAREN = re.compile(
    r"((?:[A-Za-z_]\w*(?:<[^;{}()]*?>)?::)*(?:operator\s*(?:\(\)|\[\]|\"\"\s*\w+|[^\s(\w]+|\w[\w:<>\s*&]*?)"
    r"|~?[A-Za-z_]\w*))\s*\(")


# What may stand between a function's parameter list and its body.
FUNCTION_HEAD_END = re.compile(
    r"\)(?:\s*(?:const|volatile|&&?|noexcept(?:\s*\(\))?|override|final|mutable|try|"
    r"requires\b[^;{}]*))*\s*(?:->[^;{}]*)?$")
CONSTRUCTOR_INITIALIZERS = re.compile(r"\)[^:;]*(?<!:):(?!:)")
ACCESS_LABELS = re.compile(r"^\s*(?:(?:public|private|protected)\s*:(?!:)\s*)+")


def function_name(head):
    for match in NAME_BEFORE_PAREN.finditer(head):
        name = re.sub(r"\s+", "", match.group(1))
        if name.split("::")[-1] not in KEYWORDS:
            return name
    return None


def strip_template_heads(head):
    """The head without `template <...>` prefixes (their `=` and parentheses confuse the rest)."""
    while True:
        m = re.match(r"\s*template\s*<", head)
        if not m:
            return head
        depth, i = 1, m.end()
        while i < len(head) and depth:
            depth += {"<": 1, ">": -1}.get(head[i], 0)
            i += 1
        head = head[i:]


def depth_zero(text):
    """The text with everything inside parentheses removed: `f(int a = 1)` is `f()`."""
    out, depth = [], 0
    for c in text:
        if c == "(":
            depth += 1
            if depth == 1:
                out.append(c)
        elif c == ")":
            depth -= 1
            if depth == 0:
                out.append(c)
        elif depth == 0:
            out.append(c)
    return "".join(out)


def functions_in(path):
    """(name, first line, last line) of each function body in one file."""
    text = blank_out(path.read_text(errors="replace"))
    line_at = [0] * (len(text) + 1)
    line = 1
    for i, c in enumerate(text):
        line_at[i] = line
        if c == "\n":
            line += 1
    line_at[len(text)] = line

    def matching(i):
        depth = 0
        for j in range(i, len(text)):
            if text[j] == "{":
                depth += 1
            elif text[j] == "}":
                depth -= 1
                if depth == 0:
                    return j
        return len(text) - 1

    found = []
    # Scopes that hold declarations: the file, namespaces, classes, extern "C" blocks.
    head_start = 0
    i = 0
    paren = 0
    while i < len(text):
        c = text[i]
        if c == "(":
            paren += 1
        elif c == ")":
            paren -= 1
        elif c == ";" and paren == 0:
            head_start = i + 1
        elif c == "}" and paren == 0:
            # The end of a namespace or class: the next declaration starts after it.
            head_start = i + 1
        elif c == "{" and paren == 0:
            head = text[head_start:i]
            flat = strip_template_heads(ACCESS_LABELS.sub("", head))
            zero = depth_zero(flat)
            if re.search(r"\b(namespace|extern)\b", zero) and "(" not in flat:
                head_start = i + 1
            elif re.search(r"\b(class|struct|union)\b", zero) and "=" not in zero \
                    and "(" not in re.sub(r"\b(alignas|__attribute__)\s*\(\)", "", zero):
                head_start = i + 1
            elif re.search(r"\benum\b", zero) or "(" not in flat or \
                    re.search(r"(?<![=!<>+\-*/%&|^])=(?!=)",
                              re.sub(r"\boperator\s*[^\s\w]+", "operator", zero)):
                # An enum, or a variable's initializer: part of the declaration.
                i = matching(i) + 1
                continue
            elif CONSTRUCTOR_INITIALIZERS.search(zero) and re.search(r"[\w>]\s*$", head):
                # A member initialised with braces in a constructor's initializer list.
                i = matching(i) + 1
                continue
            elif FUNCTION_HEAD_END.search(zero) or (CONSTRUCTOR_INITIALIZERS.search(zero)
                                                   and zero.rstrip().endswith("}")):
                end = matching(i)
                name = function_name(flat) or "?"
                first = flat.lstrip()
                start = head_start + len(head) - len(first) if first else i
                found.append((name, line_at[start], line_at[end]))
                i = end + 1
                head_start = i
                continue
            else:
                # Braces in a declaration that is not a function: `char a[std::size_t{64}];`
                i = matching(i) + 1
                continue
        i += 1
    return found


# --- the report --------------------------------------------------------------------------------

def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("root", nargs="?", default=str(Path(__file__).resolve().parent.parent))
    parser.add_argument("--top", type=int, default=10, help="how many of the longest functions")
    args = parser.parse_args()
    root = Path(args.root).resolve()
    src = root / "src"
    if not src.is_dir():
        sys.exit(f"code_shape: no src/ in {root}")

    files = sorted(p.resolve() for p in src.rglob("*") if is_source(p))
    modules = sorted({module_of(src, p) for p in files})
    targets = read_targets(src)
    layers = layers_of(targets)
    by_source = {s.resolve(): name for name, t in targets.items() for s in t["sources"]}
    by_folder = defaultdict(list)
    for name, t in targets.items():
        by_folder[t["folder"].resolve()].append(name)
    reach = {name: closure(targets, name) for name in targets}

    module_graph = defaultdict(set)
    target_graph = defaultdict(set)
    inter = defaultdict(int)  # (from module, to module) -> include lines
    upward = []
    unowned = set()
    for path in files:
        module = module_of(src, path)
        owner = target_of_file(path, targets, by_source, by_folder)
        if owner is None:
            unowned.add(path)
        for match in INCLUDE.finditer(path.read_text(errors="replace")):
            header = resolve(src, path, match.group(1))
            if header is None or not header.is_relative_to(src):
                continue
            to_module = module_of(src, header)
            if to_module != module:
                inter[(module, to_module)] += 1
                module_graph[module].add(to_module)
            to_target = target_of_file(header, targets, by_source, by_folder)
            if owner and to_target and to_target != owner:
                target_graph[owner].add(to_target)
                if to_target not in reach[owner]:
                    line = path.read_text(errors="replace").count("\n", 0, match.start()) + 1
                    upward.append((path.relative_to(root), line, match.group(1), owner,
                                   to_target))

    def program(m):
        return m not in SEPARATE_PROGRAMS

    def line(label, value):
        print(f"  {label:<38} {value}")

    main_modules = [m for m in modules if program(m)]
    print(f"code shape of {root}")
    print()
    print("modules (folders of src/; src/step2glb, a program of its own, apart)")
    line("modules", len(main_modules))
    main_inter = {k: v for k, v in inter.items() if program(k[0]) and program(k[1])}
    line("inter-module include lines", sum(main_inter.values()))
    line("module pairs with includes", len(main_inter))
    for module in main_modules:
        names = sorted((t for t, d in targets.items()
                        if module_of(src, d["folder"] / "x") == module), key=lambda t: layers[t])
        outgoing = sum(v for (a, _), v in main_inter.items() if a == module)
        incoming = sum(v for (_, b), v in main_inter.items() if b == module)
        layer = max((layers[t] for t in names), default="-")
        described = ", ".join(f"{t} {layers[t]}" for t in names) or "no target"
        print(f"    {module:<10} layer {layer}  includes out {outgoing:>3}, in {incoming:>3}  "
              f"({described})")
    for module in modules:
        if not program(module):
            out = {b: v for (a, b), v in inter.items() if a == module}
            into = sum(v for (a, b), v in inter.items() if b == module)
            print(f"    {module:<10} (separate program) includes out {sum(out.values())} "
                  f"({', '.join(f'{b} {v}' for b, v in sorted(out.items()))}), in {into}")
    print()
    print("layers (from the CMake link graph; layer 0 links none of ours)")
    line("layers", 1 + max(layers[t] for t in targets if program(
        module_of(src, targets[t]["folder"] / "x"))))
    for name in sorted(targets, key=lambda t: (layers[t], t)):
        links = ", ".join(sorted(targets[name]["links"])) or "-"
        print(f"    {layers[name]}  {name:<18} links {links}")
    line("upward includes (past the links)", len(upward))
    for path, number, name, owner, to_target in upward:
        print(f"    {path}:{number}: \"{name}\" ({owner} -> {to_target})")
    if unowned:
        line("files of no target", ", ".join(str(p.relative_to(root)) for p in sorted(unowned)))
    print()
    print("include cycles (components of more than one node)")
    module_cycles = [c for c in strongly_connected(module_graph) if len(c) > 1]
    target_cycles = [c for c in strongly_connected(target_graph) if len(c) > 1]
    line("between modules", len(module_cycles))
    for cycle in module_cycles:
        edges = sorted((a, b, v) for (a, b), v in inter.items() if a in cycle and b in cycle)
        print("    " + " <-> ".join(sorted(cycle)) + ": "
              + ", ".join(f"{a} -> {b} {v}" for a, b, v in edges))
    line("between targets", len(target_cycles))
    for cycle in target_cycles:
        print("    " + " <-> ".join(sorted(cycle)))
    print()
    print(f"the {args.top} longest functions (src/ and tools/, lines of the definition)")
    functions = []
    for folder in (src, root / "tools"):
        for path in sorted(folder.rglob("*")):
            if path.is_file() and path.suffix in (".cpp", ".hpp", ".h", ".cc"):
                for name, first, last in functions_in(path):
                    functions.append((last - first + 1, name, path.relative_to(root), first))
    functions.sort(key=lambda f: (-f[0], str(f[2]), f[3]))
    for length, name, path, first in functions[:args.top]:
        print(f"  {length:>5}  {name}  {path}:{first}")
    line("functions found", len(functions))
    return 0


if __name__ == "__main__":
    sys.exit(main())
