#!/bin/sh
# Checks (default) or applies (--apply) the project's C++ layout, .clang-format,
# on every C++ file git knows. The check prints the files that differ and
# fails; nothing is changed.
#   scripts/format.sh [--apply]
set -eu
cd "$(dirname "$0")/.."
CLANG_FORMAT=${CLANG_FORMAT:-clang-format}
files=$(git ls-files '*.cpp' '*.h')
if [ "${1:-}" = "--apply" ]; then
    echo "$files" | xargs "$CLANG_FORMAT" -i
    exit 0
fi
bad=""
for f in $files; do
    if ! "$CLANG_FORMAT" --dry-run --Werror "$f" >/dev/null 2>&1; then
        bad="$bad $f"
    fi
done
if [ -n "$bad" ]; then
    echo "Not in the project's layout (make format applies it):"
    for f in $bad; do echo "  $f"; done
    exit 1
fi
