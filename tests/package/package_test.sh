# package_test.sh BUILD_DIR LSAN_SUPPRESSIONS
# Builds the Debian package of this build folder, checks that its dependencies
# were derived and are all met here (apt's simulation, offline), unpacks it into
# a scratch root as the only copy of the programs, and runs them from there:
# the installed kinetra-cli exports the installed start-up rig, the installed
# editor opens it under the offscreen platform, the thumbnailer draws it. None
# of them may write into the installed tree; the editor's settings must land in
# the XDG configuration folder.
source "$(dirname "$0")/../cli_lib.sh"
build=$1
export LSAN_OPTIONS=suppressions=$2

cpack -G DEB --config "$build/CPackConfig.cmake" -B "$work/pkg" >"$work/cpack.log" 2>&1 ||
  { cat "$work/cpack.log"; echo "cpack failed"; exit 1; }
deb=$(ls "$work"/pkg/kinetra_*.deb)

depends=$(dpkg-deb -f "$deb" Depends)
for lib in libc6 libstdc++6 libqt6widgets6 libpng16-16 qt6-qpa-plugins; do
  [[ ", $depends," == *", $lib"[\ ,]* ]] || fail "Depends lacks $lib: $depends"
done
others=$(apt-get install -s --no-install-recommends "$deb" 2>&1 | grep '^Inst ' | grep -v '^Inst kinetra ')
[ -z "$others" ] || fail "dependencies not met here: $others"

root=$work/root
dpkg -x "$deb" "$root"
usr=$root/usr
for f in bin/kinetra bin/kinetra-cli bin/kinetra-thumbnailer share/kinetra/message.u.txt \
  share/kinetra/startup/startup.kinetra share/kinetra/startup/character/kit.json \
  share/applications/org.kinetra.Kinetra.desktop share/mime/packages/kinetra.xml \
  share/metainfo/org.kinetra.Kinetra.metainfo.xml share/thumbnailers/kinetra.thumbnailer \
  share/icons/hicolor/scalable/apps/kinetra.svg share/icons/hicolor/48x48/apps/kinetra.png \
  share/icons/hicolor/256x256/apps/kinetra.png share/man/man1/kinetra.1 share/man/man1/kinetra-cli.1 \
  share/doc/kinetra/index.html share/doc/kinetra/screenshots/test-mode.png; do
  [ -s "$usr/$f" ] || fail "not in the package: /usr/$f"
done
# The software-centre entry must find its desktop entry and icon in the tree.
appstreamcli validate-tree --no-net "$root" >"$work/appstream.log" 2>&1 ||
  { cat "$work/appstream.log"; fail "appstreamcli validate-tree"; }
for p in kinetra kinetra-cli kinetra-thumbnailer; do
  missing=$(ldd "$usr/bin/$p" 2>&1 | grep 'not found')
  [ -z "$missing" ] || fail "$p: $missing"
done

# The programs see only the unpacked tree, a fresh home and no build folder.
before=$(cd "$root" && find . -printf '%p %s %T@\n' | sort)
export HOME=$work/home XDG_CONFIG_HOME=$work/home/config XDG_DATA_HOME=$work/home/data
export XDG_RUNTIME_DIR=$work/runtime
mkdir -p "$HOME" "$XDG_RUNTIME_DIR" && chmod 700 "$XDG_RUNTIME_DIR"
cd "$HOME"
rig=$usr/share/kinetra/startup/startup.kinetra

animation=$(timeout 60 "$usr/bin/kinetra-cli" rig dump "$rig" |
  python3 -c 'import json, sys; print(json.load(sys.stdin)["animations"][0]["name"])')
if timeout 120 "$usr/bin/kinetra-cli" export "$rig" --out "$work/frames" --track 0 "$animation" \
  --start 0 --end 0.2 --quiet; then
  [ "$(ls "$work/frames" | wc -l)" -ge 5 ] || fail "export: too few frames in $work/frames"
else
  fail "installed kinetra-cli export failed"
fi

timing=$(QT_QPA_PLATFORM=offscreen timeout 120 "$usr/bin/kinetra" --startup-timing 2>"$work/editor.err")
[[ "$timing" == "startup: first frame of $rig painted "*" ms after the process started" ]] ||
  { cat "$work/editor.err"; fail "installed kinetra --startup-timing said '$timing'"; }
for f in local_layout.txt local_recentlist.txt local_exportformat.txt; do
  [ -f "$XDG_CONFIG_HOME/kinetra/$f" ] || fail "settings: no $f in the XDG configuration folder"
done

timeout 120 "$usr/bin/kinetra-thumbnailer" -s 128 "$rig" "$work/thumb.png" || fail "thumbnailer failed"
[ "$(head -c 8 "$work/thumb.png" | od -An -tx1 | tr -d ' ')" = 89504e470d0a1a0a ] || fail "thumbnail is no PNG"
# Scaled to fit: the longer side is the size asked for.
read -r tw th < <(od -An -tu1 -j16 -N8 "$work/thumb.png" | awk '{print $1*16777216+$2*65536+$3*256+$4, $5*16777216+$6*65536+$7*256+$8}')
[ "$tw" -le 128 ] && [ "$th" -le 128 ] && { [ "$tw" = 128 ] || [ "$th" = 128 ]; } || fail "thumbnail is $tw x $th, not fit to 128"
head -c 40 "$rig" >"$work/cut.kinetra"
timeout 60 "$usr/bin/kinetra-thumbnailer" -s 64 "$work/cut.kinetra" "$work/cut.png" 2>"$work/cut.err"
rc=$?
[ "$rc" = 1 ] && [[ "$(head -n 1 "$work/cut.err")" == "error: $work/cut.kinetra: The rig file could not be loaded : "* ]] ||
  fail "thumbnail of a cut rig: exit $rc, '$(head -n 1 "$work/cut.err")'"
[ ! -e "$work/cut.png" ] || fail "a failed thumbnail left a file"

after=$(cd "$root" && find . -printf '%p %s %T@\n' | sort)
[ "$before" = "$after" ] || fail "the programs changed the installed tree: $(diff <(echo "$before") <(echo "$after"))"

[ "$fails" = 0 ] && echo "all passed" || { echo "$fails failed"; exit 1; }
