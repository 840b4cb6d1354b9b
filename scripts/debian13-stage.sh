#!/usr/bin/env bash
# The Debian 13 stage of the test command: in a fresh Debian 13 (trixie) root, a new user who
# is not root clones the tree and does what the README says: scripts/install-deps.sh, then
# ./run-tests.sh, which builds the QtWebEngine shell (trixie has no QtWebKit) and runs its
# suites, the desktop suite on Xvfb with trayer, and the package check. Then, as root inside,
# the package is installed with dpkg -i, started once from its menu entry's Exec line by the user,
# and removed with dpkg -r. Last, root clones the tree afresh and runs ./run-tests.sh too, as
# containers and CI runners do: QtWebEngine refuses root with its sandbox on, and only the
# tests may switch it off, for the programs they start. Root's run finds the packages installed
# (its install-deps.sh differs from the user's only in calling apt-get without sudo).
#
# Usage (as root): scripts/debian13-stage.sh [SOURCE_DIR]   (SOURCE_DIR defaults to the tree
# holding this script; its committed HEAD is what the user clones)
#
# The base root (mmdebstrap, the mirror of this machine's Debian archive) is cached as a tarball
# in OSTRELLE_DEBIAN13_CACHE (default /var/cache/ostrelle/debian13) and made again when older
# than seven days; the packages apt downloads are kept there too. Every run unpacks the tarball
# into a new folder under /var/tmp, so install-deps.sh installs everything as on a new machine.
# The mounts inside (/proc, /sys, /dev, /dev/pts, /dev/shm, the download cache, the machine's
# /tmp) are undone and the folder removed on every way out, a failure or Ctrl-C included.
#
# Environment: JOBS (parallel build jobs inside, default all cores), OSTRELLE_DEBIAN13_MIRROR
# (a Debian mirror URL instead of this machine's), OSTRELLE_DEBIAN13_KEEP=1 (keep the unpacked
# root, unmounted, for a look afterwards).
#
# The last line is the summary the test command folds into its own:
#   "debian13 stage: N passed, M failed[, K skipped]", or
#   "debian13 stage: skipped (REASON)" when the Debian 13 archive cannot be reached or this
#   machine cannot make the root (exit status 0 then), or "debian13 stage: FAILED (REASON)"
#   when a step before the tests failed (exit status 1).
set -uo pipefail
here="$(cd "$(dirname "$0")/.." && pwd)"
source_dir="$(cd "${1:-$here}" && pwd)"
cache="${OSTRELLE_DEBIAN13_CACHE:-/var/cache/ostrelle/debian13}"
jobs="${JOBS:-$(nproc)}"
user=tester
# What the new user's machine has before the README's first command: a shell, apt, git to clone
# with, sudo to install with, certificates for the npm registry.
base_packages=sudo,git,ca-certificates,passwd
max_age_minutes=$((7 * 24 * 60))

say() { echo "== debian13: $*"; }
summary_line() { echo "debian13 stage: $*"; }
skip() { summary_line "skipped ($*)"; exit 0; }

if [ "$(id -u)" -ne 0 ]; then
    summary_line "FAILED (needs root to make the root and mount inside it; run it with sudo)"
    exit 1
fi
if [ -r /etc/os-release ] && (. /etc/os-release && [ "${VERSION_ID:-}" = 13 ]); then
    skip "this machine is Debian 13 already: the test command ran here"
fi
command -v mmdebstrap >/dev/null || skip "mmdebstrap is not installed (scripts/install-deps.sh)"

# The mirror this machine's apt uses for Debian itself and for its security updates, read from
# the package lists apt has: "500 URI SUITE/main amd64 Packages" followed by its release line.
mirror_of() { # label (Debian or Debian-Security)
    apt-cache policy 2>/dev/null | awk -v label="$1" '
        $2 ~ /^[a-z]+:\/\// && $NF == "Packages" { uri = $2; next }
        uri != "" && /release/ && index($0, ",l=" label ",") { print uri; exit }
        { uri = "" }'
}
mirror="${OSTRELLE_DEBIAN13_MIRROR:-$(mirror_of Debian)}"
security="$(mirror_of Debian-Security)"
if [ -z "$mirror" ]; then
    skip "no Debian mirror in this machine's apt sources (set OSTRELLE_DEBIAN13_MIRROR)"
fi
mirror="${mirror%/}"
sources=("deb $mirror trixie main" "deb $mirror trixie-updates main")
if [ -n "$security" ] && [ -z "${OSTRELLE_DEBIAN13_MIRROR:-}" ]; then
    sources+=("deb ${security%/} trixie-security main")
fi
probe="$(mktemp)"
if ! timeout 60 /usr/lib/apt/apt-helper download-file "$mirror/dists/trixie/InRelease" \
    "$probe" >/dev/null 2>&1; then
    rm -f "$probe"
    skip "the Debian 13 archive at $mirror/dists/trixie cannot be reached"
fi
rm -f "$probe"

# Everything below undoes itself on every way out.
root=""
mounts=()
stage_status=0
bg_pid=""
stopped=""
# Long steps run in the background while the stage waits: a signal then reaches the stage's
# traps at once, not when the step is over.
run() {
    "$@" &
    bg_pid=$!
    wait "$bg_pid"
    local rc=$?
    bg_pid=""
    return "$rc"
}
cleanup() {
    local rc=$?
    trap - EXIT INT TERM HUP
    [ -z "$bg_pid" ] || { kill -TERM "$bg_pid" 2>/dev/null; wait "$bg_pid" 2>/dev/null; }
    if [ -n "$root" ]; then
        # Programs a step left running inside (an X server, the engine's helpers) hold the
        # mounts: end them, found by their root folder, which is this stage's alone.
        local pids=() p
        for p in /proc/[0-9]*; do
            [ "$(readlink "$p/root" 2>/dev/null)" = "$root" ] && pids+=("${p#/proc/}")
        done
        if [ ${#pids[@]} -gt 0 ]; then
            kill -TERM "${pids[@]}" 2>/dev/null
            sleep 2
            kill -KILL "${pids[@]}" 2>/dev/null
            sleep 1
        fi
        local i
        for ((i = ${#mounts[@]} - 1; i >= 0; i--)); do
            umount "${mounts[i]}" 2>/dev/null || umount -l "${mounts[i]}" ||
                echo "debian13: could not unmount ${mounts[i]}" >&2
        done
        if grep -q " $root/" /proc/self/mountinfo; then
            echo "debian13: mounts left below $root; not removing it" >&2
        elif [ "${OSTRELLE_DEBIAN13_KEEP:-}" = 1 ]; then
            echo "debian13: root kept in $root" >&2
        else
            rm -rf --one-file-system "$root"
        fi
    fi
    [ -z "$stopped" ] || { echo; summary_line "FAILED ($stopped)"; }
    exit "$rc"
}
trap cleanup EXIT
# The summary line of a stop comes last, after what the ended programs print as they go.
trap 'stopped="interrupted"; exit 130' INT
trap 'stopped="stopped by SIGTERM"; exit 143' TERM
trap 'stopped="hung up"; exit 129' HUP

# The cached base root, made again when missing or older than seven days. One stage at a time
# touches the cache.
mkdir -p "$cache/archives/partial"
exec 9>"$cache/lock"
flock 9
tarball="$cache/root.tar"
t0=$SECONDS
if [ -f "$tarball" ] && [ -z "$(find "$tarball" -mmin +"$max_age_minutes")" ] &&
    [ "$(cat "$cache/root.sources" 2>/dev/null)" = "${sources[*]}" ]; then
    say "base root from the cache ($tarball, $(stat -c %y "$tarball" | cut -d. -f1))"
else
    say "making the base root with mmdebstrap from $mirror"
    rm -f "$cache/root.new.tar"
    if ! run mmdebstrap --variant=apt --components=main --include="$base_packages" \
        trixie "$cache/root.new.tar" "${sources[@]}" >"$cache/mmdebstrap.log" 2>&1; then
        tail -n 20 "$cache/mmdebstrap.log" >&2
        rm -f "$cache/root.new.tar"
        summary_line "FAILED (mmdebstrap could not make the Debian 13 root; $cache/mmdebstrap.log)"
        exit 1
    fi
    mv "$cache/root.new.tar" "$tarball"
    printf '%s' "${sources[*]}" >"$cache/root.sources"
    say "base root made in $((SECONDS - t0)) s"
fi

root="$(mktemp -d /var/tmp/ostrelle-debian13.XXXXXX)"
chmod 0755 "$root"
run tar -C "$root" -xf "$tarball" || { summary_line "FAILED (cannot unpack $tarball)"; exit 1; }
flock -u 9
say "root unpacked in $root ($((SECONDS - t0)) s since the start)"

mount_in() { # target mount-arguments...
    local target="$root$1"
    shift
    mkdir -p "$target"
    mount "$@" "$target" || { summary_line "FAILED (cannot mount $* on $target)"; exit 1; }
    mounts+=("$target")
}
mount_in /proc -t proc proc
mount_in /sys --bind /sys
mount_in /dev --bind /dev
mount_in /dev/pts --bind /dev/pts
# A /dev/shm of its own: the engine's shared memory stays inside.
mount_in /dev/shm -t tmpfs -o mode=1777,nosuid,nodev tmpfs
mount_in /var/cache/apt/archives --bind "$cache/archives"
# The machine's /tmp: the X servers the suites start pick a free display number by the lock
# files there (/tmp/.X<N>-lock), and the root shares the machine's network, so its servers' and
# the machine's must count from the same files.
[ -d /tmp/.X11-unix ] || install -d -m 1777 /tmp/.X11-unix
mount_in /tmp --bind /tmp
cp /etc/resolv.conf "$root/etc/resolv.conf"
printf '127.0.0.1\tlocalhost\n::1\tlocalhost ip6-localhost ip6-loopback\n' >"$root/etc/hosts"

inside() { run chroot "$root" "$@"; }
# A login shell of the new user (or of root), in the home folder, with a login's environment.
as_login() { inside runuser -l "$1" -c "$2"; }
as_user() { as_login "$user" "$1"; }

# The certificate authorities this machine's administrator added (a company's, a TLS proxy's)
# come along, as a new machine on the same network has them: without them npm cannot reach its
# registry from inside, and the declarations check and the library rows are skipped.
if compgen -G '/usr/local/share/ca-certificates/*' >/dev/null; then
    mkdir -p "$root/usr/local/share/ca-certificates"
    cp -r /usr/local/share/ca-certificates/. "$root/usr/local/share/ca-certificates/"
    inside update-ca-certificates >/dev/null ||
        { summary_line "FAILED (update-ca-certificates in the root)"; exit 1; }
fi

passed=0 failed=0 skipped=0
check() { # name ok
    if [ "$2" = 0 ]; then
        echo "PASS: $1"; passed=$((passed + 1))
    else
        echo "FAIL: $1"; failed=$((failed + 1)); stage_status=1
    fi
}
finish() {
    say "the stage took $SECONDS s"
    local line="$passed passed, $failed failed"
    [ "$skipped" -gt 0 ] && line+=", $skipped skipped"
    summary_line "$line"
    exit "$stage_status"
}

inside useradd --create-home --shell /bin/bash "$user" ||
    { summary_line "FAILED (useradd in the root)"; exit 1; }
uid="$(inside id -u "$user")"
# The clone's source: the tree's committed HEAD as a bare repository the user may read.
if ! git clone -q --bare --no-local "$source_dir" "$root/srv/ostrelle.git"; then
    summary_line "FAILED (cannot clone $source_dir)"
    exit 1
fi
chown -R "$uid:$uid" "$root/srv/ostrelle.git"
head="$(git -C "$source_dir" rev-parse HEAD)"
changed="$(git -C "$source_dir" status --porcelain --untracked-files=no | wc -l)"
[ "$changed" -eq 0 ] ||
    say "$changed changed files in $source_dir are not committed: the clone has HEAD without them"
as_user "git clone -q /srv/ostrelle.git ostrelle" &&
    [ "$(as_user "git -C ostrelle rev-parse HEAD")" = "$head" ]
check "a new user clones the tree (${head:0:12})" $?

# install-deps.sh uses sudo when not root: apt-get alone, without a password, for this step.
printf '%s\n' "Defaults:$user env_keep += \"DEBIAN_FRONTEND\"" \
    "$user ALL=(root) NOPASSWD: /usr/bin/apt-get" >"$root/etc/sudoers.d/ostrelle-install"
chmod 0440 "$root/etc/sudoers.d/ostrelle-install"
say "scripts/install-deps.sh as $user"
t1=$SECONDS
as_user "cd ostrelle && ./scripts/install-deps.sh"
rc=$?
say "install-deps.sh took $((SECONDS - t1)) s"
rm -f "$root/etc/sudoers.d/ostrelle-install"
# The download cache outside keeps only what the archive still has.
inside apt-get autoclean -qq
check "scripts/install-deps.sh installs what Debian 13 needs" $rc
[ "$rc" -eq 0 ] || finish

# In a chroot the kernel refuses the user a new user namespace (its root is not its mount
# namespace's), so QtWebEngine's namespace sandbox is not there. Checked with a small program in
# this root: QtWebEngine 5.15 starts all the same as a non-root user, its renderers still under
# its seccomp filter, and loads pages. Root's run needs the sandbox off, which only the tests
# do, for what they start.

# The README's test command, as LOGIN runs it in HOME/ostrelle. The inner run leaves out this
# stage (no recursion); its QtWebEngine build leaves out the sanitizer and fuzz builds by
# itself, which stay on Debian 12. Its counts join the stage's, and its lines of skipped tests
# come again below it, marked with who ran it, for the test command's list.
run_tests_as() { # login home
    local login="$1" home="$2" rc all
    say "./run-tests.sh as $login (QtWebEngine build)"
    as_login "$login" "set -o pipefail; cd ostrelle && env OSTRELLE_SKIP_STAGES=debian13 \
        JOBS=$jobs ./run-tests.sh 2>&1 | tee ~/run-tests.log"
    rc=$?
    all="$(grep -E '^all: [0-9]+ passed, [0-9]+ failed' "$root$home/run-tests.log" | tail -n 1)"
    if [ -z "$all" ]; then
        check "./run-tests.sh as $login reaches its summary (it stopped with status $rc)" 1
        return 1
    fi
    passed=$((passed + $(sed -E 's/^all: ([0-9]+) passed.*/\1/' <<<"$all")))
    failed=$((failed + $(sed -E 's/.* ([0-9]+) failed.*/\1/' <<<"$all")))
    if grep -qE ' skipped$' <<<"$all"; then
        skipped=$((skipped + $(sed -E 's/.* ([0-9]+) skipped$/\1/' <<<"$all")))
    fi
    [ "$rc" -eq 0 ] || stage_status=1
    grep -E '^skip: ' "$root$home/run-tests.log" | grep -vx 'skip: none' |
        sed "s/^skip: /skip: debian13 as $login, /"
    return 0
}
run_tests_as "$user" "/home/$user" || finish

# The package as an operator installs it: made from the user's build, installed by root.
install_package() {
    as_user "mkdir -p deb && cd ostrelle/build-tests && cpack -G DEB -B ~/deb >/dev/null"
    check "cpack makes the package from the QtWebEngine build" $?
    deb="$(ls "$root/home/$user/deb/"*.deb 2>/dev/null | head -n 1)"
    [ -n "$deb" ] || return
    package="$(dpkg-deb -f "$deb" Package)"
    inside dpkg -i "/home/$user/deb/$(basename "$deb")"
    check "dpkg -i installs $package" $?
    # The operator's configuration file; the check writes the demo's address into it.
    install -d -m 0755 "$root/etc/ostrelle"
    install -m 0660 /dev/null "$root/etc/ostrelle/zel_config"
    inside chown "root:$user" /etc/ostrelle/zel_config
    as_user "cd ostrelle && /usr/bin/python3 tests/package/package_check.py \
        --installed $package --source ~/ostrelle"
    check "the installed $package starts from its menu entry and shows its window" $?
    rm -f "$root/etc/ostrelle/zel_config"
    inside dpkg -r "$package" && [ ! -e "$root/usr/bin/ostrelle" ]
    check "dpkg -r removes $package and its program" $?
}
install_package

# Root's own clone, from a copy of the repository root owns (git refuses a repository another
# user owns).
git clone -q --bare --no-local "$source_dir" "$root/srv/ostrelle-root.git" &&
    as_login root "git clone -q /srv/ostrelle-root.git ostrelle" &&
    [ "$(as_login root "git -C ostrelle rev-parse HEAD")" = "$head" ]
check "root clones the tree (${head:0:12})" $?
run_tests_as root /root
finish
