"""scripts/swig-cached.sh against SWIG itself, on a small module in two
checkouts: what it gives back is what SWIG makes there, a change to any file
SWIG reads makes it again, and a cache it cannot use never fails the build."""
import filecmp
import os
import shutil
import subprocess
import sys
import tempfile
import unittest

SCRIPT, SWIG = sys.argv[1], sys.argv[2]

INTERFACE = """%module tiny
%{
#include "tiny.h"
%}
%include "tiny.h"
"""
HEADER = """int twice(int value);
"""


class SwigCache(unittest.TestCase):
    def setUp(self):
        self.root = tempfile.mkdtemp(prefix='swigcache')
        self.cache = os.path.join(self.root, 'cache')

    def tearDown(self):
        shutil.rmtree(self.root, ignore_errors=True)

    def checkout(self, name, header=HEADER, elsewhere=False):
        # Elsewhere: a folder whose path sorts after SWIG's own library.
        if elsewhere and os.access('/var/tmp', os.W_OK):
            top = tempfile.mkdtemp(prefix='swigcache', dir='/var/tmp')
            self.addCleanup(shutil.rmtree, top, True)
            top = os.path.join(top, name)
        else:
            top = os.path.join(self.root, name)
        os.makedirs(os.path.join(top, 'src'))
        with open(os.path.join(top, 'src', 'tiny.i'), 'w') as f:
            f.write(INTERFACE)
        with open(os.path.join(top, 'src', 'tiny.h'), 'w') as f:
            f.write(header)
        # The module's folder already holds a file that is not SWIG's.
        os.makedirs(os.path.join(top, 'build', 'python'))
        with open(os.path.join(top, 'build', 'python', '_tiny.so'), 'w') as f:
            f.write('built')
        return top

    def arguments(self, top):
        build = os.path.join(top, 'build')
        return ['-python', '-c++', '-I' + os.path.join(top, 'src'), '-outdir', os.path.join(build, 'python'),
                '-MF', os.path.join(build, 'tiny.d'), '-MD', '-o', os.path.join(build, 'wrap', 'tinyPYTHON_wrap.cxx'),
                os.path.join(top, 'src', 'tiny.i')]

    def run_cached(self, top, cache=None):
        os.makedirs(os.path.join(top, 'build', 'wrap'), exist_ok=True)
        env = dict(os.environ, ORV_SWIG_CACHE=cache or self.cache)
        return subprocess.run([SCRIPT, SWIG, top] + self.arguments(top), env=env, capture_output=True, text=True)

    def run_swig(self, top):
        """SWIG's own outputs for the checkout, in a copy of its build folder."""
        plain = os.path.join(self.root, 'plain-' + os.path.basename(top))
        shutil.rmtree(plain, ignore_errors=True)
        shutil.copytree(top, plain)
        shutil.rmtree(os.path.join(plain, 'build'))
        os.makedirs(os.path.join(plain, 'build', 'python'))
        os.makedirs(os.path.join(plain, 'build', 'wrap'))
        made = subprocess.run([SWIG] + self.arguments(plain), capture_output=True, text=True)
        self.assertEqual(made.returncode, 0, made.stderr)
        return plain

    def entries(self):
        if not os.path.isdir(self.cache):
            return []
        return sorted(e for e in os.listdir(self.cache) if not e.startswith('.'))

    def assertSameAsSwig(self, top):
        plain = self.run_swig(top)
        for path in ['wrap/tinyPYTHON_wrap.cxx', 'python/tiny.py']:
            self.assertTrue(filecmp.cmp(os.path.join(top, 'build', path), os.path.join(plain, 'build', path),
                                        shallow=False), path)
        with open(os.path.join(top, 'build', 'tiny.d')) as f:
            rule = f.read()
        with open(os.path.join(plain, 'build', 'tiny.d')) as f:
            plain_rule = f.read()
        self.assertEqual(rule, plain_rule.replace(plain, top))
        self.assertEqual(sorted(os.listdir(os.path.join(top, 'build', 'python'))), ['_tiny.so', 'tiny.py'])

    def test_a_second_checkout_gets_what_swig_makes_there(self):
        first = self.checkout('first')
        run = self.run_cached(first)
        self.assertEqual(run.returncode, 0, run.stderr)
        self.assertSameAsSwig(first)
        self.assertEqual(len(self.entries()), 1)

        second = self.checkout('second', elsewhere=True)
        run = self.run_cached(second)
        self.assertEqual(run.returncode, 0, run.stderr)
        self.assertEqual(len(self.entries()), 1, 'the second checkout made its own entry')
        self.assertSameAsSwig(second)
        # Its rule names its own files, never the first checkout's.
        with open(os.path.join(second, 'build', 'tiny.d')) as f:
            self.assertNotIn(first, f.read())

    def test_a_changed_header_is_wrapped_again(self):
        first = self.checkout('first')
        self.assertEqual(self.run_cached(first).returncode, 0)
        changed = self.checkout('changed', HEADER + 'int thrice(int value);\n')
        run = self.run_cached(changed)
        self.assertEqual(run.returncode, 0, run.stderr)
        self.assertEqual(len(self.entries()), 2)
        with open(os.path.join(changed, 'build', 'python', 'tiny.py')) as f:
            self.assertIn('def thrice', f.read())
        self.assertSameAsSwig(changed)

    def test_a_damaged_or_unusable_cache_still_builds(self):
        first = self.checkout('first')
        self.assertEqual(self.run_cached(first).returncode, 0)
        entry = os.path.join(self.cache, self.entries()[0])
        os.remove(os.path.join(entry, 'outdir.tar'))
        second = self.checkout('second')
        run = self.run_cached(second)
        self.assertEqual(run.returncode, 0, run.stderr)
        self.assertSameAsSwig(second)
        # The damaged entry was made again whole.
        self.assertTrue(os.path.isfile(os.path.join(entry, 'outdir.tar')))

        blocked = os.path.join(self.root, 'blocked')
        with open(blocked, 'w') as f:
            f.write('a file where the cache would go')
        third = self.checkout('third')
        run = self.run_cached(third, cache=os.path.join(blocked, 'cache'))
        self.assertEqual(run.returncode, 0, run.stderr)
        self.assertSameAsSwig(third)

    def test_swigs_error_fails_and_keeps_nothing(self):
        broken = self.checkout('broken', 'int twice(int value;\n')
        run = self.run_cached(broken)
        self.assertNotEqual(run.returncode, 0)
        self.assertIn('tiny.h', run.stderr + run.stdout)
        self.assertEqual(self.entries(), [])


if __name__ == '__main__':
    unittest.main(argv=sys.argv[:1] + ['-v'])
