#!/bin/sh
# What `cmake --install` puts in place for the desktop, checked in a scratch prefix:
#   InstallTest.sh BUILD_DIR [SAMPLE_CONTAINER]
# The programs, the desktop entry (valid, opening .vrlpano files), the MIME type (the glob a MIME
# database built from it holds), the icon, and the thumbnailer, whose command line is run as a
# file manager runs it; the installed tool bundles the installed viewer.
set -eu
build=$1
sample=${2:-}
prefix=$(mktemp -d)
trap 'rm -rf "$prefix"' EXIT
fail() { echo "install test: $*" >&2; exit 1; }

cmake --install "$build" --prefix "$prefix" >/dev/null

for f in bin/vrlpano bin/vrlpano-tool; do
    [ -x "$prefix/$f" ] || fail "no program $f"
done
share=$prefix/share
for f in applications/vrlpano.desktop mime/packages/vrlpano.xml \
         icons/hicolor/scalable/apps/vrlpano.svg \
         icons/hicolor/scalable/mimetypes/application-x-vrlpano.svg \
         thumbnailers/vrlpano.thumbnailer; do
    [ -f "$share/$f" ] || fail "no $f"
done

desktop=$share/applications/vrlpano.desktop
if command -v desktop-file-validate >/dev/null; then
    desktop-file-validate "$desktop" || fail "desktop entry does not validate"
fi
grep -qx 'Exec=vrlpano %f' "$desktop" || fail "desktop entry does not open a file with vrlpano"
grep -qx 'MimeType=application/x-vrlpano;image/jpeg;image/png;image/tiff;image/webp;' "$desktop" ||
    fail "desktop entry takes no .vrlpano or no 360-degree photo"
grep -q '^Name\[ru\]=' "$desktop" || fail "desktop entry has no Russian name"

if command -v update-mime-database >/dev/null; then
    update-mime-database "$share/mime" || fail "MIME type does not build"
    grep -qx 'application/x-vrlpano:\*\.vrlpano' "$share/mime/globs" ||
        fail "MIME database does not know *.vrlpano"
fi

thumbnailer=$share/thumbnailers/vrlpano.thumbnailer
exec_line=$(sed -n 's/^Exec=//p' "$thumbnailer")
[ "$exec_line" = 'vrlpano-tool thumbnail %i %o %s' ] || fail "thumbnailer runs '$exec_line'"
if [ -n "$sample" ] && [ -f "$sample" ]; then
    command=$(printf '%s' "$exec_line" | sed "s|%i|$sample|; s|%o|$prefix/thumb.png|; s|%s|128|")
    PATH=$prefix/bin:$PATH sh -c "$command" || fail "thumbnailer failed"
    size=$(python3 -c 'import struct,sys; d=open(sys.argv[1],"rb").read(24); print(*struct.unpack(">II", d[16:24]))' "$prefix/thumb.png")
    [ "$size" = "128 64" ] || fail "thumbnail is $size, not 128 64"
fi
# The installed tool finds the installed viewer beside it to bundle, whatever PATH says.
if [ -n "$sample" ] && [ -f "$sample" ]; then
    env PATH=/usr/bin:/bin "$prefix/bin/vrlpano-tool" bundle "$sample" -o "$prefix/bundled" ||
        fail "bundle did not find the viewer beside the tool"
    # viewer, container, then type, name and the 24-byte footer
    want=$(($(stat -c %s "$prefix/bin/vrlpano") + $(stat -c %s "$sample") + 8 + 4 + 24))
    [ "$(stat -c %s "$prefix/bundled")" = "$want" ] || fail "bundle is not viewer + container"
fi
echo "install test: all in place"
