#!/usr/bin/env bash
# kinetra-cli project new on the real example exports: every skeleton becomes a
# rig that reopens with its skeleton loaded, one animation per skeleton
# animation and a canvas around it; a rig already there is never overwritten;
# a skeleton without its atlas is refused with a message naming it. Both the
# 3.x and the 4.x exports are held to it.
set -u
cli=$(realpath "$1")
. "$(dirname "$0")/../cli_lib.sh"
ran=0
for examples in "${@:2}"; do
  [ -d "$examples" ] || continue
  for dir in "$examples"/*/; do
    [ -f "$dir/cases.txt" ] || continue
    name=$(basename "$dir")
    rm -rf "$work/$name" && cp -r "$dir" "$work/$name"
    for skel in "$work/$name"/*.json "$work/$name"/*.skel; do
      [ -f "$skel" ] || continue
      rig="$work/$name/new-$(basename "$skel" | tr . -).kinetra"
      timeout 60 "$cli" project new "$skel" --out "$rig" >"$work/out" 2>"$work/err" </dev/null
      rc=$?
      ran=$((ran + 1))
      if [ "$rc" != 0 ] || [ ! -f "$rig" ]; then
        fail "$name/$(basename "$skel"): exit $rc: $(grep -m1 '^error' "$work/err")"
        continue
      fi
      made=$(sed -n 's/^animations //p' "$work/out")
      read -r w h <<<"$(sed -n 's/^canvas \([0-9.]*\) \([0-9.]*\) .*/\1 \2/p' "$work/out")"
      timeout 60 "$cli" project info "$rig" >"$work/info" 2>/dev/null </dev/null
      skeleton=$(grep -m1 -o ' animations [0-9]*$' "$work/info" | awk '{print $2}')
      header=$(sed -n 's/^animations \([0-9]*\) objects \([0-9]*\).*/\1 \2/p' "$work/info")
      if grep -q '^  failed' "$work/info" || [ "$header" != "$made 1" ] || [ "$skeleton" != "$made" ] ||
         [ "${w%.*}" -le 0 ] || [ "${h%.*}" -le 0 ]; then
        fail "$name/$(basename "$skel"): rig reopens as '$header', skeleton animations '$skeleton', canvas '$w $h'"
      else
        echo "ok   $name/$(basename "$skel"): $made animations, canvas $w x $h"
      fi
      # Each animation's 1-way layer plays the skeleton animation of its name, looping, at full weight.
      plays=$(timeout 60 "$cli" rig dump "$rig" 2>/dev/null | python3 -c '
import json, sys
rig = json.load(sys.stdin)
ok = 0
for a in rig["animations"]:
    keys = [k for l in a["objects"][0]["layers"] if l["type"] == "anim1" for k in l["keys"]]
    ok += len(keys) == 1 and keys[0]["animation"] == a["name"] and keys[0]["animationLoop"] and keys[0]["blendAlphaY"] == 1
print(ok)')
      [ "$plays" = "$made" ] || fail "$name/$(basename "$skel"): $plays of $made animations play their skeleton animation"
      before=$(md5sum <"$rig")
      expect_err "$name: an existing rig is kept" 1 "$rig: already exists; name another with --out" -- \
        "$cli" project new "$skel" --out "$rig"
      [ "$before" = "$(md5sum <"$rig")" ] || fail "$name: the existing rig changed"
    done
  done
done
[ "$ran" -gt 0 ] || { echo "no example exports found: skipped"; exit 77; }

# An atlas nowhere to be found: refused before anything is written.
mkdir "$work/lonely"
first=$(ls "$work"/*/*.json | head -n 1)
cp "$first" "$work/lonely/hero.json"
expect_err "no atlas" 1 "error : cannot make a rig from $work/lonely/hero.json : no atlas found (tried hero.atlas.txt, hero.atlas, *.atlas)" -- \
  "$cli" project new "$work/lonely/hero.json"
[ ! -e "$work/lonely/hero.kinetra" ] || fail "no atlas: a rig was written"
expect_err "no skeleton" 1 "error : cannot make a rig from $work/lonely/nobody.json : no such file" -- \
  "$cli" project new "$work/lonely/nobody.json"
exit $((fails > 0))
