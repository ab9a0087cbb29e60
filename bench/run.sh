#!/bin/sh
# Runs the import benchmark: a 1,000,000-line Kyivstar log against the sqlite3
# shell's .import, on all cores and on two, then 2,000 small logs against
# one log of the same lines, then smaller logs of the two UMC layouts, each also through
# the import window offscreen; then the scan of a large call table, then the
# report against the sqlite3 shell's GROUP BY and the first report after an
# import into its base against an ordinary one, the pivot against the shell's
# GROUP BY with the directory attached, then the same on a PostgreSQL server
# against psql (bench/server.sh).
#   bench/run.sh BUILD_DIR
set -eu
BUILD=${1:-build}
BIN="$BUILD/bin"
WORK=$(mktemp -d)
trap 'rm -rf "$WORK"' EXIT

echo "== Kyivstar, 1,000,000 lines"
"$BIN/bench_import" --cli "$BIN/telvoro-cli" --window "$BIN/bench_window" --work "$WORK/kyivstar" \
    --lines 1000000 --layout kyivstar
echo
echo "== Kyivstar, 1,000,000 lines, two cores"
"$BIN/bench_import" --cli "$BIN/telvoro-cli" --work "$WORK/kyivstar" --lines 1000000 --layout kyivstar --cores 0,1
echo
echo "== Kyivstar, 2,000 files of 50 lines against one file of them all"
"$BIN/bench_import" --cli "$BIN/telvoro-cli" --work "$WORK/many" --lines 100000 --files 2000 --layout kyivstar
for layout in umc-delimited umc-fixed; do
    echo
    echo "== $layout, 300,000 lines"
    "$BIN/bench_import" --cli "$BIN/telvoro-cli" --window "$BIN/bench_window" --work "$WORK/$layout" \
        --lines 300000 --layout "$layout"
done

echo
echo "== Scan of 1,000,000 stored calls"
"$BIN/bench_scan" --rows 1000000 --work "$WORK/scan"

echo
echo "== Report over 10,000,000 calls of 2,000 subscribers"
# DuckDB's Node.js package, for the comparison only, under the build folder.
NODE_DIR="$BUILD/bench-node"
if [ ! -d "$NODE_DIR/node_modules/@duckdb/node-api" ]; then
    if command -v npm >/dev/null 2>&1 && command -v node >/dev/null 2>&1; then
        mkdir -p "$NODE_DIR"
        (cd "$NODE_DIR" && npm install --no-audit --no-fund --silent @duckdb/node-api >/dev/null 2>&1) ||
            echo "npm could not install @duckdb/node-api: the DuckDB comparison is skipped"
    else
        echo "no npm or node: the DuckDB comparison is skipped"
    fi
fi
"$BIN/bench_report" --cli "$BIN/telvoro-cli" --work "$WORK/report" --import-lines 1000000 --duckdb-modules "$(cd "$NODE_DIR" 2>/dev/null && pwd || echo "$NODE_DIR")"

echo
echo "== Pivot of 10,000,000 calls, group x month"
"$BIN/bench_pivot" --cli "$BIN/telvoro-cli" --work "$WORK/pivot"

echo
echo "== Report views, 1,000,000 detailed calls (offscreen)"
QT_QPA_PLATFORM=offscreen "$BIN/bench_reportviews" --calls 1000000 --compare 200000 --work "$WORK"
QT_QPA_PLATFORM=offscreen "$BIN/bench_reportviews" --calls 200000 --standard-only

echo
echo "== The base on a PostgreSQL server"
"$(dirname "$0")/server.sh" "$BUILD"
