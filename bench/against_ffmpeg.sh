#!/usr/bin/env bash
# The tools' CPU roads against ffmpeg's v360 filter on the jordan-pond pictures of the shared test
# data, whole processes, medians of interleaved rounds (bench/interleave.py), each pair in one run
# so that its ratio is of the same minutes: a 1920 x 1080 view of the cube (PNG and JPEG), the
# stereographic view at 200 degrees, from-equirect of the photograph and to-equirect of the cube
# at 4096 x 2048; pinned to two CPUs (taskset -c 0,1), then on every CPU.
#
#   bench/against_ffmpeg.sh TOOL [BEFORE] [RUNS]
#
# TOOL is a vrlpano-tool; BEFORE, when given, another build of it timed in the same rounds. RUNS:
# rounds (default 9). Work files go to a scratch folder. ffmpeg (Debian's 5.1) is a benchmark
# tool only, never a dependency of the project: `apt-get install ffmpeg` (and `hyperfine` for
# timing by hand) before running this.
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
tool="$(realpath "$1")"
before="${2:+$(realpath "$2")}"
runs="${3:-9}"
# The shared test data beside the repository, or where VRLPANO_TESTDATA says.
testdata="${VRLPANO_TESTDATA:-$root/../shared/testdata}/jordan-pond"
[ -d "$testdata" ] || { echo "against_ffmpeg.sh: no $testdata"; exit 1; }
for program in ffmpeg convert python3 taskset; do
    command -v "$program" >/dev/null || { echo "against_ffmpeg.sh: $program is missing"; exit 1; }
done
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
cd "$work"

# The cube as a container, and its six pictures as ffmpeg's c6x1 strip (right, left, up, down,
# front, back), coded as the pictures are (progressive, 4:4:4, quality 70).
cube="$testdata/cube/examplepanocube"
"$tool" from-cube "$cube"{0,1,2,3,4,5}.jpg --layout frblud -o jp.vrlpano
convert "$cube"1.jpg "$cube"3.jpg "$cube"4.jpg "$cube"5.jpg "$cube"0.jpg "$cube"2.jpg +append \
    -quality 70 -sampling-factor 1x1 -interlace JPEG jp-c6x1.jpg
photo="$testdata/equirect/examplepano.jpg"

# The same view as ffmpeg's (bench/run.sh): vertical field 60, horizontal 2 atan(tan 30 * 16/9);
# the stereographic one at v_fov 200 is h_fov 4 atan(16/9 tan 50).
hfov=91.49284451967722
sghfov=258.9319683065509
ff="ffmpeg -v error -y"

pair() { # NAME TOOL-ARGUMENTS FFMPEG-ARGUMENTS, under the prefix $pin
    local name="$1" args="$2" ffargs="$3"
    local commands=()
    if [ -n "$before" ]; then
        commands+=("$name-before=$pin $before $args")
    fi
    commands+=("$name=$pin $tool $args" "ffmpeg=$pin $ff $ffargs")
    echo "== $name (${pin:-every CPU})"
    python3 "$root/bench/interleave.py" "$runs" "${commands[@]}"
}

for pin in "taskset -c 0,1" ""; do
    view="-vf v360=input=c6x1:output=flat:h_fov=$hfov:v_fov=60:w=1920:h=1080:interp=linear -frames:v 1"
    pair render-png "render jp.vrlpano view.png --size 1920x1080" "-i jp-c6x1.jpg $view ff.png"
    pair render-jpg "render jp.vrlpano view.jpg --size 1920x1080" "-i jp-c6x1.jpg $view ff.jpg"
    pair stereographic \
        "render jp.vrlpano sg.png --projection stereographic --fov 200 --size 1920x1080" \
        "-i jp-c6x1.jpg -vf v360=input=c6x1:output=sg:h_fov=$sghfov:v_fov=200:w=1920:h=1080:interp=linear -frames:v 1 ff-sg.png"
    pair from-equirect "from-equirect $photo -o converted.vrlpano" \
        "-i $photo -vf v360=input=e:output=c6x1:w=7776:h=1296:interp=linear -frames:v 1 ff-c6x1.jpg"
    pair to-equirect "to-equirect jp.vrlpano -o equirect.png --width 4096" \
        "-i jp-c6x1.jpg -vf v360=input=c6x1:output=e:w=4096:h=2048:interp=linear -frames:v 1 ff-e.png"
done
