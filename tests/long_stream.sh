#!/usr/bin/env bash
# Pipes more than 4 GiB of pairs into the program under the count 2147483647:
# the pass must end at the end of the input with the right answer, and the
# resident memory must stay under 4 MiB, as it does not grow with the input.
#   tests/long_stream.sh PATH-TO-MAXAREA
set -euo pipefail

binary=$1
limit_kib=4096
line='46341 46341'  # 12 bytes a pair with its line feed
pairs=357913942     # 11 + 12 * pairs + 12 > 4 GiB
if [[ ! -x /usr/bin/time ]]; then
  echo "long_stream: /usr/bin/time is missing (Debian package 'time')" >&2
  exit 1
fi

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

# The largest pair comes last, so the answer shows that every pair was read.
set +o pipefail
{
  echo 2147483647
  yes "$line" | head -c $((12 * pairs))
  echo '65536 65536'
} | /usr/bin/time -f '%M' -o "$work/rss" "$binary" >"$work/out" 2>"$work/err"
status=${PIPESTATUS[1]}
set -o pipefail

rss=$(tail -n 1 "$work/rss")
echo "long_stream: $((11 + 12 * pairs + 12)) bytes, status $status, peak RSS ${rss} KiB"
fail=0
if [[ $status -ne 0 ]]; then
  echo "long_stream: exit status $status, expected 0" >&2
  fail=1
fi
if [[ $(cat "$work/out") != 4294967296 ]]; then
  echo "long_stream: output '$(head -c 200 "$work/out")', expected 4294967296" >&2
  fail=1
fi
if [[ -s $work/err ]]; then
  echo "long_stream: unexpected standard error: $(head -c 500 "$work/err")" >&2
  fail=1
fi
if ((rss >= limit_kib)); then
  echo "long_stream: peak RSS ${rss} KiB, limit ${limit_kib} KiB" >&2
  fail=1
fi
exit $fail
