#!/usr/bin/env python3
"""Prints one table of the speed targets against the figures of the last `make bench`.

Usage: targets_table.py RESULTS_DIR   (one <bench>.json per benchmark executable, written with
--benchmark_out=<file> --benchmark_out_format=json). A row whose benchmark did not run says so.
Figures are what the benchmarks measured on this machine under its load; no row fails the run.
"""
import json
import os
import sys

# row, executable, benchmark, counter, scale to the unit shown, unit, target, "<" or ">=",
# and the floor measured in the same run where there is one: (executable, benchmark, counter,
# scale, label).
ROWS = [
    ("start with a year: home screen usable", "startup_bench", "startWithAYear",
     "home_usable_ms", 1, "ms", 1500, "<", None),
    ("start with a year: RSS after 10 s idle", "startup_bench", "startWithAYear",
     "rss_after_10s_MB", 1, "MB", 150, "<", None),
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
    ("LAN menu reads against nginx in the same run", "lan_menu_bench", "nginxStaticMenu",
     "server_vs_nginx", 1, "x", 0.35, ">=",
     ("lan_menu_bench", "nginxStaticMenu", "reads_per_s", 1, "reads/s by nginx")),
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
     "click_to_done_s", 1, "s", 15, "<", None),
    ("a year's restore through Drive, click to Done", "backup_bench", "restoreAYearThroughDrive",
     "click_to_done_s", 1, "s", 20, "<", None),
    ("a year's restore through Drive: longest UI-thread stall", "backup_bench",
     "restoreAYearThroughDrive", "longest_stall_ms", 1, "ms", 250, "<", None),
    ("backup upload: peak RSS growth per file size (a second copy: 1x)", "backup_bench",
     "backupAYearThroughDrive", "upload_rss_growth_per_file", 1, "x", 1.0, "<",
     ("backup_bench", "backupAYearThroughDrive", "file_MB", 1, "MB file")),
]


def load(results, executable):
    path = os.path.join(results, executable + ".json")
    try:
        with open(path, encoding="utf-8") as f:
            return json.load(f).get("benchmarks", [])
    except (OSError, ValueError):
        return []


def figure(results, executable, benchmark, counter):
    for run in load(results, executable):
        if run.get("name", "").split("/")[0] == benchmark and counter in run:
            if run.get("run_type", "iteration") == "iteration":
                return float(run[counter])
    return None


def shown(value, unit):
    if value is None:
        return "not run"
    if unit == "x":
        return f"{value:.3f}x"
    return f"{value:,.1f} {unit}"


def main():
    if len(sys.argv) != 2:
        print(__doc__.strip().splitlines()[2], file=sys.stderr)
        return 2
    results = sys.argv[1]
    table = [("row", "measured", "target", "floor (same run)", "met/missed")]
    for row, exe, bench, counter, scale, unit, target, how, floor in ROWS:
        value = figure(results, exe, bench, counter) if exe else None
        value = None if value is None else value * scale
        if not exe:
            verdict = "no benchmark"
        elif value is None:
            verdict = "not run"
        elif how == "<":
            verdict = "met" if value < target else "missed"
        else:
            verdict = "met" if value >= target else "missed"
        floor_text = ""
        if floor:
            f = figure(results, floor[0], floor[1], floor[2])
            if f is not None:
                floor_text = f"{f * floor[3]:,.1f} {floor[4]}"
        target_text = ("at least " if how == ">=" else "under ") + shown(target, unit)
        measured = shown(value, unit) if exe else "-"
        table.append((row, measured, target_text, floor_text, verdict))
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
    return 0


if __name__ == "__main__":
    sys.exit(main())
