#!/usr/bin/env bash
# Runs the demo host against the stand-in service:  examples/demo/run-demo.sh BUILD_DIR
# Starts the service on a free loopback port, mints a user's token there (as the app maker's
# backend would), runs the host twice on the offscreen platform with one fresh home (a device
# that has never run the library, then the same device started again), stops the service
# afterwards, also on failure, and exits with the first failing run's status. Run it inside a
# Secret Service session (./run demo does) for the stored token to survive the first run.
#
#   examples/demo/run-demo.sh BUILD_DIR --window             a host application's window in which
#       the library presents its screens, against the same service (needs a display)
#   examples/demo/run-demo.sh BUILD_DIR --window --png DIR   the window's scripted tour on the
#       offscreen platform: a numbered picture of the window after each step, written into DIR
set -uo pipefail
unset WINDOW_ARGS

BUILD_DIR=${1:?usage: run-demo.sh BUILD_DIR [--window [--png DIR]]}
shift
ROOT=$(cd "$(dirname "$0")/../.." && pwd)
DEMO="$BUILD_DIR/examples/demo/orv_demo"
if [ ! -x "$DEMO" ]; then
    echo "run-demo: $DEMO is not built" >&2
    exit 1
fi
case "${1:-}" in
    --window)
        WINDOW_ARGS=("$@")
        if [ "${2:-}" = --png ]; then
            [ -n "${3:-}" ] || { echo "usage: run-demo.sh BUILD_DIR --window --png DIR" >&2; exit 2; }
            export QT_QPA_PLATFORM=offscreen
        elif [ -n "${2:-}" ]; then
            echo "run-demo: unknown option $2 after --window (use --png DIR)" >&2
            exit 2
        elif [ -z "${DISPLAY:-}" ] && [ -z "${WAYLAND_DISPLAY:-}" ]; then
            echo "run-demo: no display to open a window on; try --window --png DIR" >&2
            exit 1
        fi
        ;;
    "")
        ;;
    *)
        echo "run-demo: unknown option $1 (use --window [--png DIR])" >&2
        exit 2
        ;;
esac

# The browser engine behind the library's web views refuses to start as root with its sandbox.
if [ "$(id -u)" -eq 0 ]; then
    export QTWEBENGINE_DISABLE_SANDBOX=1
fi

if ! command -v node >/dev/null; then
    echo "run-demo: node is not installed" >&2
    exit 1
fi

WORK=$(mktemp -d)
SERVICE_PID=
cleanup() {
    if [ -n "$SERVICE_PID" ] && kill -0 "$SERVICE_PID" 2>/dev/null; then
        kill "$SERVICE_PID" 2>/dev/null
        wait "$SERVICE_PID" 2>/dev/null
    fi
    rm -rf "$WORK"
}
trap cleanup EXIT
trap 'exit 130' INT TERM

node "$ROOT/testing/service/server.js" --port 0 >"$WORK/service.out" 2>"$WORK/service.err" &
SERVICE_PID=$!

PORT=
for _ in $(seq 150); do
    PORT=$(sed -n 's/.*listening on 127\.0\.0\.1:\([0-9][0-9]*\).*/\1/p' "$WORK/service.out")
    [ -n "$PORT" ] && break
    if ! kill -0 "$SERVICE_PID" 2>/dev/null; then
        break
    fi
    sleep 0.1
done
if [ -z "$PORT" ]; then
    echo "run-demo: the stand-in service did not start" >&2
    cat "$WORK/service.err" >&2
    exit 1
fi
echo "run-demo: stand-in service on http://127.0.0.1:$PORT"

# An integration of this run's own: the library keeps the user's token per app, so runs that
# share a Secret Service (the test suite's) never read each other's. Its users hold several
# conversations and may start more, and it takes cards through the stand-in's payment service
# with a test key.
INTEGRATION_ID=$(od -An -N12 -tx1 /dev/urandom | tr -d ' \n')
APP_ID=$(node -e '
    fetch(process.argv[1], { method: "PUT", body: JSON.stringify({
        stripePublicKey: "pk_test_demo", multiConvoEnabled: true, canUserCreateMoreConversations: true }) })
        .then((r) => r.json()).then((j) => process.stdout.write(j.appId || ""))
        .catch(() => process.exit(1));' "http://127.0.0.1:$PORT/_control/integrations/$INTEGRATION_ID")
if [ -z "$APP_ID" ]; then
    echo "run-demo: the stand-in service made no integration" >&2
    exit 1
fi

# The app maker's backend signs the user's token; here the stand-in does.
ORV_DEMO_JWT=$(node -e '
    fetch(process.argv[1], { method: "POST", body: JSON.stringify({ externalId: "demo-user", expiresIn: 3600 }) })
        .then((r) => r.json()).then((j) => process.stdout.write(j.jwt || ""))
        .catch(() => process.exit(1));' "http://127.0.0.1:$PORT/_control/apps/$APP_ID/jwt")
if [ -z "$ORV_DEMO_JWT" ]; then
    echo "run-demo: the stand-in service minted no token" >&2
    exit 1
fi
export ORV_DEMO_JWT

mkdir -p "$WORK/home/config" "$WORK/home/data" "$WORK/home/cache"

if [ -n "${WINDOW_ARGS+set}" ]; then
    HOME="$WORK/home" XDG_CONFIG_HOME="$WORK/home/config" XDG_DATA_HOME="$WORK/home/data" \
    XDG_CACHE_HOME="$WORK/home/cache" \
        "$DEMO" --service "http://127.0.0.1:$PORT" --integration "$INTEGRATION_ID" --user demo-user \
        "${WINDOW_ARGS[@]}"
    exit $?
fi
export ASAN_OPTIONS="detect_leaks=1:abort_on_error=0:detect_stack_use_after_return=0"
export LSAN_OPTIONS="suppressions=$ROOT/tests/sanitizer/lsan.supp:print_suppressions=0"
export UBSAN_OPTIONS="print_stacktrace=1:halt_on_error=1:suppressions=$ROOT/tests/sanitizer/ubsan.supp"

run_host() {
    HOME="$WORK/home" XDG_CONFIG_HOME="$WORK/home/config" XDG_DATA_HOME="$WORK/home/data" \
    XDG_CACHE_HOME="$WORK/home/cache" QT_QPA_PLATFORM=offscreen \
        "$DEMO" --service "http://127.0.0.1:$PORT" --integration "$INTEGRATION_ID" --user demo-user "$@"
}

STATUS=0
run_host || STATUS=$?
if [ "$STATUS" -eq 0 ]; then
    echo "run-demo: starting the demo host again on the same device"
    run_host --second-run || STATUS=$?
fi
if [ "$STATUS" -ne 0 ]; then
    echo "run-demo: the demo host ended with status $STATUS" >&2
    [ -s "$WORK/service.err" ] && cat "$WORK/service.err" >&2
fi
exit "$STATUS"
