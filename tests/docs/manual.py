"""The manual's pages and their fenced blocks, read alike by the checkers of
tests/docs: README.md and docs/*.md; a fence is three or more backticks
(indented too, as in a list item) and closes at a line of as many."""
import os
import re

SHELL = ('sh', 'bash', 'shell')
FENCE = re.compile(r'^(`{3,})\s*(\w*)')


class Block:
    """One fenced block: its page, the fence's line number, its language,
    its lines as (number, text) and the line above the fence."""

    def __init__(self, page, start, language, above):
        self.page, self.start, self.language, self.above = page, start, language, above
        self.lines = []

    def text(self):
        return ''.join(text + '\n' for _, text in self.lines)


def pages(checkout):
    found = [os.path.join(checkout, 'README.md')]
    docs = os.path.join(checkout, 'docs')
    if os.path.isdir(docs):
        found += sorted(os.path.join(docs, name) for name in os.listdir(docs) if name.endswith('.md'))
    return [page for page in found if os.path.isfile(page)]


def blocks(path):
    """The fenced blocks of the page at path, in order."""
    found = []
    block, fence, above = None, None, ''
    with open(path, encoding='utf-8') as page:
        for number, text in enumerate(page, 1):
            text = text.rstrip('\n')
            stripped = text.strip()
            if block is None:
                match = FENCE.match(stripped)
                if match:
                    fence = match.group(1)
                    block = Block(path, number, match.group(2), above)
                above = stripped
                continue
            if stripped.startswith(fence) and stripped.strip('`') == '':
                found.append(block)
                block, above = None, stripped
                continue
            block.lines.append((number, text))
    return found
