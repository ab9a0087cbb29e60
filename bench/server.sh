#!/bin/bash
# The server base side by side with PostgreSQL's own client on a throwaway
# cluster (a Unix socket in a temporary folder, no TCP port):
#   - the import of a 1,000,000-line Kyivstar log into an empty base against
#     psql's \copy of the same calls into the same empty table;
#   - the summary report over 10,000,000 calls of 2,000 subscribers against
#     psql running the equivalent GROUP BY.
# Medians of alternating whole-process runs.
#   bench/server.sh BUILD_DIR [RUNS]
set -eu
BUILD=${1:-build}
RUNS=${2:-3}
BIN="$(cd "$BUILD/bin" && pwd)"
PGBIN=$(ls -d /usr/lib/postgresql/*/bin 2>/dev/null | sort -V | tail -n 1)
if [ -z "$PGBIN" ] || [ ! -x "$PGBIN/initdb" ]; then
    echo "no PostgreSQL server programs: the server benchmark is skipped"
    exit 0
fi

WORK=$(mktemp -d)
as_server() { if [ "$(id -u)" -eq 0 ]; then runuser -u postgres -- "$@"; else "$@"; fi; }
[ "$(id -u)" -eq 0 ] && chown postgres "$WORK"
cleanup() {
    as_server "$PGBIN/pg_ctl" -D "$WORK/cluster" -m immediate -w stop >/dev/null 2>&1 || true
    rm -rf "$WORK"
}
trap cleanup EXIT
(cd "$WORK" && as_server "$PGBIN/initdb" -D "$WORK/cluster" -A trust -U telvoro -E UTF8 --locale=C >/dev/null)
(cd "$WORK" && as_server "$PGBIN/pg_ctl" -D "$WORK/cluster" -l "$WORK/server.log" -w \
    -o "-k $WORK -p 5432 -c listen_addresses='' -c shared_buffers=512MB -c max_wal_size=4GB" start >/dev/null)

PSQL=(psql -X -q -v ON_ERROR_STOP=1 -h "$WORK" -p 5432 -U telvoro)
conn() { echo "host=$WORK port=5432 user=telvoro dbname=$1"; }
fresh() { "${PSQL[@]}" -d postgres -c "DROP DATABASE IF EXISTS $1" -c "CREATE DATABASE $1"; }
seconds() { # seconds COMMAND...: the wall time of one run, on stdout
    local t0 t1
    t0=$(date +%s.%N)
    "$@" >/dev/null 2>"$WORK/last.err" || { cat "$WORK/last.err" >&2; exit 1; }
    t1=$(date +%s.%N)
    awk -v a="$t0" -v b="$t1" 'BEGIN { printf "%.2f\n", b - a }'
}
median() { printf '%s\n' "$@" | sort -g | awk '{a[NR]=$1} END {print (NR % 2) ? a[(NR+1)/2] : (a[NR/2]+a[NR/2+1])/2}'; }
ratio() { awk -v a="$1" -v b="$2" 'BEGIN { printf "%.2f\n", a / b }'; }

CLI=("$BIN/telvoro-cli" --data "$WORK/files" --settings "$WORK/settings.reg")
COLUMNS='"CallData", "CallTime", "Type", "Direction", "AbonNumber", "NumberTel", "TimeCall", "Price", "PriceTarif", "Month"'

echo "== Import into a server base, 1,000,000 Kyivstar lines"
mkdir -p "$WORK/logs"
"$BIN/bench_genlogs" --layout kyivstar --lines 1000000 --out "$WORK/logs/calls.txt" >/dev/null
"${CLI[@]}" settings --operator "Киевстар" --folder "$WORK/logs" --mask "*.txt" >/dev/null
# The same calls as CSV, as the import stores them.
"${CLI[@]}" import >/dev/null
sqlite3 -csv "$WORK/files/Calls.db" "SELECT CallData, CallTime, Type, Direction, AbonNumber, NumberTel, TimeCall, Price, PriceTarif, Month FROM Calls ORDER BY rowid" >"$WORK/calls.csv"
CALLS=$(wc -l <"$WORK/calls.csv")

imports=(); copies=()
for _ in $(seq "$RUNS"); do
    fresh importbase
    imports+=("$(seconds "${CLI[@]}" --database "$(conn importbase)" import)")
    fresh copybase
    # The same table, made empty by the program; psql then loads the CSV.
    "${CLI[@]}" --database "$(conn copybase)" clear-calls --yes >/dev/null
    copies+=("$(seconds "${PSQL[@]}" -d copybase -c "\\copy telvoro.\"Calls\" ($COLUMNS) FROM '$WORK/calls.csv' CSV")")
done
stored=$("${PSQL[@]}" -d importbase -At -c 'SELECT count(*) FROM telvoro."Calls"')
import=$(median "${imports[@]}"); copy=$(median "${copies[@]}")
echo "medians of $RUNS alternating runs ($CALLS calls; $stored stored by the import):"
echo "  telvoro-cli --database … import:  $import s"
echo "  psql \\copy of the same calls:      $copy s"
echo "  ratio import / \\copy: $(ratio "$import" "$copy")  (target: at most 1.2)"

echo
echo "== Summary report over 10,000,000 calls of 2,000 subscribers on the server"
fresh reportbase
"${CLI[@]}" --database "$(conn reportbase)" clear-calls --yes >/dev/null
# As monthly logs would leave them: each month every subscriber's calls one
# after another. The numbers are seven digits long, as the directory's are:
# a subscriber's key is taken from the last digits of its label.
"${PSQL[@]}" -d reportbase <<'SQL'
INSERT INTO telvoro."Users" ("GroupID", "Name", "NumberTel", "Abonplata")
SELECT 0, 'Абонент ' || s, 5000000 + s, 25 FROM generate_series(1, 2000) s;
INSERT INTO telvoro."Calls" ("CallData", "CallTime", "Type", "Direction", "AbonNumber", "NumberTel",
                             "TimeCall", "Price", "PriceTarif", "Month")
SELECT (date '2003-01-01' + make_interval(months => m) + (n % 28) * interval '1 day')::date,
       time '00:00:00' + (n % 86400) * interval '1 second',
       1 + n % 9, 'Киев', (5000001 + (n % 833334) / 417)::text, '0442' || lpad((n % 1000000)::text, 6, '0'),
       30 + n % 600, (n % 1000) / 100.0, (n % 500) / 100.0, 1 + m
FROM (SELECT n, (n / 833334)::int AS m FROM generate_series(0, 9999999) n) g;
VACUUM ANALYZE telvoro."Calls";
SQL
# The report counts the calls inside its default time window (00:00:01 to
# 23:59:59): a report that matched no subscriber would be measured for
# nothing.
REPORT=("${CLI[@]}" --database "$(conn reportbase)" report --from 2000-01-01 --to 2030-12-31)
counted=$("${REPORT[@]}" 2>&1 >/dev/null | sed -n 's/^Всего звонков: //p')
expected=$("${PSQL[@]}" -d reportbase -At -c "SELECT count(*) FROM telvoro.\"Calls\" WHERE \"CallTime\" >= '00:00:01'")
if [ "$counted" != "$expected" ]; then
    echo "the report counted '$counted' calls, not $expected" >&2
    exit 1
fi
reports=(); groups=()
for _ in $(seq "$RUNS"); do
    reports+=("$(seconds "${REPORT[@]}")")
    groups+=("$(seconds "${PSQL[@]}" -d reportbase -At -c "SELECT \"AbonNumber\", sum(\"TimeCall\"), sum(\"Price\"), count(*) FROM telvoro.\"Calls\" WHERE \"CallData\" BETWEEN '2000-01-01' AND '2030-12-31' GROUP BY \"AbonNumber\"")")
done
report=$(median "${reports[@]}"); group=$(median "${groups[@]}")
echo "medians of $RUNS alternating runs ($counted calls counted):"
echo "  telvoro-cli --database … report (tree):  $report s"
echo "  psql GROUP BY AbonNumber:                $group s"
echo "  ratio report / GROUP BY: $(ratio "$report" "$group")  (target: at most 1.0)"
