#!/usr/bin/env python3
# The call decoder against a reference: generates call texts from a seed (or
# replays files), decodes each with the shell's decoder through decode_driver
# and with Python's json module plus a model of the call rules, and compares.
# Run by CTest (tests/native/CMakeLists.txt); exits 1 on the first mismatches.
#
#   reference.py --driver PATH --seed N --cases K
#   reference.py --driver PATH --replay DIR_OR_FILE...
import argparse
import json
import os
import random
import re
import struct
import subprocess
import sys
import threading

MAX_DEPTH = 10000
INT64_MIN = -(1 << 63)
INT64_MAX = (1 << 63) - 1

# ---------------------------------------------------------------------------
# The reference: strict JSON by Python's json module, then the call rules.


class Rejected(Exception):
    """The text is not JSON the reference accepts."""


def _no_constants(name):
    raise Rejected("non-JSON constant " + name)


# Numbers keep their exact text, objects their members in order with
# duplicates, so two values compare equal only if they are the same JSON.
_DECODER = json.JSONDecoder(
    object_pairs_hook=lambda pairs: ("obj", tuple(pairs)),
    parse_int=lambda s: ("int", s),
    parse_float=lambda s: ("num", s),
    parse_constant=_no_constants,
    strict=True,
)

_STRING = re.compile(rb'"(?:[^"\\]|\\.)*"', re.S)


def too_deep(text):
    """Whether brackets outside strings nest deeper than the limit.

    Read from the bytes alone, apart from the JSON reader: exact for valid
    JSON; anything else the reference rejects anyway.
    """
    bare = _STRING.sub(b"", text)
    if bare.count(b"[") + bare.count(b"{") <= MAX_DEPTH:
        return False
    depth = 0
    for m in re.finditer(rb"[\[{]+|[\]}]+", bare):
        run = m.end() - m.start()
        if bare[m.start()] in b"[{":
            depth += run
            if depth > MAX_DEPTH:
                return True
        else:
            depth -= run
    return False


def parse(text):
    """Text (bytes) to a value, or Rejected. Strict UTF-8, strict JSON."""
    try:
        s = text.decode("utf-8", errors="strict")
    except UnicodeDecodeError as e:
        raise Rejected("invalid UTF-8") from e
    try:
        return _DECODER.decode(s)
    except json.JSONDecodeError as e:
        raise Rejected(str(e)) from e


def utf8_replacing_surrogates(s):
    return "".join("\ufffd" if 0xD800 <= ord(c) <= 0xDFFF else c for c in s).encode("utf-8")


def fold(key):
    # bytes.lower folds ASCII letters only, as the decoder does.
    return key.encode("utf-8", errors="surrogatepass").lower()


def model(text):
    """What the decoder must give: ("S",), ("T", kind) or ("A", id, method, params)."""
    if too_deep(text):
        return ("S",)
    try:
        value = parse(text)
    except Rejected:
        return ("S",)
    if value is None:
        return ("A", 0, b"", [])
    if not (isinstance(value, tuple) and value[0] == "obj"):
        return ("T", "notobject")
    call_id, method, params, error = 0, b"", [], None
    for key, v in value[1]:
        name = fold(key)
        if name == b"id":
            if v is None:
                call_id = 0
            elif isinstance(v, tuple) and v[0] == "int":
                n = int(v[1])
                if INT64_MIN <= n <= INT64_MAX:
                    call_id = n
                else:
                    error = error or "idrange"
            else:
                error = error or "id"
        elif name == b"method":
            if v is None:
                method = b""
            elif isinstance(v, str):
                method = utf8_replacing_surrogates(v)
            else:
                error = error or "method"
        elif name == b"params":
            if v is None:
                params = []
            elif isinstance(v, list):
                params = v
            else:
                error = error or "params"
    if error:
        return ("T", error)
    return ("A", call_id, method, params)


# ---------------------------------------------------------------------------
# The generator: mostly calls, with every corner of the grammar in reach.

INT_EDGES = [
    "0", "-0", "1", "-1", "7", "-3", "42", "9223372036854775807", "-9223372036854775808",
    "9223372036854775806", "-9223372036854775807", "9223372036854775808",
    "-9223372036854775809", "18446744073709551615", "18446744073709551616",
    "99999999999999999999", "-99999999999999999999", "1" + "0" * 30, "9" * 400,
    "-" + "9" * 400, "1" + "0" * 5000,
]
FLOATS = [
    "0.0", "-0.0", "1.5", "7.0", "1e3", "1E3", "1e+3", "1e-3", "-10E-1", "0e0", "1.5e308",
    "1e999", "-1e-999", "9223372036854775807.0", "9223372036854775807e0", "0.000001",
    "123.456e-7",
]
BAD_NUMBERS = [
    "01", "-", "+1", "1.", ".5", "1e", "1e+", "-01", "00", "0x10", "NaN", "Infinity",
    "-Infinity", "1.e3", "--1", "1.5.5", "1ee3", "-.5", "0.e1",
]
LITERALS = ["true", "false", "null"]
BAD_LITERALS = ["True", "nul", "NULL", "tru", "nulll", "fals", "undefined", "none"]
KEY_NAMES = [
    "id", "method", "params", "ID", "Id", "iD", "METHOD", "Method", "mEtHoD", "PARAMS",
    "Params", "pArAmS",
]
# Keys that look like the three but must not match: escapes that decode to
# them do match; lookalikes outside ASCII must not fold.
KEY_ESCAPED = [r"\u0069d", r"\u0049D", r"m\u0065thod", r"\u0050arams", r"i\u0064"]
KEY_LOOKALIKES = [
    "\u0130d", "\u0131d", "param\u017f", "paramſ", "\u212aey", "id\\u0000", "idx", "i d",
    "", "jsonrpc", "x", "method ", " id", "identifier", "par", "\uff49\uff44",
]
RAW_CHARS = ["\u0080", "\u00e9", "\u07ff", "\u0800", "\u20ac", "\ud7ff", "\ue000", "\ufeff",
             "\ufffd", "\uffff", "\U00010000", "\U0001f600", "\U0010ffff", "\u2028", "\x7f"]
BAD_UTF8 = [
    b"\xc0\xaf", b"\xc1\xbf", b"\xe0\x80\x80", b"\xe0\x9f\xbf", b"\xf0\x80\x80\x80",
    b"\xf0\x8f\xbf\xbf", b"\xed\xa0\x80", b"\xed\xbf\xbf", b"\xf4\x90\x80\x80", b"\xf5\x80\x80\x80",
    b"\xff", b"\xfe", b"\x80", b"\xbf", b"\xe2\x82", b"\xf0\x9f\x98", b"\xc3", b"\xe2\x28\xa1",
]
SIMPLE_ESCAPES = [r"\"", r"\\", r"\/", r"\b", r"\f", r"\n", r"\r", r"\t"]
BAD_ESCAPES = [r"\x41", r"\U0041", r"\u12g4", r"\u12", r"\a", r"\'", r"\0", r"\u", r"\ ",
               r"\u 123", r"\u+123", r"\u-123", r"\u1_23"]


class Generator:
    def __init__(self, seed):
        self.r = random.Random(seed)

    def chance(self, p):
        return self.r.random() < p

    def pick(self, seq):
        return self.r.choice(seq)

    def ws(self):
        if self.chance(0.7):
            return b""
        if self.chance(0.002):
            return self.pick([b"\f", b"\v", b"\xc2\xa0", b"\x00", b"\xef\xbb\xbf"])
        return bytes(self.pick(b" \t\n\r") for _ in range(self.r.randint(1, 3)))

    def hex4(self, unit):
        h = "%04x" % unit
        return (h.upper() if self.chance(0.3) else h).encode()

    def surrogate_piece(self):
        high = self.pick([0xD800, 0xD83D, 0xDBFF, self.r.randint(0xD800, 0xDBFF)])
        low = self.pick([0xDC00, 0xDE00, 0xDFFF, self.r.randint(0xDC00, 0xDFFF)])
        k = self.r.randint(0, 6)
        if k == 0:
            return b"\\u" + self.hex4(high) + b"\\u" + self.hex4(low)  # a pair
        if k == 1:
            return b"\\u" + self.hex4(high)  # lone high
        if k == 2:
            return b"\\u" + self.hex4(low)  # lone low
        if k == 3:
            return b"\\u" + self.hex4(high) + b"\\u" + self.hex4(high) + b"\\u" + self.hex4(low)
        if k == 4:
            return b"\\u" + self.hex4(high) + self.pick([b"\\n", b"\\u0041", b"x", b"\\u12"])
        if k == 5:
            return b"\\u" + self.hex4(low) + b"\\u" + self.hex4(high)
        return b"\\u" + self.hex4(self.pick([0xD7FF, 0xE000, 0xFFFF, 0, 0x1F, 0x7F, 0x80]))

    def string_body(self):
        out = []
        for _ in range(self.r.randint(0, 6)):
            k = self.r.random()
            if k < 0.35:
                out.append(bytes(self.r.randint(0x20, 0x7E) for _ in range(self.r.randint(1, 6)))
                           .replace(b"\\", b"\\\\").replace(b'"', b'\\"'))
            elif k < 0.5:
                out.append(self.pick(SIMPLE_ESCAPES).encode())
            elif k < 0.62:
                out.append(self.surrogate_piece())
            elif k < 0.72:
                out.append(b"\\u" + self.hex4(self.r.randint(0, 0xFFFF)))
            elif k < 0.85:
                out.append(self.pick(RAW_CHARS).encode("utf-8"))
            elif k < 0.9:
                out.append(b"[{]}" * self.r.randint(1, 3))
            elif self.chance(0.15):
                kind = self.r.randint(0, 2)
                if kind == 0:
                    out.append(self.pick(BAD_UTF8))
                elif kind == 1:
                    out.append(bytes([self.pick([0, 0x1F, 9, 10, 13, self.r.randint(0, 0x1F)])]))
                else:
                    out.append(self.pick(BAD_ESCAPES).encode())
        return b"".join(out)

    def string(self):
        return b'"' + self.string_body() + b'"'

    def number(self):
        k = self.r.random()
        if k < 0.5:
            return self.pick(INT_EDGES).encode()
        if k < 0.65:
            return str(self.r.randint(-(1 << 70), 1 << 70)).encode()
        if k < 0.96:
            return self.pick(FLOATS).encode()
        return self.pick(BAD_NUMBERS).encode()

    def literal(self):
        if self.chance(0.02):
            return self.pick(BAD_LITERALS).encode()
        return self.pick(LITERALS).encode()

    def value(self, depth):
        k = self.r.random()
        if depth > 6:
            k = k * 0.6
        if k < 0.25:
            return self.string()
        if k < 0.45:
            return self.number()
        if k < 0.6:
            return self.literal()
        if k < 0.8:
            return self.array(depth + 1)
        return self.object(depth + 1)

    def join(self, opening, items, closing):
        out = [opening, self.ws()]
        for i, item in enumerate(items):
            if i:
                out.append(b"," if not self.chance(0.01) else self.pick([b"", b",,", b";"]))
                out.append(self.ws())
            out.append(item)
            out.append(self.ws())
        if items and self.chance(0.01):
            out.append(b",")  # trailing comma
        out.append(closing)
        return b"".join(out)

    def array(self, depth):
        return self.join(b"[", [self.value(depth) for _ in range(self.r.randint(0, 4))], b"]")

    def member(self, key, value):
        colon = b":" if not self.chance(0.005) else self.pick([b"", b"=", b"::"])
        return key + self.ws() + colon + self.ws() + value

    def object(self, depth):
        members = [self.member(self.key(), self.value(depth)) for _ in range(self.r.randint(0, 3))]
        return self.join(b"{", members, b"}")

    def key(self):
        k = self.r.random()
        if k < 0.6:
            return b'"' + self.pick(KEY_NAMES).encode() + b'"'
        if k < 0.7:
            return b'"' + self.pick(KEY_ESCAPED).encode() + b'"'
        if k < 0.85:
            return b'"' + self.pick(KEY_LOOKALIKES).encode("utf-8") + b'"'
        if k < 0.99:
            return self.string()
        return self.pick([b"id", b"'id'", b"1", b"null"])  # not a string at all

    def id_value(self):
        k = self.r.random()
        if k < 0.6:
            return self.pick(INT_EDGES).encode()
        if k < 0.7:
            return b"null"
        if k < 0.8:
            return self.pick(FLOATS).encode()
        return self.value(1)

    def method_value(self):
        k = self.r.random()
        if k < 0.7:
            return self.string()
        if k < 0.8:
            return b"null"
        return self.value(1)

    def params_value(self):
        k = self.r.random()
        if k < 0.75:
            return self.array(2)
        if k < 0.85:
            return b"null"
        return self.value(1)

    def nested(self, depth):
        """A value whose innermost bracket sits `depth` levels down."""
        bits = self.r.getrandbits(depth)
        arrays = [(bits >> i) & 3 != 0 for i in range(depth)]  # three in four
        opens = [b"[" if a else b'{"a":' for a in arrays]
        closes = [b"]" if a else b"}" for a in arrays]
        inner = self.pick([b"", b"1", b'"x"', b"null"])
        if opens[-1] != b"[" and inner == b"":
            inner = b"0"
        return b"".join(opens) + inner + b"".join(reversed(closes))

    def deep_member(self):
        # The message's object is level 1; a member's value opens level 2.
        depth = MAX_DEPTH - 1 + self.r.randint(-2, 2)
        key = self.pick([b'"params"', b'"x"', b'"id"', b'"method"', b'"Params"'])
        return self.member(key, self.nested(depth))

    def large_member(self):
        size = 1 << 16  # a mebibyte and more comes from the fuzz seeds
        k = self.r.randint(0, 2)
        if k == 0:
            return self.member(b'"params"', b"[" + b",".join([b"1"] * (size // 2)) + b"]")
        if k == 1:
            return self.member(b'"params"', b'["' + b"a" * size + b'"]')
        return self.member(b'"method"', b'"' + b"\\u00e9" * (size // 6) + b'"')

    def call(self):
        members = []
        for _ in range(self.r.randint(0, 6)):
            key = self.key()
            name = key.strip(b'"').lower()
            if name == b"id" or name == b"\\u0069d" or name == b"\\u0049d" or name == b"i\\u0064":
                value = self.id_value()
            elif name.startswith(b"m"):
                value = self.method_value()
            elif name.startswith(b"p") or name.startswith(b"\\u0050"):
                value = self.params_value()
            else:
                value = self.value(1)
            members.append(self.member(key, value))
        if self.chance(0.003):
            members.insert(self.r.randint(0, len(members)), self.deep_member())
        if self.chance(0.0005):
            members.insert(self.r.randint(0, len(members)), self.large_member())
        return self.join(b"{", members, b"}")

    def text(self):
        k = self.r.random()
        if k < 0.85:
            body = self.call()
        elif k < 0.88:
            body = b"null"
        elif k < 0.93:
            body = self.value(0)
        elif k < 0.935:
            body = self.nested(MAX_DEPTH + self.r.randint(-2, 2))
        else:
            body = self.pick([b"", b" ", b"\xef\xbb\xbf{}", b"{}\x00", b"{} x", b"{}{}", b"[1] x",
                              b"null null", b"{", b"}", b"[", b'{"id":1', b"\xef\xbb\xbfnull"])
        text = self.ws() + body + self.ws()
        if self.chance(0.03):
            text += self.pick([b"x", b"{}", b"\x00", b",", b"]", b"null", b"\xef\xbb\xbf"])
        if self.chance(0.1):
            text = self.mutate(text)
        return text

    def mutate(self, text):
        if not text:
            return text
        i = self.r.randrange(len(text))
        k = self.r.randint(0, 3)
        if k == 0:
            return text[:i]  # cut short
        if k == 1:
            return text[:i] + text[i + 1:]
        if k == 2:
            return text[:i] + bytes([self.r.randint(0, 255)]) + text[i + 1:]
        return text[:i] + self.pick([b'"', b"\\", b"[", b"{", b"}", b"]", b",", b":", b"-"]) + text[i:]


# ---------------------------------------------------------------------------
# Running the driver and comparing.


def run_driver(driver, texts):
    payload = b"".join(struct.pack("<I", len(t)) + t for t in texts)
    done = subprocess.run([driver], input=payload, stdout=subprocess.PIPE, check=True)
    lines = done.stdout.split(b"\n")
    if lines and lines[-1] == b"":
        lines.pop()
    if len(lines) != len(texts):
        raise SystemExit(f"driver gave {len(lines)} lines for {len(texts)} texts")
    return lines


def decoded(line):
    """A driver line to the model's shape; parameters as their texts."""
    tag, _, rest = line.partition(b" ")
    if tag == b"S":
        return ("S",), rest
    if tag == b"T":
        kind, _, text = rest.partition(b" ")
        return ("T", kind.decode()), text
    if tag == b"A":
        fields = rest.split(b" ")
        call_id = int(fields[0])
        method = bytes.fromhex(fields[1][2:].decode())
        params = [bytes.fromhex(f[2:].decode()) for f in fields[2:]]
        return ("A", call_id, method, params), b""
    return ("?",), rest


def compare(text, want, line):
    """None when the decoder agrees with the reference, else why not."""
    got, error_text = decoded(line)
    if want[0] != got[0]:
        return f"reference {want[0]}{want[1:2]}, decoder {got[0]}{got[1:2]} {error_text!r}"
    if want[0] == "T" and want[1] != got[1]:
        return f"first type error: reference {want[1]}, decoder {got[1]} {error_text!r}"
    if want[0] != "A":
        return None
    _, want_id, want_method, want_params = want
    _, got_id, got_method, got_params = got
    if want_id != got_id:
        return f"id: reference {want_id}, decoder {got_id}"
    if want_method != got_method:
        return f"method: reference {want_method!r}, decoder {got_method!r}"
    if len(want_params) != len(got_params):
        return f"params: reference {len(want_params)}, decoder {len(got_params)}"
    for i, g in enumerate(got_params):
        if not g or g != g.strip(b" \t\r\n"):
            return f"param {i} is empty or carries whitespace around it: {g[:80]!r}"
    # All at once first, as one array: the common case, and quick for a
    # million parameters. A wrong boundary between two of them changes the
    # count or the values, and then each is read alone to say which.
    try:
        if parse(b"[" + b",".join(got_params) + b"]") == want_params:
            return None
    except Rejected:
        pass
    for i, (w, g) in enumerate(zip(want_params, got_params)):
        try:
            value = parse(g)
        except Rejected as e:
            return f"param {i} is not one JSON value ({e}): {g[:80]!r}"
        if value != w:
            return f"param {i}: decoder's text {g[:80]!r} is not the reference's value"
    return "params: the texts joined do not read as the reference's values"


def check(driver, texts, labels):
    lines = run_driver(driver, texts)
    failures, outcomes = 0, {}
    for text, label, line in zip(texts, labels, lines):
        want = model(text)
        kind = want[0] + (" " + want[1] if want[0] == "T" else "")
        outcomes[kind] = outcomes.get(kind, 0) + 1
        why = compare(text, want, line)
        if why:
            failures += 1
            if failures <= 10:
                shown = text if len(text) <= 300 else text[:200] + b"..." + text[-60:]
                print(f"MISMATCH {label}: {why}\n  text ({len(text)} bytes): {shown!r}")
    return failures, outcomes


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--driver", required=True)
    ap.add_argument("--seed", type=int, action="append", default=[])
    ap.add_argument("--cases", type=int, default=20000)
    ap.add_argument("--replay", nargs="*", default=[])
    args = ap.parse_args()

    texts, labels = [], []
    for seed in args.seed:
        g = Generator(seed)
        for n in range(args.cases):
            texts.append(g.text())
            labels.append(f"seed {seed} case {n}")
    for place in args.replay:
        if os.path.isdir(place):
            names = sorted(os.path.join(place, f) for f in os.listdir(place))
        elif os.path.exists(place):
            names = [place]
        else:
            names = []
        for name in names:
            if os.path.isfile(name):
                with open(name, "rb") as f:
                    texts.append(f.read())
                labels.append(name)
    if not texts:
        raise SystemExit("nothing to compare")

    result = []
    worker = threading.Thread(target=lambda: result.append(check(args.driver, texts, labels)))
    worker.start()
    worker.join()
    if not result:
        raise SystemExit("the comparison did not finish")
    failures, outcomes = result[0]
    shown = ", ".join(f"{k}: {n}" for k, n in sorted(outcomes.items()))
    print(f"{len(texts)} texts, {failures} mismatches; reference outcomes: {shown}")
    return 1 if failures else 0


if __name__ == "__main__":
    # Python's json recurses once per nesting level; the limit of 10,000
    # levels and a little beyond must fit.
    sys.setrecursionlimit(100000)
    threading.stack_size(512 << 20)
    sys.set_int_max_str_digits(0)
    sys.exit(main())
