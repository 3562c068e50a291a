"""Writes the SWIG interface of the library's public headers: every header
under SOURCES that marks a name ORV_API, and the engine's headers that those
include (their types are part of the interface), in an order where each
comes after the headers it includes (so base classes are known first), less
the headers that excludedheaders.txt lists. A header with its own interface file
under swig/headers/ (same path, ".i" for ".h") is wrapped through that file.

    publicheaders.py SOURCES SWIGDIR OUTPUT"""
import os
import re
import sys

# Statement starts that declare nothing with a symbol of its own.
_NO_SYMBOL = ('typedef ', 'using ', 'friend ', 'static_assert', 'template', 'inline ', 'constexpr ',
              'static constexpr ', 'static inline ', 'explicit constexpr ', 'virtual ~', 'enum ')


def _plain(text):
    """The header as SWIG reads it: comments, literals and preprocessor lines
    gone, and what #ifndef SWIG hides left out."""
    text = re.sub(r'/\*.*?\*/', ' ', text, flags=re.S)
    text = re.sub(r'//[^\n]*', '', text)
    text = re.sub(r'"(?:[^"\\\n]|\\.)*"', '""', text)
    text = re.sub(r"'(?:[^'\\\n]|\\.)*'", "''", text)
    out, hidden, depth = [], 0, 0
    lines = iter(text.split('\n'))
    for line in lines:
        s = line.strip()
        if s.startswith('#'):
            while s.endswith('\\'):
                s = next(lines, '').strip()
            word = s[1:].strip()
            if hidden:
                if re.match(r'if', word):
                    depth += 1
                elif re.match(r'endif', word):
                    if depth == 0:
                        hidden = 0
                    else:
                        depth -= 1
                elif re.match(r'else', word) and depth == 0:
                    hidden = 0
            elif re.match(r'ifndef\s+SWIG\b|if\s+!\s*defined\s*\(?\s*SWIG\b', word):
                hidden, depth = 1, 0
            continue
        if not hidden:
            out.append(line)
    return '\n'.join(out)


def _name_and_params(statement):
    """(name, parameters) of a function declaration, or None."""
    # A parenthesis inside template arguments (std::function<void(int)>)
    # opens no parameter list.
    depth, angle, start = 0, 0, -1
    for i, c in enumerate(statement):
        if c == '<' and depth == 0:
            angle += 1
        elif c == '>' and depth == 0 and angle > 0:
            angle -= 1
        elif c == '(':
            if depth == 0 and angle == 0 and start < 0:
                start = i
            depth += 1
        elif c == ')':
            depth -= 1
    if start < 0:
        return None
    head = statement[:start].rstrip()
    if '=' in head or 'operator' in head:
        return None
    m = re.search(r'(~?\w+)$', head)
    if not m:
        return None
    depth, end = 0, start
    for i in range(start, len(statement)):
        if statement[i] == '(':
            depth += 1
        elif statement[i] == ')':
            depth -= 1
            if depth == 0:
                end = i
                break
    return m.group(1), statement[start + 1:end], statement[end + 1:]


def _without_defaults(params):
    parts, depth, cur = [], 0, ''
    for c in params:
        if c in '(<[{':
            depth += 1
        elif c in ')>]}':
            depth -= 1
        if c == ',' and depth == 0:
            parts.append(cur)
            cur = ''
        else:
            cur += c
    if cur.strip():
        parts.append(cur)
    return ', '.join(re.sub(r'\s+', ' ', p.split('=')[0]).strip() for p in parts)


def unexported(text):
    """What a public header declares without an exported symbol behind it:
    [(kind, qualified name, parameters or None, trailing)], kind being
    'function', 'variable', 'member' or 'class'."""
    text = _plain(text)
    found = []
    stack = []  # (kind, name, exported)
    statement = ''

    def scope_names():
        return [n for k, n, _ in stack if k in ('ns', 'class') and n]

    def in_exported_class():
        return any(k == 'class' and e for k, _, e in stack)

    for c in text:
        if c not in '{};':
            statement += c
            continue
        s = re.sub(r'\s+', ' ', statement).strip()
        s = re.sub(r'^(?:(?:public|private|protected)\s*:\s*)+', '', s)
        statement = ''
        top = stack[-1][0] if stack else 'ns'
        if c == '{':
            m_ns = re.match(r'^(?:inline )?namespace ?(\w*)$', s)
            m_cls = re.search(r'\b(class|struct|union) (ORV_API )?(\w+)\b[^()]*$', s)
            if m_ns:
                stack.append(('ns', m_ns.group(1), False))
            elif s.startswith('extern ""'):
                stack.append(('ns', '', False))
            elif re.match(r'^(?:typedef )?enum\b', s):
                stack.append(('enum', '', False))
            elif m_cls and top in ('ns', 'class'):
                exported = bool(m_cls.group(2)) or 'template' in s or in_exported_class()
                stack.append(('class', m_cls.group(3), exported))
            else:
                stack.append(('body', '', False))
            continue
        if c == '}':
            if stack:
                stack.pop()
            continue
        # A statement ends.
        if not s or top not in ('ns', 'class') or s.startswith(_NO_SYMBOL):
            continue
        if top == 'ns':
            if 'ORV_API' in s:
                continue
            decl = _name_and_params(s)
            if decl:
                found.append(('function', '::'.join(scope_names() + [decl[0]]), _without_defaults(decl[1]), ''))
            elif s.startswith('extern '):
                m = re.search(r'(\w+)\s*(?:\[[^\]]*\])?$', s)
                if m:
                    found.append(('variable', '::'.join(scope_names() + [m.group(1)]), None, ''))
            continue
        # Class scope, in a class nothing exports.
        if in_exported_class():
            continue
        if re.search(r'=\s*(?:default|delete|0)$', s):
            continue
        decl = _name_and_params(s)
        if decl:
            name = decl[0]
            if name.startswith('~'):
                found.append(('class', '::'.join(scope_names()), None, ''))
            else:
                found.append(('member', '::'.join(scope_names() + [name]), None, ''))
        elif s.startswith('static ') and '=' not in s:
            m = re.search(r'(\w+)\s*(?:\[[^\]]*\])?$', s)
            if m:
                found.append(('member', '::'.join(scope_names() + [m.group(1)]), None, ''))
    return found


def headers(root):
    found = []
    for folder, _, files in os.walk(root):
        for name in files:
            if name.endswith('.h'):
                found.append(os.path.relpath(os.path.join(folder, name), root).replace(os.sep, '/'))
    return sorted(found)


def excluded(path):
    """header -> why, from lines 'path  why'; '#' starts a comment line."""
    out = {}
    with open(path, encoding='utf-8') as f:
        for number, line in enumerate(f, 1):
            line = line.strip()
            if not line or line.startswith('#'):
                continue
            parts = line.split(None, 1)
            if len(parts) < 2:
                sys.exit('%s:%d: a header without its reason' % (path, number))
            out[parts[0]] = parts[1]
    return out


def main():
    root, swigdir, output = sys.argv[1:4]
    every = headers(root)
    known = set(every)
    text = {h: open(os.path.join(root, h), encoding='utf-8', errors='replace').read() for h in every}
    includes = {h: [i for i in re.findall(r'^\s*#\s*include\s+"([^"]+)"', text[h], re.M) if i in known]
                for h in every}
    marked = [h for h in every if re.search(r'\bORV_API\b', text[h]) and h != 'qxframework/qxexport.h']
    reached, queue = set(marked), list(marked)
    while queue:
        for i in includes[queue.pop()]:
            if i not in reached and i != 'qxframework/qxexport.h':
                reached.add(i)
                queue.append(i)
    public = sorted(reached)
    skip = excluded(os.path.join(swigdir, 'excludedheaders.txt'))
    unknown = sorted(set(skip) - set(public))
    if unknown:
        sys.exit('excludedheaders.txt names headers that are not public: ' + ', '.join(unknown))

    order, seen = [], set()

    def visit(h):
        # Iterative, so a deep include chain cannot exhaust Python's stack.
        stack = [(h, iter(includes[h]))]
        seen.add(h)
        while stack:
            node, rest = stack[-1]
            nxt = next(rest, None)
            if nxt is None:
                stack.pop()
                if node in public_set:
                    order.append(node)
            elif nxt not in seen:
                seen.add(nxt)
                stack.append((nxt, iter(includes[nxt])))

    public_set = set(public)
    for h in public:
        if h not in seen:
            visit(h)

    lines = ['// Generated by publicheaders.py from the public headers; do not edit.']
    # Names a public header declares that libOrvane.so does not export: a
    # host cannot call them.
    missing = []
    for h in order:
        if h not in skip:
            missing += unexported(text[h])
    exported_functions = set()
    for h in order:
        for m in re.finditer(r'\bORV_API\b[^;{]*?(\w+)\s*\(', _plain(text[h])):
            exported_functions.add(m.group(1))
    lines.append('// Declared in the public headers but not exported by libOrvane.so.')
    done = set()
    for kind, name, params, _ in missing:
        if kind == 'class':
            line = '%%ignore %s;' % name
        elif kind == 'function' and name.split('::')[-1] in exported_functions:
            line = '%%ignore %s(%s);' % (name, params)
        else:
            line = '%%ignore %s;' % name
        if line not in done:
            done.add(line)
            lines.append(line)
    lines.append('%{')
    lines += ['#include "%s"' % h for h in order if h not in skip]
    lines.append('%}')
    for h in order:
        if h in skip:
            lines.append('// %s: not wrapped (excludedheaders.txt)' % h)
            continue
        own = os.path.join(swigdir, 'headers', h[:-2] + '.i')
        lines.append('%%include "%s"' % (('headers/' + h[:-2] + '.i') if os.path.exists(own) else h))
    new = '\n'.join(lines) + '\n'
    # Rewritten only when it changes, so SWIG reruns only then.
    if not os.path.exists(output) or open(output, encoding='utf-8').read() != new:
        with open(output, 'w', encoding='utf-8') as f:
            f.write(new)


if __name__ == '__main__':
    main()
