#!/usr/bin/env bash
# The sounds are made again, apart from the build, and must come out byte for
# byte as the build made them: a random draw left unseeded would make each
# clean clone's sounds (and their loudness) differ.
#   sounds_repeatable.sh <make-sounds> <sources folder> <bundle folder>
set -euo pipefail
MAKE_SOUNDS=$1 SRC=$2 BUNDLE=$3
AGAIN=$(mktemp -d)
trap 'rm -rf "$AGAIN"' EXIT
SOUND_CACHE= "$MAKE_SOUNDS" "$SRC" "$AGAIN"
made=0 differ=0
while IFS= read -r -d '' file; do
  made=$((made + 1))
  if ! cmp -s "$AGAIN/$file" "$BUNDLE/$file"; then
    echo "differs from the build's: $file"
    differ=$((differ + 1))
  fi
done < <(cd "$AGAIN" && find . -type f -printf '%P\0')
echo "$made files made again, $differ differ"
[[ $made -ge 60 && $differ -eq 0 ]]
