#!/usr/bin/env bash
# Builds the import readers with AddressSanitizer and UndefinedBehaviorSanitizer into a small
# program of their own (the project's build flags stay untouched) and runs a bounded mutation
# run over CSV and XLSX fixtures. Usage: scripts/import-mutation-run.sh [rounds per fixture]
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
out="${TMPDIR:-/tmp}/kavrel-import-mutation"
mkdir -p "$out"
import="$root/src/features/catalogue/import"
g++ -std=c++20 -O1 -g -fno-omit-frame-pointer -fsanitize=address,undefined \
    -fno-sanitize-recover=undefined -fPIC -I"$root/src" \
    $(pkg-config --cflags Qt6Core liborcus-0.17 libzip) \
    "$root/tests/sanitize/import_mutation.cpp" "$import/file_parser_service.cpp" \
    "$import/column_mapping_service.cpp" "$import/xlsx_sheet_reader.cpp" "$import/import_row.cpp" \
    -o "$out/import_mutation" \
    $(pkg-config --libs Qt6Core liborcus-0.17 libzip) -lcsv -lxlsxwriter
ASAN_OPTIONS=detect_leaks=1 UBSAN_OPTIONS=print_stacktrace=1 "$out/import_mutation" "${1:-2000}"
