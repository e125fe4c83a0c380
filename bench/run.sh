#!/usr/bin/env bash
# Reproduces every figure of bench/RESULTS.md: builds (Release) into $VRLPANO_BUILD_DIR (default
# build-bench), makes the reference job from the jordan-pond photograph of the shared test data
# (../shared beside the repository), runs the benchmarks and the whole-process comparisons.
# Bench-only packages (ffmpeg) are installed here when missing, never by scripts/deps.sh.
#
#   bench/run.sh [RUNS]     RUNS: rounds of the interleaved whole-process timings (default 9)
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
build="${VRLPANO_BUILD_DIR:-$root/build-bench}"
bin="$build/bin"
runs="${1:-9}"
equirect="$root/../shared/testdata/jordan-pond/equirect/examplepano.jpg"

if ! command -v ffmpeg >/dev/null; then
    apt-get update -qq && DEBIAN_FRONTEND=noninteractive apt-get install -y -qq --no-install-recommends ffmpeg >/dev/null
fi
for tool in Xvfb python3 compare; do
    command -v "$tool" >/dev/null || { echo "run.sh: $tool is missing (scripts/deps.sh installs it)"; exit 1; }
done
if [ ! -f "$equirect" ]; then
    echo "run.sh: $equirect is not here; the reference job is made from it"
    exit 1
fi

VRLPANO_BUILD_DIR="$build" "$root/scripts/build.sh"
data="$build/refdata"
"$bin/make_reference" "$equirect" "$data"
export VRLPANO_BENCH_PANORAMA="$data/reference.vrlpano"
cd "$data"

echo "== machine"
nproc; uptime
echo "== decode of the six reference faces (one core / parallel / whole file load)"
"$bin/data_bench" --benchmark_filter=reference --benchmark_repetitions=5 \
    --benchmark_report_aggregates_only=true | grep -E "median|Benchmark"
echo "== frame and resize (reference container, llvmpipe, offscreen)"
"$bin/render_bench" --benchmark_repetitions=7 --benchmark_report_aggregates_only=true |
    grep -E "median|Benchmark"

echo "== render one 1920x1080 view to PNG vs ffmpeg v360 (interleaved, $runs rounds)"
# Same six faces (ffmpeg's c6x1 order), same view (heading 0 = ffmpeg's front, vertical field of
# view 60 degrees, horizontal 2 atan(tan 30 * 16/9) = 91.4928 degrees), same size, bilinear.
hfov=91.49284451967722
tool="$bin/vrlpano-tool"
commands=("render=$bin/vrlpano-render reference.vrlpano view-render.png --size 1920x1080")
if [ -x "$tool" ]; then
    commands+=("tool=$tool render reference.vrlpano view-tool.png --size 1920x1080")
fi
commands+=("ffmpeg=ffmpeg -v error -y -i reference-c6x1.jpg -vf v360=input=c6x1:output=flat:h_fov=$hfov:v_fov=60:w=1920:h=1080:interp=linear -frames:v 1 view-ffmpeg.png")
python3 "$root/bench/interleave.py" "$runs" "${commands[@]}"
echo -n "same view, PSNR of vrlpano-render's against ffmpeg's (dB): "
compare -metric PSNR view-render.png view-ffmpeg.png null: 2>&1 || true
echo
if [ -x "$tool" ]; then
    echo -n "same view, PSNR of the tool's (CPU) against ffmpeg's (dB): "
    compare -metric PSNR view-tool.png view-ffmpeg.png null: 2>&1 || true
    echo
    echo -n "same view, PSNR of the tool's (CPU) against vrlpano-render's (dB): "
    compare -metric PSNR view-tool.png view-render.png null: 2>&1 || true
    echo
fi

echo "== the stereographic view at 200 degrees, 1920x1080, vs ffmpeg v360 (c6x1 to sg, interleaved, $runs rounds)"
# ffmpeg scales its stereographic x and y by tan(h_fov/4) and tan(v_fov/4): the same view is
# v_fov 200 and h_fov 4 atan(16/9 tan 50).
sghfov=$(python3 -c "import math; print(4 * math.degrees(math.atan(16 / 9 * math.tan(math.radians(50)))))")
python3 "$root/bench/interleave.py" "$runs" \
    "tool=$tool render reference.vrlpano sg-tool.png --projection stereographic --fov 200 --size 1920x1080" \
    "render=$bin/vrlpano-render reference.vrlpano sg-render.png --projection stereographic --fov 200 --size 1920x1080" \
    "ffmpeg=ffmpeg -v error -y -i reference-c6x1.jpg -vf v360=input=c6x1:output=sg:h_fov=$sghfov:v_fov=200:w=1920:h=1080:interp=linear -frames:v 1 sg-ffmpeg.png"
echo -n "same view, PSNR of the tool's (CPU) against ffmpeg's (dB): "
compare -metric PSNR sg-tool.png sg-ffmpeg.png null: 2>&1 || true
echo

echo "== open and memory of the viewer under Xvfb (reference vs 6 x 64^2 container)"
display=":$((90 + RANDOM % 100))"
Xvfb "$display" -screen 0 1920x1080x24 -nolisten tcp >/dev/null 2>&1 &
xvfb=$!
trap 'kill $xvfb 2>/dev/null || true' EXIT
for _ in $(seq 50); do
    [ -e "/tmp/.X11-unix/X${display#:}" ] && break
    sleep 0.1
done
python3 "$root/bench/viewer_open.py" "$bin/vrlpano" "$data/reference.vrlpano" "$data/small.vrlpano" \
    --runs "$runs" --display "$display"
echo "== a step through a folder of three references: read ahead, not read ahead, cold open"
python3 "$root/bench/viewer_browse.py" "$bin/vrlpano" "$data/reference.vrlpano" --runs "$runs" \
    --display "$display"
echo "== frames of the viewer while dragging, full screen (reference, then 6 x 64^2)"
python3 "$root/bench/viewer_frames.py" "$bin/vrlpano" "$data/reference.vrlpano" --display "$display"
python3 "$root/bench/viewer_frames.py" "$bin/vrlpano" "$data/small.vrlpano" --display "$display"
echo "== the same drag through the lenses (reference): rectilinear, the little planet (stereographic 280), fisheye at 293.5 (180 and four steps out), alternating rounds"
for _ in 1 2 3; do
    python3 "$root/bench/viewer_frames.py" "$bin/vrlpano" "$data/reference.vrlpano" --display "$display"
    python3 "$root/bench/viewer_frames.py" "$bin/vrlpano" "$data/reference.vrlpano" --display "$display" --keys "l"
    python3 "$root/bench/viewer_frames.py" "$bin/vrlpano" "$data/reference.vrlpano" --display "$display" \
        --keys "p p minus minus minus minus"
done
echo "== the full-screen frame on X (Xvfb) and natively on Wayland (headless sway), alternating rounds"
python3 "$root/bench/viewer_platforms.py" "$bin/vrlpano" "$data/reference.vrlpano" --rounds "$runs"
echo "texture of the reference: 6 * 1920^2 * 4 * 4/3 bytes = $((6 * 1920 * 1920 * 4 * 4 / 3 / 1024 / 1024)) MiB"

echo "== 360-degree photos: one-core decode and the viewer's load of the 8192 x 4096 photo"
VRLPANO_BENCH_PHOTO="$data/photo-8192.jpg" "$bin/data_bench" --benchmark_filter=Photo \
    --benchmark_repetitions=5 --benchmark_report_aggregates_only=true | grep -E "median|Benchmark"
echo "== open and memory of the viewer under Xvfb (8192 x 4096 photo vs 512 x 256)"
python3 "$root/bench/viewer_open.py" "$bin/vrlpano" "$data/photo-8192.jpg" "$data/photo-512.jpg" \
    --runs "$runs" --display "$display"
echo "texture of the 8192 photo: 6 faces of 2608^2, 4 bytes, mip chain = $((6 * 4 * (2608 * 2608 + 1304 * 1304 + 652 * 652 + 326 * 326 + 163 * 163) / 1024 / 1024)) MiB; decoded picture 8192 * 4096 * 3 bytes = 96 MiB"
echo "== huge: the 16384 x 8192 photo (3 runs)"
python3 "$root/bench/viewer_open.py" "$bin/vrlpano" "$data/photo-16384.jpg" --runs 3 \
    --display "$display"

echo "== hostile files: every road that reads a picture, against the 16384 x 8192 photo ($runs runs)"
"$bin/make_hostile" "$data/hostile"
python3 "$root/bench/hostile_roads.py" "$bin" "$data/hostile" "$data/photo-16384.jpg" --runs "$runs"

echo "== convert: vrlpano-tool from-equirect of the photograph vs ffmpeg v360 e to c6x1 (same face edge 1296, bilinear), interleaved, $runs rounds"
python3 "$root/bench/interleave.py" "$runs" \
    "tool=$bin/vrlpano-tool from-equirect $equirect -o converted.vrlpano" \
    "ffmpeg=ffmpeg -v error -y -i $equirect -vf v360=input=e:output=c6x1:w=7776:h=1296:interp=linear -frames:v 1 converted-c6x1.jpg"

echo "== to-equirect: the reference container unrolled at its own detail (pi x 1920 = 6032 x 3016) and at 1024 x 512 vs ffmpeg v360 c6x1 to e (linear), interleaved, $runs rounds"
python3 "$root/bench/interleave.py" "$runs" \
    "tool-jpg=$bin/vrlpano-tool to-equirect reference.vrlpano -o eq-tool.jpg" \
    "tool-png=$bin/vrlpano-tool to-equirect reference.vrlpano -o eq-tool.png" \
    "ffmpeg-jpg=ffmpeg -v error -y -i reference-c6x1.jpg -vf v360=input=c6x1:output=e:w=6032:h=3016:interp=linear -frames:v 1 eq-ffmpeg.jpg" \
    "ffmpeg-png=ffmpeg -v error -y -i reference-c6x1.jpg -vf v360=input=c6x1:output=e:w=6032:h=3016:interp=linear -frames:v 1 eq-ffmpeg.png"
echo -n "same picture, PSNR of the tool's against ffmpeg's (dB): "
compare -metric PSNR eq-tool.png eq-ffmpeg.png null: 2>&1 || true
echo
python3 "$root/bench/interleave.py" "$runs" \
    "tool-1024=$bin/vrlpano-tool to-equirect reference.vrlpano -o eq-tool-1024.png --width 1024" \
    "ffmpeg-1024=ffmpeg -v error -y -i reference-c6x1.jpg -vf v360=input=c6x1:output=e:w=1024:h=512:interp=linear -frames:v 1 eq-ffmpeg-1024.png"

echo "== the tools' CPU roads against ffmpeg on the jordan-pond pictures, on 2 CPUs and on all"
"$root/bench/against_ffmpeg.sh" "$bin/vrlpano-tool" "" "$runs"
