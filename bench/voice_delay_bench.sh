#!/usr/bin/env bash
# voice_delay_bench RUNS times (default 3), and each figure as the median of the runs with
# their lowest and highest, so that one slow moment of the machine does not make the figure.
# The playback half plays to a null sink of a PulseAudio daemon of the benchmark's own, whose
# clock keeps time however busy the machine is; INTERCOM_BENCH_AUDIO=disk plays to SDL's disk
# driver instead, whose clock runs slow. The capture half always reads its clicks from the
# disk driver's microphone file: it is timed from when SDL hands each period over, so the
# device's clock does not enter it. On PulseAudio each run also counts the underruns of the
# player's stream that the daemon reports (its output running dry).
# Run by hand after a build: bench/voice_delay_bench.sh [RUNS]
# (INTERCOM_BUILD names the build; INTERCOM_BENCH_KEEP=1 keeps each run's output.)
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=${INTERCOM_BUILD:-$root/build}
runs=${1:-3}
audio=${INTERCOM_BENCH_AUDIO:-pulse}
case $audio in disk | pulse) ;; *)
    echo "INTERCOM_BENCH_AUDIO is disk or pulse" >&2
    exit 2
    ;;
esac
bench=$build/bench/voice_delay_bench

# shellcheck source=../tests/support/desktop-session.sh
source "$root/tests/support/desktop-session.sh"
# shellcheck source=../tests/support/pulse-session.sh
source "$root/tests/support/pulse-session.sh"

work=$(mktemp -d)
cleanup() {
    # shellcheck disable=SC2086 # the pulse pids are a list
    end_all $pulse_pids "$pulse_daemon"
    if [ -n "${INTERCOM_BENCH_KEEP:-}" ]; then
        echo "files kept in $work" >&2
    else
        rm -rf "$work"
    fi
}
trap cleanup EXIT

driver=disk
if [ "$audio" = pulse ]; then
    driver=pulseaudio
    # At debug level the daemon notes each end of an underrun of a stream it plays.
    pulse_log_level=debug start_pulse "$work/pulse" "$(null_sink speaker)" \
        "set-default-sink speaker"
fi

underruns() {
    grep -c 'Requesting rewind due to end of underrun' "$work/pulse/daemon.log" || true
}

for run in $(seq 1 "$runs"); do
    echo "run $run of $runs..." >&2
    # SDL's drivers say which they are on standard error, the benchmark library its context.
    SDL_AUDIODRIVER=disk "$bench" --benchmark_filter=MicrophoneToSend >"$work/run-$run" \
        2>>"$work/stderr"
    before=$([ "$audio" = pulse ] && underruns || echo 0)
    SDL_AUDIODRIVER=$driver "$bench" --benchmark_filter=ReceiveToSpeaker >>"$work/run-$run" \
        2>>"$work/stderr"
    if [ "$audio" = pulse ]; then
        echo "figure sound_server_underruns $(($(underruns) - before))" >>"$work/run-$run"
    fi
    grep -v '^figure ' "$work/run-$run"
done

# Each figure's runs side by side: median, lowest, highest, and every run's value.
echo
echo "Medians of $runs runs, playback on $driver:"
printf '%-32s %9s %9s %9s   %s\n' figure median lowest highest runs
cat "$work"/run-* | awk '$1 == "figure" { print $2, $3 }' | sort -k1,1 -s |
    awk '
        function flush(   n, i, j, t, list) {
            if (name == "") return
            n = count
            for (i = 1; i <= n; i++) for (j = i + 1; j <= n; j++)
                if (v[j] < v[i]) { t = v[i]; v[i] = v[j]; v[j] = t }
            list = ""
            for (i = 1; i <= n; i++) list = list " " raw[i]
            printf "%-32s %9.2f %9.2f %9.2f  %s\n", name,
                (n % 2) ? v[(n + 1) / 2] : (v[n / 2] + v[n / 2 + 1]) / 2, v[1], v[n], list
        }
        $1 != name { flush(); name = $1; count = 0 }
        { count++; v[count] = $2; raw[count] = $2 }
        END { flush() }'
