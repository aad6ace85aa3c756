# Sourced by the scripts that keep build results in the test cache
# (~/.cache/varnel-launch, or $VARNEL_CACHE): the i686 guest's image and the
# Debian systems. An entry is named by a hash of its recipe, built once, and
# trusted only when whole.
cache=${VARNEL_CACHE:-${XDG_CACHE_HOME:-$HOME/.cache}/varnel-launch}

# cache_entry ENTRY BUILD: makes sure that the folder ENTRY is there and
# whole, running `BUILD WORK` to make it where it is not. Runs at once share
# one build: the builder holds ENTRY.lock while it works, in a folder of its
# own, and publishes the entry by one rename once it is whole (it holds a
# file named complete), so a half-built or misplaced entry is rebuilt,
# never trusted. BUILD does its mounts in a mount namespace of its own
# (in_root), so that one killed half-way leaves none behind.
cache_entry() {
  local entry=$1 build=$2 lock
  [ -f "$entry/complete" ] && return
  mkdir -p "$(dirname "$entry")"
  exec {lock}>"$entry.lock"
  if ! flock -n "$lock"; then
    echo "waiting for another run that builds $entry" >&2
    flock "$lock"
  fi
  if [ ! -f "$entry/complete" ]; then
    rm -rf "$entry" "$entry".part.*
    local work
    work=$(mktemp -d "$entry.part.XXXXXX")
    # Under the caller's set -e: a failed step ends the script, and the
    # lock with it.
    echo "building $entry (its logs: $work)" >&2
    "$build" "$work"
    touch "$work/complete"
    mv -T "$work" "$entry"
  fi
  exec {lock}>&-
}

# in_root ROOT COMMAND...: runs COMMAND chrooted into ROOT, with /proc and
# /dev mounted there in a mount namespace that ends with it.
in_root() {
  local root=$1
  shift
  unshare --mount --propagation private -- /bin/sh -c '
    root=$1; shift
    mount -t proc proc "$root/proc" && mount --rbind /dev "$root/dev" && exec chroot "$root" "$@"
  ' in_root "$root" "$@"
}
