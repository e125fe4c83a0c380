#!/usr/bin/env bash
# Writes what the programs in BIN make of a fixed set of inputs into OUT: renders of containers
# and photos in every projection through vrlpano-render and vrlpano-tool render, thumbnails,
# info of good and refused files, to-equirect and from-equirect outputs, set-view's written bytes,
# every --help text and the lines of refused arguments, each with its exit code. Two such folders
# made by two builds are compared with `diff -r`: a change that is meant to keep behaviour keeps
# them identical.
#
#   bench/reference_outputs.sh build/bin /tmp/before
#   (change, build)
#   bench/reference_outputs.sh build/bin /tmp/after && diff -r /tmp/before /tmp/after
#
# The real photographs of ../shared/testdata are used when they are there.
set -euo pipefail
bin="$(cd "$1" && pwd)"
out="$2"
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
testdata="$root/../shared/testdata"
rm -rf "$out"
mkdir -p "$out/in" "$out/run"
cd "$out/run"
in=../in # relative, so that the lines naming an input are the same in every folder

# One command: its stdout, stderr and exit code under NAME.
run() {
    local name="$1"
    shift
    set +e
    "$@" >"$out/$name.out" 2>"$out/$name.err"
    echo $? >"$out/$name.rc"
    set -e
}

# Inputs: the carried sample, a photo of each format the tools take, refused files.
cp "$bin/../resources/sample.vrlpano" "$in/sample.vrlpano" 2>/dev/null ||
    cp "$(dirname "$bin")/resources/sample.vrlpano" "$in/sample.vrlpano"
"$bin/vrlpano-tool" to-equirect "$in/sample.vrlpano" -o "$in/photo.png" --width 1024 >/dev/null
"$bin/vrlpano-tool" to-equirect "$in/sample.vrlpano" -o "$in/photo.jpg" --width 1024 >/dev/null
convert "$in/photo.png" "$in/photo.tif"
convert "$in/photo.png" -define webp:lossless=true "$in/photo.webp"
convert "$in/photo.png" -resize 1024x400! "$in/flat.jpg"
convert "$in/photo.png" "$in/photo.bmp"
printf 'not a panorama\n' >"$in/text.txt"
head -c 3000 "$in/photo.jpg" >"$in/cut.jpg"
photos=(photo.png photo.jpg photo.tif photo.webp)
if [ -f "$testdata/jordan-pond/equirect/examplepano.jpg" ]; then
    cp "$testdata/jordan-pond/equirect/examplepano.jpg" "$in/jordan.jpg"
    photos+=(jordan.jpg)
    "$bin/vrlpano-tool" from-cube "$testdata"/jordan-pond/cube/examplepanocube{0,1,2,3,4,5}.jpg \
        --layout frblud -o "$in/jordan-cube.vrlpano" >/dev/null
fi
panoramas=(sample.vrlpano "${photos[@]}")
[ -f "$in/jordan-cube.vrlpano" ] && panoramas+=(jordan-cube.vrlpano)

views=(
    "rect|--heading 30 --tilt 10 --fov 70"
    "stereo|--projection stereographic --fov 200"
    "planet|--projection stereographic --tilt 90 --fov 280"
    "fisheye|--projection fisheye --fov 180 --heading -40"
    "pannini|--projection pannini --fov 120"
    "level|--pose-pitch 10 --pose-roll -5"
)
for p in "${panoramas[@]}"; do
    for v in "${views[@]}"; do
        name="${v%%|*}"
        read -r -a opts <<<"${v#*|}"
        run "render-$p-$name" "$bin/vrlpano-render" "$in/$p" "render-$p-$name.png" --size 320x240 "${opts[@]}"
        run "tool-$p-$name" "$bin/vrlpano-tool" render "$in/$p" "tool-$p-$name.png" --size 320x240 "${opts[@]}"
    done
    run "tool-$p-jpg" "$bin/vrlpano-tool" render "$in/$p" "tool-$p.jpg" --size 320x240 --quality 80
    run "thumb-$p" "$bin/vrlpano-tool" thumbnail "$in/$p" "thumb-$p.png" 128
    run "info-$p" "$bin/vrlpano-tool" info "$in/$p"
    run "toeq-$p" "$bin/vrlpano-tool" to-equirect "$in/$p" -o "toeq-$p.png" --width 512
    run "toeqj-$p" "$bin/vrlpano-tool" to-equirect "$in/$p" -o "toeq-$p.jpg"
done
for p in "${photos[@]}"; do
    run "fromeq-$p" "$bin/vrlpano-tool" from-equirect "$in/$p" -o "fromeq-$p.vrlpano" --face 256
    cp "$in/$p" "setview-$p"
    run "setview-$p" "$bin/vrlpano-tool" set-view "setview-$p" --heading 30 --tilt 10 --fov 70 \
        --pose-heading 15 --pose-pitch 3 --pose-roll -2
done
for f in flat.jpg photo.bmp text.txt cut.jpg missing.vrlpano; do
    run "info-$f" "$bin/vrlpano-tool" info "$in/$f"
    run "render-$f" "$bin/vrlpano-render" "$in/$f" "refused-$f.png"
    run "toeq-$f" "$bin/vrlpano-tool" to-equirect "$in/$f" -o "refused-$f.png"
    run "fromeq-$f" "$bin/vrlpano-tool" from-equirect "$in/$f" -o "refused-$f.vrlpano"
done
run "extract" "$bin/vrlpano-tool" extract "$in/sample.vrlpano" extracted
run "pack" "$bin/vrlpano-tool" pack extracted/* -o packed.vrlpano
run "batch" "$bin/vrlpano-tool" thumbnail "$in/sample.vrlpano" "$in/photo.png" -o thumbs 64

# Every help text and the lines of arguments refused.
run "help" "$bin/vrlpano-tool" --help
run "render-help" "$bin/vrlpano-render" --help
commands=$("$bin/vrlpano-tool" --help | sed -n 's/^  \([a-z-]*\) .*/\1/p' | sort -u)
for c in $commands; do
    run "help-$c" "$bin/vrlpano-tool" "$c" --help
    run "bad-$c" "$bin/vrlpano-tool" "$c" --no-such-option
done
run "bad-quality" "$bin/vrlpano-tool" render "$in/sample.vrlpano" q.jpg --quality 0
run "bad-size" "$bin/vrlpano-tool" render "$in/sample.vrlpano" q.png --size 0x10
run "bad-fov" "$bin/vrlpano-render" "$in/sample.vrlpano" q.png --fov 500
run "bad-projection" "$bin/vrlpano-render" "$in/sample.vrlpano" q.png --projection globe
run "bad-heading" "$bin/vrlpano-tool" set-view "$in/photo.jpg" --heading x

# The outputs themselves beside the texts.
find . -type f | sort | while read -r f; do
    mkdir -p "$out/files/$(dirname "$f")"
    mv "$f" "$out/files/$f"
done
rm -rf "$out/run"
echo "$out"
