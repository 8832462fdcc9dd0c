#!/usr/bin/env python3
"""Writes address-mask cases for the game's differential test, decided by Python's
ipaddress module.

Each line is one case, fields separated by single spaces:
  P text family bytes mask   the text parses: family 0 (IPv4) or 1 (IPv6), the 16
                             address bytes in hex (IPv4 in the first 4), the prefix
  C mask address inside      the address lies inside the mask's prefix (1) or not (0)

Texts are ones the module accepts: dotted quads, and IPv6 in its compressed and
exploded forms, with other runs of zero groups compressed, leading zeros and mixed
letter case. Prefixes run from 1 to the full length (the game reads 0 as the full
length). Containment is tested near each prefix's boundary, where a bit-order or
byte-order fault shows.
"""
import ipaddress
import random
import sys


def ipv6_texts(rng, addr):
    """Texts of the address that ipaddress reads back as the same address."""
    groups = addr.exploded.split(":")
    texts = {addr.compressed, addr.exploded}
    # Each run of zero groups may be the one written as "::".
    zero_runs = []
    i = 0
    while i < 8:
        if groups[i] == "0000":
            j = i
            while j < 8 and groups[j] == "0000":
                j += 1
            for a in range(i, j):
                for b in range(a + 1, j + 1):
                    zero_runs.append((a, b))
            i = j
        else:
            i += 1
    short = [g.lstrip("0") or "0" for g in groups]
    for a, b in rng.sample(zero_runs, min(3, len(zero_runs))):
        texts.add(":".join(short[:a]) + "::" + ":".join(short[b:]))
    mixed = "".join(c.upper() if rng.random() < 0.5 else c for c in rng.choice(sorted(texts)))
    texts.add(mixed)
    padded = ":".join(g.rjust(rng.randint(len(g), 4), "0") for g in short)
    texts.add(padded)
    out = []
    for t in sorted(texts):
        if "." in t:
            continue  # the game has no embedded IPv4 form
        if ipaddress.ip_address(t) != addr:
            raise SystemExit("generator fault: %s is not %s" % (t, addr))
        out.append(t)
    return out


def random_address(rng, version):
    bits = 32 if version == 4 else 128
    value = rng.getrandbits(bits)
    if version == 6 and rng.random() < 0.6:
        # Zero groups, so that "::" has something to stand for.
        for g in rng.sample(range(8), rng.randint(1, 6)):
            value &= ~(0xFFFF << (16 * g))
    return ipaddress.ip_address(value) if version == 4 else ipaddress.IPv6Address(value)


def near(rng, addr, prefix, bits):
    """Addresses that agree with addr in about its first prefix bits."""
    value = int(addr)
    out = []
    for flip in {prefix - 1, prefix, max(prefix - 2, 0), rng.randrange(bits)}:
        if 0 <= flip < bits:
            out.append(value ^ (1 << (bits - 1 - flip)))  # bit number flip, from the top
    out.append(value ^ rng.getrandbits(max(bits - prefix, 0)))  # the host part only
    out.append(rng.getrandbits(bits))
    return [type(addr)(v) for v in out]


def main():
    rng = random.Random(24)
    lines = []
    for n in range(600):
        version = 4 if n % 2 else 6
        bits = 32 if version == 4 else 128
        addr = random_address(rng, version)
        texts = [str(addr)] if version == 4 else ipv6_texts(rng, addr)
        family = 0 if version == 4 else 1
        packed = addr.packed.ljust(16, b"\0").hex()
        for t in texts:
            lines.append("P %s %d %s %d" % (t, family, packed, bits))
        prefix = rng.randint(1, bits)
        text = "%s/%d" % (rng.choice(texts), prefix)
        if len(text) <= 43:  # the game keeps 43 characters of text
            lines.append("P %s %d %s %d" % (text, family, packed, prefix))
        network = ipaddress.ip_network(text, strict=False)
        for other in near(rng, addr, prefix, bits):
            lines.append("C %s %s %d" % (text, other, int(other in network)))
    with open(sys.argv[1], "w") as f:
        f.write("\n".join(lines) + "\n")


if __name__ == "__main__":
    main()
