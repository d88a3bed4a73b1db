#!/usr/bin/env python3
"""The table of speed targets on small result sets: every row measured, or the run fails naming
the row."""

import importlib.util
import json
import os
import subprocess
import sys
import tempfile
import unittest

SCRIPT = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "bench",
                      "targets_table.py")
spec = importlib.util.spec_from_file_location("targets_table", SCRIPT)
targets_table = importlib.util.module_from_spec(spec)
spec.loader.exec_module(targets_table)

LAN = "LAN menu reads by 64 clients of one address against one nginx worker in the same run"


def full_results():
    """Every figure the rows read, 1.0 each, per executable, in the shape the benchmarks write;
    the runs of menuReadsFromOneAddress as the library names them."""
    runs = {}
    for row in targets_table.ROWS:
        figures = [row[1:4]]
        if row[8]:
            figures.append(row[8][:3])
        figures += [per[:3] for per in row[9:]]
        for exe, bench, counter in figures:
            run = runs.setdefault(exe, {}).setdefault(
                bench, {"name": bench + "/iterations:3/real_time", "run_type": "iteration"})
            run[counter] = 1.0
    results = {exe: list(benches.values()) for exe, benches in runs.items()}
    lan = results["lan_menu_bench"]
    lan.append({"name": "menuReadsFromOneAddress/8/iterations:3/real_time",
                "run_type": "iteration", "reads_per_s": 90000.0})
    for run in lan:
        if run["name"].startswith("menuReadsFromOneAddress/64/"):
            run["reads_per_s"] = 40000.0
        if run["name"].startswith("nginxStaticMenu/"):
            run["reads_per_s"] = 50000.0
    return results


def run(results):
    folder = tempfile.mkdtemp()
    for exe, benchmarks in results.items():
        with open(os.path.join(folder, exe + ".json"), "w", encoding="utf-8") as f:
            json.dump({"context": {}, "benchmarks": benchmarks}, f)
    done = subprocess.run([sys.executable, SCRIPT, folder], capture_output=True, text=True)
    return done.returncode, done.stdout, done.stderr


def lan_run(results, prefix):
    return next(r for r in results["lan_menu_bench"] if r["name"].startswith(prefix))


class TargetsTable(unittest.TestCase):
    def test_every_row_measured_passes_and_the_lan_row_is_the_server_against_nginx(self):
        code, out, err = run(full_results())
        self.assertEqual(code, 0, err)
        self.assertNotIn("MISSING", out)
        for row in targets_table.ROWS:
            self.assertIn(row[0], out)
        lan = next(line for line in out.splitlines() if line.startswith(LAN))
        # 40,000 reads/s by 64 clients of the server against nginx's 50,000 (not the 8 clients')
        self.assertIn("0.800x (40,000 against 50,000 reads/s)", lan)
        self.assertIn("50,000.0 reads/s by one nginx worker", lan)
        self.assertIn("met", lan)

    def test_a_missed_target_is_a_figure_not_a_failure(self):
        results = full_results()
        lan_run(results, "menuReadsFromOneAddress/64/")["reads_per_s"] = 10000.0
        code, out, err = run(results)
        self.assertEqual(code, 0, err)
        lan = next(line for line in out.splitlines() if line.startswith(LAN))
        self.assertIn("0.200x", lan)
        self.assertTrue(lan.endswith("missed"), lan)

    def test_a_row_not_measured_fails_the_run_naming_the_row(self):
        def drop_counter(results):  # the counter the row reads is no longer reported
            del lan_run(results, "nginxStaticMenu/")["reads_per_s"]

        def errored(results):  # nginx did not come up: the benchmark ends in an error
            run = lan_run(results, "nginxStaticMenu/")
            run.clear()
            run.update({"name": "nginxStaticMenu/iterations:3/real_time",
                        "run_type": "iteration", "error_occurred": True,
                        "error_message": "nginx is not installed"})

        def not_run(results):  # filtered out, or the benchmark was renamed
            results["lan_menu_bench"] = [r for r in results["lan_menu_bench"]
                                         if not r["name"].startswith("nginxStaticMenu/")]

        def no_file(results):  # the executable never ran
            del results["startup_bench"]

        def no_counter_on_a_plain_row(results):
            del results["startup_bench"][0]["home_usable_ms"]

        cases = [
            (drop_counter, LAN, "lan_menu_bench nginxStaticMenu reports no reads_per_s"),
            (errored, LAN, "lan_menu_bench nginxStaticMenu failed: nginx is not installed"),
            (not_run, LAN, "lan_menu_bench nginxStaticMenu did not run"),
            (no_file, "start with a year: home screen usable", "no results of startup_bench"),
            (no_counter_on_a_plain_row, "start with a year: home screen usable",
             "startup_bench startWithAYear reports no home_usable_ms"),
        ]
        for fault, row, why in cases:
            with self.subTest(fault.__name__):
                results = full_results()
                fault(results)
                code, out, err = run(results)
                self.assertEqual(code, 1, out)
                self.assertIn(f"row not measured: {row}: {why}", err)
                # The rest of the table is still printed.
                self.assertIn("a year's backup through Drive, click to Done", out)
                self.assertIn("MISSING", out)

    def test_a_benchmark_named_without_its_argument_is_not_read_from_either_run(self):
        row = list(next(r for r in targets_table.ROWS if r[0] == LAN))
        row[2] = "menuReadsFromOneAddress"
        folder = tempfile.mkdtemp()
        for exe, benchmarks in full_results().items():
            with open(os.path.join(folder, exe + ".json"), "w", encoding="utf-8") as f:
                json.dump({"benchmarks": benchmarks}, f)
        with self.assertRaises(targets_table.Missing) as raised:
            targets_table.measure(folder, tuple(row))
        self.assertIn("lan_menu_bench menuReadsFromOneAddress names 2 runs", str(raised.exception))


if __name__ == "__main__":
    unittest.main()
