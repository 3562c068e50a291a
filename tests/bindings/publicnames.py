"""The names a host module must hold, read from the library's headers on
their own: every class or struct marked ORV_API and every free function
marked ORV_API, less what the bindings' checked-in lists leave out or rename
(excludedheaders.txt, and the %ignore and %rename lines of the interface
files, with their #ifdef SWIGPYTHON / SWIGCSHARP parts for the language
asked for).

    expected(sources, language) -> (classes, functions)

Each is a dict: the header's name -> the names the host may know it by (its
own, or what a %rename of that name gives). A nested class is known by its
own name (Python flattens nested classes, C# nests them), a function by its
name without its namespace."""
import os
import re


def _text(path):
    with open(path, encoding='utf-8', errors='replace') as f:
        return f.read()


def _code(text):
    text = re.sub(r'/\*.*?\*/', ' ', text, flags=re.S)
    text = re.sub(r'//[^\n]*', '', text)
    return re.sub(r'"(?:[^"\\\n]|\\.)*"', '""', text)


def _for_language(text, language):
    """The lines of an interface file that SWIG reads for the language."""
    macro = 'SWIGPYTHON' if language == 'python' else 'SWIGCSHARP'
    keep, stack = [], []
    for line in text.split('\n'):
        s = line.strip()
        m = re.match(r'#\s*(ifdef|ifndef)\s+(\w+)', s)
        if m:
            on = (m.group(2) == macro) == (m.group(1) == 'ifdef')
            stack.append(on)
            continue
        if re.match(r'#\s*else', s) and stack:
            stack[-1] = not stack[-1]
            continue
        if re.match(r'#\s*endif', s) and stack:
            stack.pop()
            continue
        if all(stack):
            keep.append(line)
    return '\n'.join(keep)


def expected(sources, language):
    swig = os.path.join(sources, 'bindings', 'swig')
    skipped = set()
    for line in _text(os.path.join(swig, 'excludedheaders.txt')).split('\n'):
        if line.strip() and not line.startswith('#'):
            skipped.add(line.split()[0])
    interfaces = [os.path.join(d, f) for d, _, names in os.walk(swig) for f in names if f.endswith('.i')]
    ignored, renamed = set(), {}
    for path in interfaces:
        text = _code(_for_language(_text(path), language))
        # A whole name left out: no parameter list after it.
        for name in re.findall(r'%ignore\s+([\w:~*]+)\s*;', text):
            ignored.add(name.split('::')[-1])
        for new, old in re.findall(r'%rename\((\w+)\)\s+([\w:]+)\s*;', text):
            renamed.setdefault(old.split('::')[-1], set()).add(new)
    classes, functions = set(), set()
    for folder, _, names in os.walk(sources):
        for name in names:
            path = os.path.join(folder, name)
            header = os.path.relpath(path, sources).replace(os.sep, '/')
            if not name.endswith('.h') or header in skipped or header.startswith('bindings/swig/'):
                continue
            code = _code(_text(path))
            if re.search(r'#\s*if', code) and 'SWIG' in code:
                code = re.sub(r'#\s*ifndef\s+SWIG\b.*?#\s*endif', '', code, flags=re.S)
            for m in re.finditer(r'\b(?:class|struct)\s+ORV_API\s+(\w+)', code):
                classes.add(m.group(1))
            for m in re.finditer(r'^\s*ORV_API\s+(?!extern\b)([^;{]*?)\b(\w+)\s*\(', code, re.M):
                functions.add(m.group(2))
    def host(names):
        return {n: {n} | renamed.get(n, set()) for n in names if n not in ignored}
    return host(classes), host(functions)
