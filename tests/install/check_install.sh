#!/usr/bin/env bash
# Installs the build tree into a scratch prefix and uses the program from there as a user would:
# every file in its place, the desktop entry and the metainfo valid, and tarvik-render working with
# no help from the build tree (it finds its logos under the prefix; TARVIK_ASSETS_DIR still wins).
#   check_install.sh BUILD_DIR SOURCE_DIR
set -euo pipefail
build=$1 source=$2
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
prefix=$work/prefix
cmake --install "$build" --prefix "$prefix" >/dev/null
unset TARVIK_ASSETS_DIR

fail() { echo "FAIL: $*" >&2; exit 1; }
expect_file() { [[ -f $prefix/$1 ]] || fail "$1 is not installed"; }

expect_file bin/tarvik-studio-free
expect_file bin/tarvik-render
expect_file share/applications/tarvik-studio-free.desktop
expect_file share/metainfo/studio.tarvik.StudioFree.metainfo.xml
expect_file share/man/man1/tarvik-render.1.gz
expect_file share/icons/hicolor/scalable/apps/tarvik-studio-free.svg
for side in 16 22 24 32 48 64 128 256 512; do
  icon=share/icons/hicolor/${side}x${side}/apps/tarvik-studio-free.png
  expect_file "$icon"
  # PNG width and height are the big-endian words at bytes 16 and 20.
  [[ $(od -An -tu1 -j16 -N8 "$prefix/$icon" | awk '{print $3*256+$4 "x" $7*256+$8}') == "${side}x${side}" ]] ||
    fail "$icon is not $side x $side"
done
(cd "$source/assets" && find logos -name '*.png') | while read -r logo; do
  cmp -s "$source/assets/$logo" "$prefix/share/tarvik-studio-free/assets/$logo" || fail "$logo differs or is missing"
done

desktop-file-validate "$prefix/share/applications/tarvik-studio-free.desktop" || fail "desktop entry"
appstreamcli validate --no-net "$prefix/share/metainfo/studio.tarvik.StudioFree.metainfo.xml" >/dev/null ||
  fail "metainfo"
for lang in es de fr it zh_CN; do
  grep -q "^Comment\[$lang\]=" "$prefix/share/applications/tarvik-studio-free.desktop" || fail "no comment in $lang"
done

render=$prefix/bin/tarvik-render
cmp -s <("$render" products) <("$build/bin/tarvik-render" products) || fail "products differ from the build tree's"
(cd "$work" && "$render" demo -o demo >/dev/null 2>&1) || fail "demo"
[[ -s $work/demo/tarvik-demo.mp4 ]] || fail "demo wrote no video"

# The energy product's watermark is a built-in logo: the installed program draws the build tree's
# frame, and an empty assets folder named by TARVIK_ASSETS_DIR takes the logo away.
frame_args=(frame --audio "$work/demo/tarvik-demo-song.wav" --cover "$work/demo/tarvik-demo-cover.png"
  --product power_field --time 3 --size 480x270)
"$render" "${frame_args[@]}" -o "$work/installed.png"
TARVIK_ASSETS_DIR=$source/assets "$build/bin/tarvik-render" "${frame_args[@]}" -o "$work/build.png"
mkdir "$work/no-assets"
TARVIK_ASSETS_DIR=$work/no-assets "$render" "${frame_args[@]}" -o "$work/no-logo.png"
cmp -s "$work/installed.png" "$work/build.png" || fail "the installed program draws another frame"
! cmp -s "$work/installed.png" "$work/no-logo.png" || fail "the installed program drew no logo"
echo "installed and used from $prefix"
