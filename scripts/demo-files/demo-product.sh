#!/bin/sh
# The demo product: reports which version is installed and how it was started.
dir=$(dirname "$0")
echo "Demo product $(cat "$dir/installed-version" 2>/dev/null || echo '(not installed)') started with: $*" \
  | tee "$dir/last-start.txt"
