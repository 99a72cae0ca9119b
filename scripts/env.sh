# Sourced by the other scripts: build settings shared by all of them.
root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
export CCACHE_BASEDIR="$root"
export CCACHE_SLOPPINESS="pch_defines,time_macros,include_file_mtime,include_file_ctime"
export CCACHE_COMPILERCHECK=content
jobs=$(nproc 2>/dev/null || echo 2)

# ccache keeps a second, compressed copy of every object. Where the disk is short, the
# build goes without it (a fresh machine's empty cache would not speed it up anyway).
avail_kb=$(df -Pk "$root" 2>/dev/null | awk 'NR == 2 { print $4 }')
if [ "${avail_kb:-0}" -lt $((20 * 1024 * 1024)) ]; then
  export CCACHE_DISABLE=1
  echo "Less than 20 GB free next to the sources: building without ccache." >&2
fi
