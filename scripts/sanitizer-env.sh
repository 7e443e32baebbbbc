# Sourced by scripts/test and scripts/fuzz: the first sanitizer report ends the
# program with a failure; leaks of start-up libraries are suppressed by
# tests/lsan.supp, which needs full allocation stacks to match (slower, so
# only where Qt starts: pass "full" for the test programs).
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
ASAN_OPTIONS="halt_on_error=1:abort_on_error=0:detect_leaks=1:strict_init_order=1"
[ "${1:-}" = full ] && ASAN_OPTIONS="$ASAN_OPTIONS:fast_unwind_on_malloc=0"
export ASAN_OPTIONS
export LSAN_OPTIONS="suppressions=$root/tests/lsan.supp:print_suppressions=0"
export UBSAN_OPTIONS="halt_on_error=1:print_stacktrace=1"
if [ -x /usr/lib/llvm-14/bin/llvm-symbolizer ]; then
  export ASAN_SYMBOLIZER_PATH=/usr/lib/llvm-14/bin/llvm-symbolizer
  export UBSAN_SYMBOLIZER_PATH=/usr/lib/llvm-14/bin/llvm-symbolizer
fi
unset root
