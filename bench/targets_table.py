#!/usr/bin/env python3
"""Prints one table of the speed targets against the figures of the last `make bench`.

Usage: targets_table.py RESULTS_DIR   (one <bench>.json per benchmark executable, written with
--benchmark_out=<file> --benchmark_out_format=json). Every row is measured: when a row's
benchmark or counter is missing from the results, or its benchmark ended in an error, the table
is printed, the row is named on stderr and the run fails (exit 1). A target missed fails
nothing: figures are what the benchmarks measured on this machine under its load.
"""
import json
import os
import sys

# row, executable, benchmark (with its argument where it runs with several, as
# "menuReadsFromOneAddress/64"), counter, scale to the unit shown, unit, target, "<" or ">=",
# the floor measured in the same run where there is one: (executable, benchmark, counter, scale,
# label), and for a ratio the figure of the same run it is taken against: (executable,
# benchmark, counter, unit of both).
ROWS = [
    ("start with a year: home screen usable", "startup_bench", "startWithAYear",
     "home_usable_ms", 1, "ms", 1500, "<", None),
    ("start with a year: RSS after 10 s idle", "startup_bench", "startWithAYear",
     "rss_after_10s_MB", 1, "MB", 150, "<", None),
    ("start with a year: longest UI-thread stall in the 10 s after the home screen (of 3 starts)",
     "startup_bench", "startWithAYear", "longest_ui_stall_ms", 1, "ms", 50, "<", None),
    ("drawer count submitted (p50)", "back_office_bench", "drawerCount",
     "p50_us", 1e-3, "ms", 50, "<",
     ("back_office_bench", "drawerCount", "floor_bare_sqlite_ms", 1, "ms, bare SQLite read")),
    ("first 30-day report after start", "history_bench", "report30Days",
     "first_read_ms", 1, "ms", 300, "<",
     ("history_bench", "report30Days", "floor_bare_sqlite_ms", 1, "ms, bare SQLite read")),
    ("30-day report, warm (p50)", "history_bench", "report30Days",
     "p50_us", 1e-3, "ms", 20, "<", None),
    ("active orders, cards, 1 s tick with 200 orders (p99)", "active_orders_bench",
     "tickClassicBoardPaintingWhatChanged", "p99_us", 1e-3, "ms", 8, "<", None),
    ("Settle & Save to the next bill painted (p50)", "cart_actions_bench",
     "settleAndSaveOnTheBillingScreen", "p50_us", 1e-3, "ms", 50, "<", None),
    ("product search keystroke with repaint, 1,500 products (p99)", "billing_screen_bench",
     "searchKeystrokeOver1500PaintingWhatChanged", "p99_us", 1e-3, "ms", 5, "<", None),
    ("cart \"+\" on a 30-line order, stored and repainted (p99)", "cart_panel_bench",
     "plusOnALineOf30", "p99_us", 1e-3, "ms", 16, "<", None),
    ("LAN menu reads by 64 clients of one address against one nginx worker in the same run",
     "lan_menu_bench", "menuReadsFromOneAddress/64", "reads_per_s", 1, "x", 0.35, ">=",
     ("lan_menu_bench", "nginxStaticMenu", "reads_per_s", 1, "reads/s by one nginx worker"),
     ("lan_menu_bench", "nginxStaticMenu", "reads_per_s", "reads/s")),
    ("LAN menu: a guest's read beside a crowd of 64 (p99)", "lan_menu_bench",
     "honestGuestDuringACrowd", "guest_p99_ms", 1, "ms", 50, "<", None),
    ("LAN menu: a guest's read beside slow headers from ten addresses (p99)", "lan_menu_bench",
     "honestGuestDuringSlowHeaders", "guest_p99_ms", 1, "ms", 50, "<", None),
    ("LAN menu: a guest's read during a connect flood from one address (p99)", "lan_menu_bench",
     "honestGuestDuringAConnectFlood", "guest_p99_ms", 1, "ms", 50, "<", None),
    ("QR public menu of 1,500 products built (p50)", "lan_menu_bench", "publicMenuOf1500",
     "p50_us", 1e-3, "ms", 20, "<", None),
    ("QR sheets: Print All of 200 tables to the last page (p50)", "qr_sheets_bench",
     "printAllOf200Tables", "p50_us", 1e-3, "ms", 2000, "<", None),
    ("5,000-bill PDF report: longest UI-thread stall", "reports_bench", "pdfStallInTheBackground",
     "longest_stall_ms", 1, "ms", 50, "<", None),
    ("a year's report read: longest UI-thread stall", "reports_bench",
     "yearReadStallInTheBackground", "longest_stall_ms", 1, "ms", 50, "<", None),
    ("menu import commit, 1,500 products: longest UI-thread stall", "menu_import_screens_bench",
     "commitStallWithTheListOpen", "longest_stall_ms", 1, "ms", 50, "<", None),
    ("refresh of a busy account that changes nothing (p50)", "device_sync_bench",
     "refreshOfABusyAccountThatChangesNothing", "p50_us", 1e-3, "ms", 50, "<", None),
    ("one incoming order change from another device (p50)", "device_sync_bench",
     "oneIncomingOrderChange", "p50_us", 1e-3, "ms", 5, "<", None),
    ("report of 5,000 bills, cards and charts painted: longest UI-thread stall", "reports_bench",
     "thisMonthStallWithTheReadInTheBackground", "longest_stall_ms", 1, "ms", 50, "<", None),
    ("a year's backup through Drive, click to Done", "backup_bench", "backupAYearThroughDrive",
     "click_to_done_s", 1, "s", 3, "<", None),
    ("a year's backup through Drive: longest UI-thread stall", "backup_bench",
     "backupAYearThroughDrive", "longest_stall_ms", 1, "ms", 16.7, "<", None),
    ("a year's restore through Drive, click to Done", "backup_bench", "restoreAYearThroughDrive",
     "click_to_done_s", 1, "s", 3, "<", None),
    ("a year's restore through Drive: longest UI-thread stall", "backup_bench",
     "restoreAYearThroughDrive", "longest_stall_ms", 1, "ms", 16.7, "<", None),
    ("backup upload: peak RSS growth per file size (a second copy: 1x)", "backup_bench",
     "backupAYearThroughDrive", "upload_rss_growth_per_file", 1, "x", 1.0, "<",
     ("backup_bench", "backupAYearThroughDrive", "file_MB", 1, "MB file")),
]


class Missing(Exception):
    pass


def load(results, executable):
    path = os.path.join(results, executable + ".json")
    try:
        with open(path, encoding="utf-8") as f:
            return json.load(f).get("benchmarks", [])
    except (OSError, ValueError) as e:
        raise Missing(f"no results of {executable} ({e.__class__.__name__})") from e


def figure(results, executable, benchmark, counter):
    """The counter of the one run of `benchmark`; Missing says what is not there."""
    runs = [run for run in load(results, executable)
            if run.get("run_type", "iteration") == "iteration"
            and (run.get("name", "") + "/").startswith(benchmark + "/")]
    where = f"{executable} {benchmark}"
    if not runs:
        raise Missing(f"{where} did not run")
    if len(runs) > 1:
        raise Missing(f"{where} names {len(runs)} runs")
    run = runs[0]
    if run.get("error_occurred"):
        raise Missing(f"{where} failed: {run.get('error_message', 'no message')}")
    if counter not in run:
        raise Missing(f"{where} reports no {counter}")
    return float(run[counter])


def shown(value, unit):
    if unit == "x":
        return f"{value:.3f}x"
    return f"{value:,.1f} {unit}"


def measure(results, row):
    """The row's cells after its name, or Missing."""
    _, exe, bench, counter, scale, unit, target, how, floor, *per = row
    value = figure(results, exe, bench, counter) * scale
    measured = shown(value, unit)
    if per:
        p_exe, p_bench, p_counter, p_unit = per[0]
        against = figure(results, p_exe, p_bench, p_counter)
        if against <= 0:
            raise Missing(f"{p_exe} {p_bench} reports {p_counter} {against}")
        measured = f"{shown(value / against, 'x')} ({value:,.0f} against {against:,.0f} {p_unit})"
        value /= against
    floor_text = ""
    if floor:
        floor_text = shown(figure(results, floor[0], floor[1], floor[2]) * floor[3], floor[4])
    met = value < target if how == "<" else value >= target
    target_text = ("at least " if how == ">=" else "under ") + shown(target, unit)
    return measured, target_text, floor_text, "met" if met else "missed"


def main():
    if len(sys.argv) != 2:
        print(__doc__.strip().splitlines()[2], file=sys.stderr)
        return 2
    results = sys.argv[1]
    table = [("row", "measured", "target", "floor (same run)", "met/missed")]
    missing = []
    for row in ROWS:
        try:
            table.append((row[0],) + measure(results, row))
        except Missing as e:
            missing.append(f"{row[0]}: {e}")
            table.append((row[0], "MISSING", "", "", ""))
    try:
        with open("/proc/loadavg", encoding="utf-8") as f:
            load_avg = " ".join(f.read().split()[:3])
    except OSError:
        load_avg = "unknown"
    widths = [max(len(r[i]) for r in table) for i in range(5)]
    print(f"\n== speed targets (load average now: {load_avg})")
    for i, r in enumerate(table):
        print("  ".join(cell.ljust(widths[n]) for n, cell in enumerate(r)).rstrip())
        if i == 0:
            print("  ".join("-" * w for w in widths))
    for line in missing:
        print(f"targets_table: row not measured: {line}", file=sys.stderr)
    return 1 if missing else 0


if __name__ == "__main__":
    sys.exit(main())
