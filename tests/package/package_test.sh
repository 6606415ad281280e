#!/usr/bin/env bash
# The Debian package that scripts/package.sh makes of this build: its
# control fields, the files it carries, its copyright and changelog, and a
# lintian run with nothing to say.
# Usage: package_test.sh SOURCE_DIR BUILD_DIR VERSION
set -euo pipefail
source_dir=$1 build_dir=$2 version=$3

fail() {
  echo "FAIL: $*" >&2
  exit 1
}

deb=$("$source_dir/scripts/package.sh" "$build_dir")
[ "$(basename "$deb")" = "stageview_${version}_$(dpkg --print-architecture).deb" ] || fail "package named $deb"

field() { dpkg-deb --field "$deb" "$1"; }
[ "$(field Package)" = stageview ] || fail "Package: $(field Package)"
[ "$(field Version)" = "$version" ] || fail "Version: $(field Version)"
depends=$(field Depends)
# The font by name, the libraries as dpkg-shlibdeps finds them.
for dependency in 'fonts-ipafont-gothic' 'libc6 (>= ' 'libsdl2-2.0-0 (>= ' 'libpng16-16 (>= ' 'libfontconfig1 (>= '; do
  [[ $depends == *"$dependency"* ]] || fail "Depends lacks '$dependency': $depends"
done
[ "$(field Suggests)" = tiled ] || fail "Suggests: $(field Suggests)"
dpkg-deb --info "$deb" >/dev/null

contents=$(dpkg-deb --contents "$deb" | awk '{print $6}')
for file in usr/bin/stageview usr/bin/stagetool \
  usr/share/man/man1/stageview.1.gz usr/share/man/man1/stagetool.1.gz \
  usr/share/bash-completion/completions/stagetool usr/libexec/stageview/stagetool-view \
  usr/share/doc/stageview/copyright usr/share/doc/stageview/changelog.gz usr/share/doc/stageview/README.md \
  usr/share/stageview/media/mapdata.txt usr/share/stageview/media/smp2_block.png \
  usr/share/stageview/media/smp2_chara01.png usr/share/stageview/media/smp2_chara02.png \
  usr/share/stageview/media/smp2_chara03.png usr/share/stageview/media/smp2_knife.png \
  usr/share/stageview/media/smp2_bullet.png usr/share/stageview/tiled/stage.js \
  usr/share/stageview/tiled/stagetiles.tsx usr/share/stageview/tiled/stagetiles.png; do
  grep -qxF "./$file" <<<"$contents" || fail "the package lacks /$file"
done

packaged() { dpkg-deb --fsys-tarfile "$deb" | tar -xO "./$1"; }
# Each file whole first: `head` ending a pipe early would make tar's
# SIGPIPE a failure under pipefail.
copyright=$(packaged usr/share/doc/stageview/copyright)
[ "${copyright%%$'\n'*}" = 'Format: https://www.debian.org/doc/packaging-manuals/copyright-format/1.0/' ] ||
  fail "the copyright file is not in the machine-readable form"
changelog=$(packaged usr/share/doc/stageview/changelog.gz | gzip -dc)
[[ ${changelog%%$'\n'*} == "stageview ($version) "* ]] ||
  fail "the changelog's latest entry is not for $version"

# Root is warned against running lintian; that warning is all it may print.
report=$(lintian --fail-on error,warning "$deb" 2>&1 | grep -vxF 'running with root privileges is not recommended!' || true)
[ -z "$report" ] || fail "lintian: $report"
echo "ok: $deb"
