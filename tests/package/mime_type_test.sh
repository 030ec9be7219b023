# The rig file type, compiled by the desktop's own MIME tool: both file name
# forms and the magic bytes must reach the database.
source "$(dirname "$0")/../cli_lib.sh"
update=$1 xml=$2
mkdir -p "$work/mime/packages"
cp "$xml" "$work/mime/packages/kinetra.xml"
"$update" "$work/mime" || fail "update-mime-database refused the entry"
for glob in '*.kinetra' '*.kinetra.bytes'; do
  grep -qF "application/x-kinetra:$glob" "$work/mime/globs" || fail "no glob $glob"
done
grep -q "application/x-kinetra" "$work/mime/magic" || fail "no magic for the rig header"
[ -f "$work/mime/application/x-kinetra.xml" ] || fail "no type application/x-kinetra"
[ "$fails" = 0 ] && echo "all passed" || { echo "$fails failed"; exit 1; }
