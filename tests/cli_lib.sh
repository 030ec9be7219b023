# Shared by the command-line contract tests (sourced): a scratch folder removed
# on exit, a failure count, and a check of a command's exit code and first
# line of standard error. Every command is bounded in time, so that a hang
# fails instead of stalling the run.
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
fails=0

fail() {
  echo "FAIL $*"
  fails=$((fails + 1))
}

# expect_exit NAME WANTED_EXIT SECONDS -- COMMAND...: runs COMMAND for at most
# SECONDS, its output kept in $work/stdout and $work/stderr; answers false and
# counts a failure, with the last output line and the first error lines, when
# the exit code is not the one wanted.
expect_exit() {
  local name=$1 code=$2 seconds=$3
  shift 4
  timeout "$seconds" "$@" >"$work/stdout" 2>"$work/stderr" </dev/null
  local rc=$?
  if [ "$rc" != "$code" ]; then
    fail "$name: exit $rc (want $code): $(tail -n 1 "$work/stdout") $(head -n 3 "$work/stderr")"
    return 1
  fi
  echo "ok   $name"
}

# expect_err NAME WANTED_EXIT WANTED_FIRST_STDERR_LINE -- COMMAND...
expect_err() {
  local name=$1 code=$2 want=$3
  shift 4
  timeout 60 "$@" >"$work/stdout" 2>"$work/stderr" </dev/null
  local rc=$?
  local got
  got=$(head -n 1 "$work/stderr")
  if [ "$rc" != "$code" ] || [ "$got" != "$want" ]; then
    fail "$name: exit $rc (want $code), first error line '$got' (want '$want')"
  else
    echo "ok   $name"
  fi
}
