#!/usr/bin/env python3
"""Packs the end-to-end tests' dictionary into a data-map file, independently of the
program's own tools, so that the test also checks the file format from the outside.

    pack_test_dictionary.py DICTIONARY.tsv KEY_TEXT OUTPUT.map

DICTIONARY.tsv holds one shorthand, a tab and its expansion per line. KEY_TEXT is the
43-character base64 key text of the configuration.
"""
import base64
import gzip
import json
import os
import re
import sys

from cryptography.hazmat.primitives.ciphers.aead import AESGCM


def reverse_tree(entries):
    """The document's tree: each shorthand spelled from its last byte to its first."""
    root = {}
    for shorthand, expansion in entries:
        node = root
        for ch in reversed(shorthand):
            node = node.setdefault(ch, {})
        node["o>"] = expansion
    # The look-back also bounds the words that the caret and number rules see.
    longest = max([20] + [len(s.encode()) for s, _ in entries])
    return {"longest_input_io": longest, "root": root}


def unescape(text):
    """\\s is a space, \\n a line feed, \\r a carriage return, \\\\ a backslash."""
    return re.sub(r"\\([snr\\])", lambda m: {"s": " ", "n": "\n", "r": "\r", "\\": "\\"}[m.group(1)], text)


def main():
    source, key_text, output = sys.argv[1:4]
    entries = []
    with open(source, encoding="utf-8") as lines:
        for line in lines:
            line = line.rstrip("\n")
            if line and not line.startswith("#"):
                shorthand, expansion = line.split("\t", 1)
                entries.append((unescape(shorthand), unescape(expansion)))
    plain = gzip.compress(json.dumps(reverse_tree(entries), ensure_ascii=False).encode())
    key = base64.b64decode(key_text + "A")[:32]
    nonce = os.urandom(12)
    sealed = AESGCM(key).encrypt(nonce, plain, None)  # ciphertext followed by the tag
    ciphertext, tag = sealed[:-16], sealed[-16:]
    header = bytearray(140)
    header[4:16] = nonce
    header[16:32] = tag
    with open(output, "wb") as out:
        out.write(bytes(header) + ciphertext)


if __name__ == "__main__":
    main()
