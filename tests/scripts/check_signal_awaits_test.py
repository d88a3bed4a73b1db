#!/usr/bin/env python3
"""The signal-await check on small trees: what it lets through and what it names."""

import os
import subprocess
import sys
import tempfile
import unittest

SCRIPT = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "scripts",
                      "check_signal_awaits.py")


def run(root):
    done = subprocess.run([sys.executable, SCRIPT, root], capture_output=True, text=True)
    return done.returncode, done.stdout


def tree(files):
    root = tempfile.mkdtemp()
    for path, text in files.items():
        full = os.path.join(root, path)
        os.makedirs(os.path.dirname(full), exist_ok=True)
        with open(full, "w") as f:
            f.write(text)
    return root


# Awaits through the project's own awaiter; qCoro named only in comments and texts, and used by
# a test, which the check does not read.
CLEAN = {
    "src/features/cloud/flush.cpp": (
        '#include "core/utils/signal_await.h"\n'
        "\n"
        "// Not co_await qCoro(this, &Flush::finished): its wake-up is queued on the sender.\n"
        "QCoro::Task<> Flush::wait()\n"
        "{\n"
        "    /* qCoro(reply).waitForFinished() waits the same way */\n"
        "    co_await SignalAwait(this, &Flush::finished);\n"
        '    log(u"qCoro(x, &y) is not used here"_s);\n'
        '    const char *raw = R"(qCoro(a, &b))";\n'
        "    const auto got = co_await SignalAwait(reply, &QNetworkReply::finished, 5s);\n"
        "}\n"),
    "dev/tools/main.cpp": "int main() { return myqCoro(1); }\n",
    "tests/features/gate.h": "co_await qCoro(this, &Gate::opened);\n",
}


class SignalAwaitCheck(unittest.TestCase):
    def test_awaits_through_the_own_awaiter_pass(self):
        code, out = run(tree(CLEAN))
        self.assertEqual(code, 0, out)
        self.assertIn("signal-awaits: 2 files, every signal awaited through SignalAwait", out)

    def test_each_qcoro_await_is_named_with_its_place(self):
        cases = [
            # (what is added, the file, the line named)
            ("a bare signal await", "src/features/cloud/flush.cpp",
             "    co_await qCoro(this, &Flush::finished);\n", 12),
            ("a timed one spread over lines", "src/core/app/start.cpp",
             "\n\n    const auto fired =\n        co_await qCoro(\n            done, "
             "&Completion::done, 5s);\n", 4),
            ("a wrapper that waits the same way", "dev/sign_in/main.cpp",
             "    co_await qCoro(reply.get()).waitForFinished();\n", 1),
            ("a thread wrapper named from the global scope", "src/core/utils/work.h",
             "co_await ::qCoro(thread).waitForFinished();\n", 1),
            ("a signal listener", "src/features/orders/feed.cpp",
             "auto changes = qCoroSignalListener(this, &Feed::changed);\n", 1),
        ]
        for what, path, text, line in cases:
            with self.subTest(what):
                files = dict(CLEAN)
                files[path] = files.get(path, "") + text
                code, out = run(tree(files))
                self.assertEqual(code, 1, out)
                self.assertIn(f"signal-awaits: {path}:{line}: ", out)
                self.assertIn("1 qCoro() call(s): await a signal through SignalAwait", out)


if __name__ == "__main__":
    unittest.main()
