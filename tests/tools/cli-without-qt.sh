#!/usr/bin/env bash
# zintra-cli links no Qt: its commands load neither Qt nor the plot module,
# and sweep-plot loads both only when it draws.
#   cli-without-qt.sh path/to/zintra-cli
set -euo pipefail
cli="$1"
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
fail() { echo "zintra-cli without Qt: $*" >&2; exit 1; }

needed=$(readelf -d "$cli" | sed -n 's/.*(NEEDED).*\[\(.*\)\]/\1/p')
[ -n "$needed" ] || fail "readelf names no libraries of $cli"
if grep -q '^libQt' <<<"$needed"; then fail "it links $(grep '^libQt' <<<"$needed" | tr '\n' ' ')"; fi

# What the dynamic loader opens, program start and dlopen alike.
loaded() { LD_DEBUG=files LD_DEBUG_OUTPUT="$tmp/$1" "${@:2}" >/dev/null 2>&1 || true; cat "$tmp/$1".*; }
note=$(loaded note "$cli" note A4)
grep -q 'file=.*libstdc++' <<<"$note" || fail "the loader's trace shows no libraries at all"
if grep -q -e 'file=.*libQt' -e 'file=.*zintra-plot' <<<"$note"; then
  fail "'note A4' loads $(grep -o -e 'file=[^ ]*libQt[^ ]*' -e 'file=[^ ]*zintra-plot[^ ]*' <<<"$note" | sort -u | tr '\n' ' ')"
fi

printf '%s\n' f_hz,z_re_ohm,z_im_ohm,z_abs_ohm,theta_deg,rs_ohm,xs_ohm,ls_henry,cs_farad,d,q,flag \
  20,8,1,8.06,7.1,8,1,0.008,,8,0.125,ok 1000,8,50,50.6,80.9,8,50,0.008,,0.16,6.25,ok >"$tmp/sweep.csv"
plot=$(loaded plot "$cli" sweep-plot "$tmp/sweep.csv" -o "$tmp/sweep.png")
[ -s "$tmp/sweep.png" ] || fail "sweep-plot drew nothing"
grep -q 'file=.*/zintra-plot.so' <<<"$plot" || fail "sweep-plot did not load the plot module"
grep -q 'file=.*libQt6Charts' <<<"$plot" || fail "sweep-plot did not load Qt Charts"
echo "zintra-cli without Qt: ok"
