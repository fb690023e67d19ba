#!/usr/bin/env bash
# Layering check of the sources.
#
# Rule: the folders of src/ form one chain, from the top down
#
#     app -> kalvo -> raster -> params -> runtime -> platform
#
# and a source file may include headers of its own folder and of the folders
# below it in the chain, never of a folder above it. So the program frame
# reaches the commands only through its command table, and the lower
# subsystems stay usable (and testable) without the higher ones.
#
# Every quoted #include of every file below src/ is checked, whether written
# from src/ ("kalvo/mpfit.h"), relative to the file ("../kalvo/mpfit.h") or
# bare ("mpfit.h", a header of the file's own folder). A folder of src/ that
# is not in the chain fails the check too, so a new one gets its place here.
# Prints every offending include and exits 1 when there is one, else 0.
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
src="$root/src"

layers=(platform runtime params raster kalvo app)  # from the bottom up
declare -A rank
for i in "${!layers[@]}"; do rank[${layers[$i]}]=$i; done

failures=0
for dir in "$src"/*/; do
  folder="$(basename "$dir")"
  own="${rank[$folder]:--1}"
  if [[ "$own" -lt 0 ]]; then
    echo "layering: src/$folder is not in the layering chain (${layers[*]})"
    failures=$((failures + 1))
    continue
  fi
  while IFS= read -r hit; do
    file="${hit%%:*}"
    hit="${hit#*:}"
    lineno="${hit%%:*}"
    line="${hit#*:}"
    [[ "$line" =~ \"([^\"]+)\" ]] || continue
    included="${BASH_REMATCH[1]}"
    if [[ "$included" != */* ]]; then
      continue  # a header of the file's own folder
    elif [[ "$included" != *..* && "$included" != ./* ]]; then
      target="${included%%/*}"  # written from src/
      [[ -d "$src/$target" ]] || continue
    else
      # Relative to the including file, as the compiler looks first.
      resolved="$(realpath -m "$(dirname "$file")/$included")"
      [[ "$resolved" == "$src"/*/* ]] || continue
      target="${resolved#"$src"/}"
      target="${target%%/*}"
    fi
    target_rank="${rank[$target]:--1}"
    if [[ "$target_rank" -gt "$own" || "$target_rank" -lt 0 ]]; then
      echo "layering: ${file#"$root"/}:$lineno includes \"$included\" of src/$target, above src/$folder"
      failures=$((failures + 1))
    fi
  done < <(grep -rnE --include='*.h' --include='*.hpp' --include='*.cpp' --include='*.cc' \
           '^[[:space:]]*#[[:space:]]*include[[:space:]]*"' "$dir" || true)
done

if [[ "$failures" -gt 0 ]]; then
  echo "layering: $failures violation(s) of app -> kalvo -> raster -> params -> runtime -> platform"
  exit 1
fi
echo "layering: every include of src/ points to its own folder or a lower one"
