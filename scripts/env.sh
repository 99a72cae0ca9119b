# Sourced by the other scripts: build settings shared by all of them.
root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
export CCACHE_BASEDIR="$root"
export CCACHE_SLOPPINESS="pch_defines,time_macros,include_file_mtime,include_file_ctime"
export CCACHE_COMPILERCHECK=content
jobs=$(nproc 2>/dev/null || echo 2)

# The calling script's header comment, without its first line and the comment marks: its usage.
print_usage() {
  awk 'NR == 1 { next } /^#/ { sub(/^# ?/, ""); print; next } { exit }' "$0"
}

# A wrong argument: what is wrong, then the usage, before anything is installed or built.
usage_error() {
  echo "scripts/${0##*/}: $1" >&2
  print_usage >&2
  exit 2
}

# A length of time in seconds as people say it: "45 s", "12 min", "1 h 5 min".
say_duration() {
  local s=$1 m
  if [ "$s" -lt 120 ]; then
    echo "$s s"
    return
  fi
  m=$(((s + 30) / 60))
  if [ "$m" -lt 60 ]; then echo "$m min"; else echo "$((m / 60)) h $((m % 60)) min"; fi
}

# ccache keeps a second, compressed copy of every object. Where the disk is short, the
# build goes without it (a fresh machine's empty cache would not speed it up anyway).
avail_kb=$(df -Pk "$root" 2>/dev/null | awk 'NR == 2 { print $4 }')
if [ "${avail_kb:-0}" -lt $((20 * 1024 * 1024)) ]; then
  export CCACHE_DISABLE=1
  echo "Less than 20 GB free next to the sources: building without ccache." >&2
fi

# Build files belong to whoever runs the commands, never to root by accident: under sudo the
# build runs as the user who called sudo (the set-up alone needs root), so that a later run as
# that user can go on with the same build folder.
as_builder() {
  if [ "$(id -u)" -eq 0 ] && [ -n "${SUDO_USER:-}" ] && [ "$SUDO_USER" != root ]; then
    sudo -E -H -u "$SUDO_USER" -- "$@"
  else
    "$@"
  fi
}

# A build folder the builder cannot write (left by an earlier run as root) is named with the
# command that gives it back, instead of failing deep inside the build.
check_build_folder() {
  local dir="$root/build/$1" who
  who=$(as_builder id -un)
  [ -e "$dir" ] || return 0
  if ! as_builder test -w "$dir" || [ -n "$(as_builder find "$dir" -maxdepth 2 ! -writable -print -quit 2>/dev/null)" ]; then
    echo "The build folder $dir holds files $who cannot write (an earlier run as root made them)." >&2
    echo "Give them back with:  sudo chown -R $who: $root/build" >&2
    exit 1
  fi
}

# Configures a preset only when it has never been configured or the presets changed since: the
# build itself notices any other change of the build files.
configure_preset() {
  local cache="$root/build/$1/CMakeCache.txt"
  if [ ! -f "$cache" ] || [ "$root/CMakePresets.json" -nt "$cache" ]; then
    as_builder cmake --preset "$1" >/dev/null
  fi
}
