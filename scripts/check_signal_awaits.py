#!/usr/bin/env python3
"""Checks that no code under src/ or dev/ awaits a signal through QCoro's qCoro().

QCoro 0.8's qCoro(sender, &Class::signal[, timeout]) queues its wake-up on the sender: when the
signal fires twice before the first queued call is delivered, the first call ends the waiting
coroutine and the second calls into its freed frame. Its wrappers (qCoro(reply).waitForFinished(),
qCoro(thread).waitForFinished(), qCoro(socket).waitForConnected(), qCoro(process).start(), ...)
wait through that same awaiter, and qCoroSignalListener() queues its calls the same way. Signals
are awaited through SignalAwait (src/core/utils/signal_await.h) instead.

Reads every .h, .hpp and .cpp file under ROOT/src and ROOT/dev, leaving out comments and string
and character literals, and names each qCoro( or qCoroSignalListener( call (file:line, then the
call's first line).

Usage: check_signal_awaits.py [ROOT]   (ROOT: the checkout, by default this script's parent)
"""

import os
import re
import sys

SOURCE_SUFFIXES = (".h", ".hpp", ".cpp")
FOLDERS = ("src", "dev")
CALL = re.compile(r"(?<![\w:.>])(?:::)?(qCoro|qCoroSignalListener)\s*\(")


RAW_PREFIXES = ("", "u8", "u", "U", "L")


def word_before(text, i):
    """The identifier characters just before position i."""
    j = i
    while j > 0 and (text[j - 1].isalnum() or text[j - 1] == "_"):
        j -= 1
    return text[j:i]


def code_only(text):
    """The text with comments and string and character literals blanked, newlines kept."""
    out = []
    i, n = 0, len(text)
    while i < n:
        c = text[i]
        if text.startswith("//", i):
            end = text.find("\n", i)
            end = n if end < 0 else end
            out.append(" " * (end - i))
            i = end
        elif text.startswith("/*", i):
            end = text.find("*/", i + 2)
            end = n if end < 0 else end + 2
            out.append(re.sub(r"[^\n]", " ", text[i:end]))
            i = end
        elif c == "R" and text.startswith('"', i + 1) and word_before(text, i) in RAW_PREFIXES:
            # A raw string: R"delim( ... )delim"
            open_paren = text.find("(", i + 2)
            delim = text[i + 2:open_paren] if open_paren >= 0 else ""
            end = text.find(")" + delim + '"', open_paren + 1) if open_paren >= 0 else -1
            end = n if end < 0 else end + len(delim) + 2
            out.append(re.sub(r"[^\n]", " ", text[i:end]))
            i = end
        elif c in "\"'":
            j = i + 1
            while j < n and text[j] != c and text[j] != "\n":
                j += 2 if text[j] == "\\" else 1
            end = min(j + 1, n)
            out.append(re.sub(r"[^\n]", " ", text[i:end]))
            i = end
        else:
            out.append(c)
            i += 1
    return "".join(out)


def calls_in(path):
    """(line number, the line) of each qCoro call in one file."""
    with open(path, encoding="utf-8", errors="replace") as f:
        text = f.read()
    lines = text.split("\n")
    for match in CALL.finditer(code_only(text)):
        number = text.count("\n", 0, match.start()) + 1
        yield number, lines[number - 1].strip()


def sources(root):
    for top in FOLDERS:
        for folder, dirs, files in os.walk(os.path.join(root, top)):
            dirs.sort()
            for name in sorted(files):
                if name.endswith(SOURCE_SUFFIXES):
                    yield os.path.join(folder, name)


def main(argv):
    root = argv[0] if argv else os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
    found = []
    count = 0
    for path in sources(root):
        count += 1
        shown = os.path.relpath(path, root)
        found.extend(f"{shown}:{number}: {line}" for number, line in calls_in(path))
    for line in found:
        print(f"signal-awaits: {line}")
    if found:
        print(f"signal-awaits: {len(found)} qCoro() call(s): await a signal through SignalAwait "
              "(core/utils/signal_await.h); QCoro 0.8 queues the wake-up on the sender, and a "
              "signal fired twice before it arrives calls into a finished coroutine")
        return 1
    print(f"signal-awaits: {count} files, every signal awaited through SignalAwait")
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
