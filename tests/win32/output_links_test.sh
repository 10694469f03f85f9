#!/usr/bin/env bash
# Our host writes through a link given as the output: the link stays, the file it leads to gets
# the result (in that file's folder, by the same checked write and rename), a link whose target
# does not exist yet makes it, and a link into a folder that does not exist is refused by name.
#   output_links_test.sh WINE32 DVHOST.exe FILTER.8bf
# The links are made here, as a user makes them: Wine makes none of its own.
set -euo pipefail
wine32=$1 dvhost=$2 module=$3
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cd "$work"
mkdir real sub
fail() { echo "FAILED: $*" >&2; exit 1; }
run() { "$wine32" "$dvhost" --module "$module" "$@" 2>&1 | tr -d '\r' | grep -v ':fixme:' || true; }

# The input, and the result as a plain file beside it for comparison (the module copies).
run -o scene.png >/dev/null
[[ -f scene-input.png ]] || fail "no input"
run scene-input.png -o plain.png >/dev/null
[[ -f plain.png ]] || fail "no plain result"

echo old >real/target.png
ln -s real/target.png link.png                # a link to a file
ln -s real/missing.png dangling.png           # a link whose target does not exist yet
ln -s ../real/deep.png sub/relative.png       # a link relative to its own folder
ln -s sub/relative.png chain.png              # a link to a link
echo kept >real/deep.png
ln -s gone/x.png into-nothing.png             # a link into a folder that does not exist

for output in link.png dangling.png chain.png; do
  said=$(run scene-input.png -o "$output")
  [[ $said == "dvhost: wrote $output" ]] || fail "$output: $said"
  [[ -L $output ]] || fail "$output is no longer a link"
done
[[ -L sub/relative.png ]] || fail "the link in the chain is no longer a link"
cmp -s real/target.png plain.png || fail "the link's target did not get the result"
cmp -s real/missing.png plain.png || fail "the dangling link's target was not made with the result"
cmp -s real/deep.png plain.png || fail "the chain's target did not get the result"

said=$(run scene-input.png -o into-nothing.png)
[[ $said == "dvhost: cannot write 'into-nothing.png': it is a link into a folder that does not exist" ]] ||
  fail "into-nothing.png: $said"
[[ -L into-nothing.png && ! -e gone ]] || fail "the link into nothing was changed"

leftovers=$(find . -name '*.part')
[[ -z $leftovers ]] || fail "temporary files left: $leftovers"
echo "links written through"
