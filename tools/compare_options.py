#!/usr/bin/env python3
"""Runs two dorvask binaries over the same option command lines and compares
them byte for byte: exit status, standard output, standard error and every
file in the folder afterwards.

    tools/compare_options.py OLD NEW [TRIPLES]

For a change to the option table, the mode rules or the help that must
change no output. The cases, in every form (the seven-argument form, also
to standard output and to a pattern; the form input output, also to a
pattern and to standard output; --batch; --info; --encode, also from
standard input; the palette alone; no arguments; six arguments):
  - no option, and each option alone with each good and bad value, before
    and after the mode option;
  - every ordered pair of good values, so that each pair of rules that both
    refuse a command line shows which of them speaks first;
  - value-taking options with a separate word for the value (a name, a
    number, one that starts with "-", an option, an empty word);
  - options after the palette switch, among the arguments and after "--";
  - TRIPLES (default 4000) random triples of good values;
  - --help, -h, --version and the requests and mistakes around them.
Each run gets a fresh folder holding only the fixtures and no standard input.
"""
import itertools, os, random, shutil, struct, subprocess, sys, tempfile
from concurrent.futures import ThreadPoolExecutor

OLD, NEW = sys.argv[1], sys.argv[2]
LIMIT_TRIPLES = int(sys.argv[3]) if len(sys.argv) > 3 else 4000

def fixture(root):
    pal = bytes(v for i in range(256) for v in (i, i, i))
    with open(os.path.join(root, 'pal.col'), 'wb') as f: f.write(pal)
    # A 2 x 2 stored image: four lead bytes, width, height, code, size.
    data = bytes([1, 2, 3, 4])
    hdr = struct.pack('<IHHHH', 0, 2, 2, 0, len(data))
    with open(os.path.join(root, 'in.img'), 'wb') as f: f.write(hdr + data)
    with open(os.path.join(root, 'in.ppm'), 'wb') as f:
        f.write(b'P6\n2 2\n255\n' + bytes(v for i in (1, 2, 3, 4) for v in (i, i, i)))
    with open(os.path.join(root, 'raw.dat'), 'wb') as f: f.write(bytes(range(64)))
    os.mkdir(os.path.join(root, 'dir'))
    shutil.copy(os.path.join(root, 'in.img'), os.path.join(root, 'dir', 'a.img'))

TEMPLATE = tempfile.mkdtemp(prefix='dorvask-options-')
fixture(TEMPLATE)

def snapshot(root):
    out = {}
    for d, _, files in os.walk(root):
        for n in files:
            p = os.path.join(d, n)
            with open(p, 'rb') as f: out[os.path.relpath(p, root)] = f.read()
    return out

def run(binary, args):
    work = tempfile.mkdtemp(prefix='dorvask-options-run-')
    shutil.rmtree(work); shutil.copytree(TEMPLATE, work)
    try:
        r = subprocess.run([binary] + args, cwd=work, stdin=subprocess.DEVNULL, capture_output=True, timeout=20)
        return (r.returncode, r.stdout, r.stderr, snapshot(work))
    except subprocess.TimeoutExpired:
        return ('timeout',)
    finally:
        shutil.rmtree(work, ignore_errors=True)

# Each option: good values, then bad ones.
OPTS = {
    '--format': (['--format=ppm', '--format=png', '--format=apng'], ['--format=gif', '--format=', '--format']),
    '--png-level': (['--png-level=3'], ['--png-level=13', '--png-level=x', '--png-level=', '--png-level']),
    '--transparent': (['--transparent=0'], ['--transparent=256', '--transparent=-1']),
    '--palette-bits': (['--palette-bits=6', '--palette-bits=auto', '--palette-bits=8'], ['--palette-bits=7', '--palette-bits=']),
    '--pattern': (['--pattern'], ['--pattern=1']),
    '--start-number': (['--start-number=5'], ['--start-number=-1', '--start-number=0x80000000']),
    '--delay': (['--delay=10'], ['--delay=65536']),
    '--sheet': (['--sheet', '--sheet=2'], ['--sheet=', '--sheet=0', '--sheet=x']),
    '--gap': (['--gap=1'], ['--gap=65536']),
    '--background': (['--background=3'], ['--background=300']),
    '--scale': (['--scale=2'], ['--scale=0', '--scale=17']),
    '--palette-out': (['--palette-out=p.gpl', '--palette-out=p.png'], ['--palette-out=p.txt', '--palette-out=']),
    '--palette': (['--palette=pal.col'], ['--palette=', '--palette']),
    '--raw=': (['--raw=2x2', '--raw=2x2+4'], ['--raw=', '--raw=0x2', '--raw=2x', '--raw=2+3x4', '--raw=x']),
    '--code': (['--code=0', '--code=2'], ['--code=65536']),
    '--size': (['--size=4'], ['--size=-1', '--size=0x80000000']),
    '--batch': (['--batch'], ['--batch=1']),
    '--info': (['--info'], ['--info=x']),
    '--json': (['--json'], ['--json=1']),
    '--frames': (['--frames=auto', '--frames=2', '--frames=1'], ['--frames=0', '--frames=x', '--frames=']),
    '--recursive': (['--recursive'], ['--recursive=1']),
    '--out-dir': (['--out-dir=o'], ['--out-dir=', '--out-dir']),
    '--jobs': (['--jobs=2'], ['--jobs=0', '--jobs=1025']),
    '--max-pixels': (['--max-pixels=100'], ['--max-pixels=0', '--max-pixels=x']),
    '--quiet': (['--quiet'], ['--quiet=1']),
    '--gallery': (['--gallery'], ['--gallery=1']),
    '--encode': (['--encode=0', '--encode=auto', '--encode=2'], ['--encode=x', '--encode=', '--encode=65536', '--encode']),
    '--nearest': (['--nearest'], ['--nearest=1']),
    '--keep-out': (['--keep-out=0', '--keep-out=0-255', '--keep-out=1,3-5'], ['--keep-out=', '--keep-out=5-3', '--keep-out=256', '--keep-out=a']),
    '--lead': (['--lead=01020304'], ['--lead=0102030', '--lead=0102030g']),
    '--raw': (['--raw'], []),
    '--like': (['--like=in.img'], ['--like=', '--like']),
    '--verbose': (['--verbose'], ['--verbose=1']),
    '--force': (['--force'], ['--force=1']),
}
FORMS = {
    'legacy': ['-p', 'pal.col', '0', '0', '0', '1', '1', 'out.ppm', 'in.img'],
    'legacy-stdout': ['-p', 'pal.col', '2', '2', '4', '0', '3', '-', 'raw.dat'],
    'legacy-pattern': ['-p', 'pal.col', '0', '0', '0', '1', '1', 'o%02d.png', 'in.img'],
    'files': ['-p', 'pal.col', 'in.img', 'out.png'],
    'files-pattern': ['-p', 'pal.col', 'raw.dat', 'f%d.png'],
    'files-stdout': ['-p', 'pal.col', 'in.img', '-'],
    'batch': ['-p', 'pal.col', 'in.img', 'dir'],
    'info': ['in.img', 'dir'],
    'encode': ['-p', 'pal.col', 'new.img', 'in.ppm'],
    'encode-stdin': ['-p', 'pal.col', 'new.img', '-'],
    'palette-only': ['-p', 'pal.col'],
    'none': [],
    'six': ['-p', 'pal.col', '0', '0', '0', '1', '1', 'out.ppm'],
}
MODE_PREFIX = {'batch': ['--batch'], 'info': ['--info'], 'encode': ['--encode=0'], 'encode-stdin': ['--encode=0']}

good = [v for g, b in OPTS.values() for v in g]
bad = [v for g, b in OPTS.values() for v in b]
cases = set()
def add(args): cases.add(tuple(args))
for form, tail in FORMS.items():
    pre = MODE_PREFIX.get(form, [])
    add(pre + tail)
    for t in good + bad:
        add(pre + [t] + tail)
        add([t] + pre + tail)
    for a, b in itertools.permutations(good, 2):
        add(pre + [a, b] + tail)
    # separate-word values
    for name in ['--format', '--png-level', '--out-dir', '--palette', '--like', '--keep-out', '--frames', '--encode']:
        for v in ['png', '3', '-x', 'o', '--quiet', '']:
            add(pre + [name, v] + tail)
    # after the palette switch and among the arguments
    for t in good[::3]:
        add(pre + tail[:2] + [t] + tail[2:])
        add(pre + tail + [t])
        add(pre + ['--'] + tail[:2] + [t] + tail[2:])
rng = random.Random(19)
forms = list(FORMS.items())
for _ in range(LIMIT_TRIPLES):
    form, tail = rng.choice(forms)
    add(MODE_PREFIX.get(form, []) + rng.sample(good, 3) + tail)
for extra in [['--help'], ['-h'], ['--version'], ['--help=x'], ['--version=1'], ['--help', 'x'], ['-h', 'x'],
              ['--quiet', '--help'], ['--bogus'], ['--bogus=1'], ['-x'], ['--'], ['--', '--help'],
              ['-p'], ['-pal'], ['--raw', '2x2']]:
    add(extra)
cases = sorted(cases)

def compare(args):
    a, b = run(OLD, list(args)), run(NEW, list(args))
    return None if a == b else (args, a[:3], b[:3])

diffs = []
with ThreadPoolExecutor(4) as pool:
    for result in pool.map(compare, cases, chunksize=32):
        if result: diffs.append(result)
shutil.rmtree(TEMPLATE)
for args, a, b in diffs[:30]:
    print('DIFF', ' '.join(args)); print('  old', a); print('  new', b)
print(f'{len(cases)} command lines, {len(diffs)} differ')
sys.exit(1 if diffs else 0)
