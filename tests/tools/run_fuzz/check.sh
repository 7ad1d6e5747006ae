#!/usr/bin/env bash
# tools/run-fuzz on stand-in targets: each records the flags it was given, counts how many of them
# run at once, and prints the lines libFuzzer ends with; the one named "bad" fails like a finding,
# the one named "slow" takes longer than the others.
#   check.sh <run-fuzz> <case>
set -u
run_fuzz=$1
case=$2
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
mkdir -p "$work/fuzz"
fail() { echo "FAIL: $*"; echo "--- output:"; cat "$work/out"; exit 1; }

make_targets() {
    : >"$work/fuzz/targets.txt"
    local name
    for name in "$@"; do
        echo "$name 5 100 $work/none $work/none -max_len=10" >>"$work/fuzz/targets.txt"
        cat >"$work/fuzz/fuzz_$name" <<SCRIPT
#!/usr/bin/env bash
echo "\$*" >"$work/flags.$name"
# Counts the targets running now and keeps the most seen.
(
    flock 9
    now=\$((\$(cat "$work/running" 2>/dev/null || echo 0) + 1))
    echo \$now >"$work/running"
    most=\$(cat "$work/most" 2>/dev/null || echo 0)
    [ \$now -gt \$most ] && echo \$now >"$work/most"
) 9>"$work/lock"
sleep \$([ "$name" = slow ] && echo 1 || echo 0.1)
( flock 9; echo \$((\$(cat "$work/running") - 1)) >"$work/running" ) 9>"$work/lock"
echo "#100	DONE   cov: 7 ft: 9 corp: 1/1b"
echo "stat::number_of_executed_units: 100"
[ "$name" != bad ]
SCRIPT
        chmod +x "$work/fuzz/fuzz_$name"
    done
}

case $case in
RunsAtMostParallelTargetsAndKeepsTheListOrder)
    # The first target ends last: the table still starts with it.
    make_targets slow d c b a
    FUZZ_PARALLEL=2 bash "$run_fuzz" "$work" 60 >"$work/out" 2>&1 || fail "exit status $?"
    order=$(awk 'NR > 1 { printf "%s ", $1 }' "$work/out")
    [ "$order" = "slow d c b a " ] || fail "rows in the order: $order"
    [ "$(cat "$work/most")" -eq 2 ] || fail "$(cat "$work/most") targets ran at once, not 2"
    grep -q -- '-max_total_time=60 ' "$work/flags.a" || fail "target a ran with: $(cat "$work/flags.a")"
    ;;
AFindingFailsThePassAndMarksItsRowAlone)
    make_targets good bad other
    FUZZ_PARALLEL=3 bash "$run_fuzz" "$work" 60 >"$work/out" 2>&1 && fail "the pass succeeded"
    grep -q '^bad .* 1 (see ' "$work/out" || fail "no finding on bad's row"
    [ "$(grep -c ' 0$' "$work/out")" -eq 2 ] || fail "the other two rows do not say 0"
    ;;
TheTotalIsSharedAmongTheTargetsWithinTheirSeconds)
    make_targets a b c d
    # 100 s for 4 targets, 2 at a time: 50 s each.
    FUZZ_TOTAL=100 FUZZ_PARALLEL=2 bash "$run_fuzz" "$work" 60 >"$work/out" 2>&1 || fail "exit status $?"
    for t in a b c d; do
        grep -q -- '-max_total_time=50 ' "$work/flags.$t" || fail "target $t ran with: $(cat "$work/flags.$t")"
    done
    # Three targets, 2 at a time, run in two rounds: 100 s makes 50 s a round.
    make_targets a b c
    FUZZ_TOTAL=100 FUZZ_PARALLEL=2 bash "$run_fuzz" "$work" 60 >"$work/out" 2>&1 || fail "exit status $?"
    grep -q -- '-max_total_time=50 ' "$work/flags.c" || fail "target c ran with: $(cat "$work/flags.c")"
    # More at a time than there are targets: one round, the whole total.
    FUZZ_TOTAL=30 FUZZ_PARALLEL=8 bash "$run_fuzz" "$work" 60 >"$work/out" 2>&1 || fail "exit status $?"
    grep -q -- '-max_total_time=30 ' "$work/flags.a" || fail "target a ran with: $(cat "$work/flags.a")"
    # A share larger than the seconds leaves the seconds.
    FUZZ_TOTAL=1000 FUZZ_PARALLEL=2 bash "$run_fuzz" "$work" 60 >"$work/out" 2>&1 || fail "exit status $?"
    grep -q -- '-max_total_time=60 ' "$work/flags.a" || fail "target a ran with: $(cat "$work/flags.a")"
    ;;
*)
    echo "check.sh: no case $case"
    exit 2
    ;;
esac
echo "pass"
