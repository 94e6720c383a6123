#!/usr/bin/env python3
# Writes the call decoder's fuzz seeds: small texts at the grammar's corners
# and nesting around the 10,000-level limit into one folder, texts of a
# mebibyte into another; the fuzzer grows neither by itself. Run at build
# time (tests/fuzz/CMakeLists.txt); the reference comparison replays both.
# The large ones are kept apart because a fuzzing run that holds them takes
# a mebibyte as its longest input and slows to a few runs a second.
#
#   rpcmessage_seeds.py SEED_DIR LARGE_SEED_DIR
import os
import sys

LIMIT = 10000
MIB = 1 << 20


def nested(depth, opening=b"[", closing=b"]", inner=b""):
    return opening * depth + inner + closing * depth


SEEDS = {
    "call": b'{"id":7,"method":"greet","params":[1,"two",{"three":3}]}',
    "null": b"null",
    "no-id": b'{"method":"m","params":[]}',
    "id-null-resets": b'{"id":4,"id":null}',
    "int64-min": b'{"id":-9223372036854775808}',
    "int64-max": b'{"id":9223372036854775807}',
    "int64-beyond": b'{"id":9223372036854775808,"ID":-9223372036854775809}',
    "exponents": b'{"params":[1e3,-0.5E-7,0e0,1E+999],"id":1.0}',
    "surrogates": b'{"method":"\\ud83d\\ude00\\udbff\\udfff\\ud800\\udc00\\ud83dx\\ude00"}',
    "escapes": b'{"method":"\\"\\\\\\/\\b\\f\\n\\r\\t\\u0000\\u00e9\\uFFFF"}',
    "keys-folded": b'{"ID":1,"Method":"a","PARAMS":[null],"param\xc5\xbf":{},"\\u0069d":2}',
    "wrong-types": b'{"id":"1","method":2,"params":{}}',
    # One invalid form each, so that none hides another.
    "overlong-2": b'{"method":"\xc0\xaf"}',
    "overlong-3": b'{"method":"\xe0\x80\x80"}',
    "overlong-4": b'{"method":"\xf0\x8f\xbf\xbf"}',
    "utf8-surrogate": b'{"params":["\xed\xa0\x80"]}',
    "utf8-beyond": b'{"x":"\xf4\x90\x80\x80"}',
    "bom": b"\xef\xbb\xbf{}",
    "trailing": b'{"id":1} {}',
    # At, and just beyond, the depth limit: the message's object is level 1.
    "deep-params-at-limit": b'{"params":' + nested(LIMIT - 1) + b"}",
    "deep-params-beyond": b'{"params":' + nested(LIMIT) + b"}",
    "deep-objects-at-limit": b'{"x":' + nested(LIMIT - 1, b'{"a":', b"}", b"0") + b"}",
    "deep-objects-beyond": b'{"x":' + nested(LIMIT, b'{"a":', b"}", b"0") + b"}",
    "deep-top-array-at-limit": nested(LIMIT),
    "deep-top-array-beyond": nested(LIMIT + 1),
    "deep-mixed": b'{"id":1,"params":[' + nested(LIMIT // 2 - 1, b"[{\"k\":", b"}]", b"1") + b"]}",
}

# A mebibyte each: one-character parameters, one long string parameter, a
# long method of escapes, and a long run of mixed values.
LARGE_SEEDS = {
    "large-one-character-params": b'{"id":1,"params":[1' + b",1" * (MIB // 2) + b"]}",
    "large-string-param": b'{"id":2,"params":["' + b"a" * MIB + b'"]}',
    "large-method": b'{"id":3,"method":"' + b"\\u00e9\\n\\ud83d\\ude00" * (MIB // 20) + b'"}',
    "large-mixed": b'{"id":4,"params":[' + b",".join([b'{"a":[1,"x",null]}', b"-1.5e3", b'"\\u20ac"'] * (MIB // 36)) + b"]}",
}


def write(folder, seeds):
    os.makedirs(folder, exist_ok=True)
    for name, text in seeds.items():
        path = os.path.join(folder, name)
        with open(path + ".tmp", "wb") as f:
            f.write(text)
        os.replace(path + ".tmp", path)


def main():
    write(sys.argv[2], LARGE_SEEDS)
    write(sys.argv[1], SEEDS)  # last: its "call" seed tells the build that all are written
    return 0


if __name__ == "__main__":
    sys.exit(main())
