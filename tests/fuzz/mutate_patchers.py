#!/usr/bin/env python3
"""Hostile variants of saved patchers (and any JSON document) for the fuzz corpora.

Each input file that reads as JSON gives variants where, one place at a time:
  - a number becomes a value at or past an integer or float limit (0, -1, 2^15, 2^31,
    2^32, 2^53, 2^63, 2^64 and their neighbours, 1e308, 1e309, -1e309, 5e-324, NaN spelled
    as the reader might meet it),
  - a value of one key takes every other type (number, text, list, dictionary, null,
    true, an empty list, a very long text),
  - a dictionary or a list is doubled (its entries twice), emptied, or nested in itself,
  - the text is cut at places inside objects and lists.
Inputs that are not JSON are cut and doubled only. The variants are written to the
output folder as numbered files; the same inputs and --seed give the same files.

    mutate_patchers.py OUT_DIR [--per-file N] [--seed S] FILE_OR_FOLDER...
"""
import argparse
import json
import os
import random
import sys

INT_LIMITS = [0, -1, 1, 127, 128, 255, 256, 32767, 32768, -32768, -32769, 65535, 65536,
              2**31 - 1, 2**31, -2**31, -2**31 - 1, 2**32 - 1, 2**32, 2**53, 2**53 + 1,
              2**63 - 1, 2**63, -2**63, -2**63 - 1, 2**64 - 1, 2**64, 10**30, -10**30]
# Spelled as text: JSON has no spelling for these, yet a reader may meet them.
FLOAT_TEXTS = ["1e308", "1.7976931348623157e308", "1e309", "-1e309", "5e-324", "1e-400",
               "-0.0", "3.4028235e38", "3.5e38", "-3.5e38", "1.0e-45", "NaN", "Infinity",
               "-Infinity", "nan", "inf", "0.1e999999999", "123456789012345678901234567890.5"]
WRONG_TYPES = ["0", "-1", "2147483648", "1e309", '"text"', '""', "[]", "[1, 2, 3]",
               '["a", 1, [2]]', "{}", '{"a": 1}', "null", "true", "false",
               '"' + "x" * 70000 + '"']
MARK = "\u0000K\u0000"   # stands in the dumped text for a value spelled by hand


def walk(node, path=()):
    """Every place in the document: (path, value)."""
    yield path, node
    if isinstance(node, dict):
        for k, v in node.items():
            yield from walk(v, path + (k,))
    elif isinstance(node, list):
        for i, v in enumerate(node):
            yield from walk(v, path + (i,))


def replaced(doc, path, value):
    if not path:
        return value
    doc = json.loads(json.dumps(doc))
    at = doc
    for p in path[:-1]:
        at = at[p]
    at[path[-1]] = value
    return doc


def dumped(doc, spelled):
    """The document as text, the marked value spelled as given."""
    text = json.dumps(doc, indent=1)
    return text.replace(json.dumps(MARK), spelled)


def variants(raw, rng, count):
    out = []
    try:
        text = raw.decode("utf-8")
        doc = json.loads(text)
    except (ValueError, RecursionError):
        doc = None
    if doc is not None:
        places = list(walk(doc))
        numbers = [p for p, v in places if isinstance(v, (int, float)) and not isinstance(v, bool)]
        keyed = [p for p, v in places if p]
        groups = [p for p, v in places if isinstance(v, (dict, list)) and v]
        for _ in range(count):
            kind = rng.randrange(6)
            if kind == 0 and numbers:
                out.append(dumped(replaced(doc, rng.choice(numbers), rng.choice(INT_LIMITS)), ""))
            elif kind == 1 and numbers:
                out.append(dumped(replaced(doc, rng.choice(numbers), MARK), rng.choice(FLOAT_TEXTS)))
            elif kind == 2 and keyed:
                out.append(dumped(replaced(doc, rng.choice(keyed), MARK), rng.choice(WRONG_TYPES)))
            elif kind == 3 and groups:
                p = rng.choice(groups)
                at = doc
                for q in p:
                    at = at[q]
                if isinstance(at, list):
                    twice = at + at
                else:
                    # A doubled dictionary: its text has every key twice.
                    inner = json.dumps(at, indent=1)[1:-1]
                    out.append(dumped(replaced(doc, p, MARK), "{" + inner + ("," if inner.strip() else "") + inner + "}"))
                    continue
                out.append(dumped(replaced(doc, p, twice), ""))
            elif kind == 4 and groups:
                p = rng.choice(groups)
                at = doc
                for q in p:
                    at = at[q]
                out.append(dumped(replaced(doc, p, [] if isinstance(at, list) else {}), "")
                           if rng.random() < 0.3 else dumped(replaced(doc, p, [at, at]), ""))
            else:
                full = json.dumps(doc, indent=1)
                cuts = [i for i, c in enumerate(full) if c in "{[,:\""] or [len(full) // 2]
                out.append(full[:rng.choice(cuts)])
        return [v.encode("utf-8") for v in out]
    for _ in range(count):
        if not raw:
            break
        cut = rng.randrange(len(raw))
        out.append(raw[:cut] if rng.random() < 0.5 else raw[:cut] + raw)
    return out


def inputs(names):
    for n in names:
        if os.path.isdir(n):
            for root, dirs, files in os.walk(n):
                dirs.sort()
                for f in sorted(files):
                    yield os.path.join(root, f)
        elif os.path.isfile(n):
            yield n


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("out")
    ap.add_argument("files", nargs="+")
    ap.add_argument("--per-file", type=int, default=40)
    ap.add_argument("--seed", type=int, default=112)
    ap.add_argument("--max-bytes", type=int, default=65536)
    a = ap.parse_args()
    os.makedirs(a.out, exist_ok=True)
    rng = random.Random(a.seed)
    n = 0
    for f in inputs(a.files):
        with open(f, "rb") as fh:
            raw = fh.read(a.max_bytes + 1)
        if len(raw) > a.max_bytes:
            continue
        for v in variants(raw, rng, a.per_file):
            data = v[:a.max_bytes]
            with open(os.path.join(a.out, "m%06d" % n), "wb") as o:
                o.write(data)
            n += 1
    print("mutate_patchers: %d variants in %s" % (n, a.out))
    return 0


if __name__ == "__main__":
    sys.exit(main())
