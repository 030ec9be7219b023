#!/usr/bin/env bash
# kinetra-cli project script / info from outside: output forms, exit codes,
# undo back to the opened bytes, and instances that name what they could not load.
set -u
cli=$(realpath "$1") startup=$(realpath "$2") fixture=$(realpath "$3")
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
fail=0
check() { # name expected actual
  if [ "$2" != "$3" ]; then
    echo "FAIL $1"; echo "  expected: $2"; echo "  actual:   $3"; fail=1
  fi
}

cp "$startup" "$work/a.kinetra"
cd "$work"
cat >script.txt <<'S'
print
save start.kinetra
add animation 0
select animation 1
add object 0 null
select object 1
add layer -1 anlEvent
add key 5
add key 5
frames
undo
undo
undo
undo
undo
undo
undo
undo
undo
undo
save undone.kinetra
redo
redo
redo
redo
redo
redo
redo
redo
redo
redo
save redone.kinetra
print
S
"$cli" project script a.kinetra script.txt >out 2>err
check "script exit" 0 "$?"
check "frames" "frames 5 6" "$(sed -n 2p out)"
check "undo to the start" "$(md5sum <start.kinetra | cut -d' ' -f1)" "$(md5sum <undone.kinetra | cut -d' ' -f1)"
check "sidecar written" 1 "$([ -f start.kinetra.preset.txt ] && echo 1)"
first=$(sed -n 1p out)
last=$(sed -n 3p out)
check "print form" 1 "$(echo "$first" | grep -Ec '^animations [0-9]+ objects [0-9]+ selection -?[0-9]+ -?[0-9]+ -?[0-9]+ -?[0-9]+ undo [0-9]+/[0-9]+ changed [01]$')"
check "redo back to the end" "$(sed -n 1p out | awk '{print $2+1, $4+1}')" "$(echo "$last" | awk '{print $2, $4}')"
"$cli" project script redone.kinetra - <<<"print" >out2 2>/dev/null
check "redone objects" "$(echo "$last" | awk '{print $2, $4}')" "$(awk '{print $2, $4}' out2)"

# Bad lines: reason with the line number, exit 2.
printf 'print\nfly away\n' >bad.txt
"$cli" project script a.kinetra bad.txt >out 2>err
check "bad line exit" 2 "$?"
check "bad line message" "bad.txt:2: unknown command: fly away" "$(tail -1 err)"
"$cli" project script a.kinetra - <<<"select key x" >/dev/null 2>err
check "stdin bad line" "<stdin>:1: not an integer: x" "$(tail -1 err)"
# Refused operations do nothing and the script goes on.
"$cli" project script a.kinetra - <<<$'delete animation 99\nswap object 0 77\nprint' >out 2>err
check "refused goes on" 0 "$?"
"$cli" project script missing.kinetra - </dev/null >/dev/null 2>err
check "missing rig exit" 1 "$?"
# A script or a rig that is no file to read says why and exits 1.
mkdir folder
for script in folder /proc/self/mem; do
  "$cli" project script a.kinetra "$script" >out 2>err
  check "unreadable script $script exit" 1 "$?"
  check "unreadable script $script named" 1 "$(grep -c "^$script: cannot read the script: " err)"
  check "unreadable script $script runs nothing" "" "$(cat out)"
done
"$cli" project info folder >/dev/null 2>err
check "folder rig exit" 1 "$?"
check "folder rig reason" 1 "$(grep -c 'folder : Is a directory' err)"

# project info: a Spine object that finds its skeleton, then loses its page, then its atlas.
cp "$fixture/hierarchy.json" hero.json
cp "$fixture/hierarchy.atlas" hero.atlas
cp "$fixture/hierarchy.png" hierarchy.png
"$cli" project script a.kinetra - >/dev/null 2>err <<'S'
new
file hero.json
save hero.kinetra
S
check "file and save" 0 "$?"
"$cli" project info hero.kinetra >info 2>err
check "info exit" 0 "$?"
check "info skeleton" "  skeleton hero.json" "$(sed -n 4p info)"
check "info pages" "  atlas pages 1 textures 1 failed 0" "$(grep '^  atlas' info)"
rm hierarchy.png
"$cli" project info hero.kinetra >info 2>err
check "info missing page" "  atlas pages 1 textures 0 failed 1" "$(grep '^  atlas' info)"
check "missing page named" 1 "$(grep -c 'spine.createtexture : file not found : .*hierarchy.png' err)"
rm hero.atlas
"$cli" project info hero.kinetra >info 2>err
check "info missing atlas" 1 "$(grep -c '^  failed can not found atlas file : .*hero.json : tried hero.atlas.txt, hero.atlas, \*.atlas$' info)"
check "info inside" 0 "$(grep -c '^  outside' info)"

# An export whose atlas is not named after its skeleton, in the folder above the rig's.
cp "$fixture/hierarchy.json" hero-pro.json
cp "$fixture/hierarchy.atlas" hero.atlas
cp "$fixture/hierarchy.png" hierarchy.png
cp "$fixture/hierarchy.atlas" spare.atlas
mkdir -p rigs
"$cli" project script a.kinetra - >/dev/null 2>err <<'S'
new
file hero-pro.json
save rigs/pro.kinetra
S
check "pro save" 0 "$?"
"$cli" project info rigs/pro.kinetra >info 2>err
check "pro atlas found" "  atlas pages 1 textures 1 failed 0" "$(grep '^  atlas' info)"
check "pro outside" "$PWD/hero-pro.json $PWD/hero.atlas" "$(grep '^  outside' info | sed 's/^  outside //'  | tr '\n' ' ' | sed 's/ $//')"

exit $fail
