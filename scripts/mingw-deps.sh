#!/usr/bin/env bash
# Prepares what the Windows build needs beyond Debian's mingw-w64 packages:
#   - OpenSSL (static libcrypto and libssl) cross-built for mingw64 from
#     Debian's own source package, fetched through a private apt folder (the
#     system's apt configuration and lists are left alone), and kept in a
#     cache outside the checkout, one folder per source version, so it is
#     built once per machine and version;
#   - the header-only libraries Debian installs for the host (Boost: Asio,
#     Statechart...; RapidXML) offered through a folder that holds nothing but
#     links to /usr/include/boost and /usr/include/rapidxml, so the cross
#     build never sees the host's other system headers.
# Prints two lines for the caller: "openssl=<folder>" and "headers=<folder>".
# Where the cache lives: scripts/caches.sh (HALV_MINGW_DEPS_CACHE moves it).
set -euo pipefail
. "$(dirname "$0")/caches.sh"

cache=$HALV_MINGW_DEPS_CACHE
jobs=$HALV_JOBS
prefix=x86_64-w64-mingw32-
mkdir -p "$cache"
# One run at a time per cache: a second one waits and then finds the build.
exec {lock_fd}>"$cache/lock"
flock "$lock_fd"

log() { echo "mingw-deps: $*" >&2; }

# --- Header-only libraries -------------------------------------------------------
headers_dir="$cache/headers"
mkdir -p "$headers_dir"
for library in boost rapidxml; do
  if [ ! -d "/usr/include/$library" ]; then
    log "no /usr/include/$library (run scripts/install-deps.sh)"
    exit 1
  fi
  ln -sfn "/usr/include/$library" "$headers_dir/$library"
done

# --- Private apt folder with deb-src entries -----------------------------------
. /etc/os-release
codename=${VERSION_CODENAME:?no VERSION_CODENAME in /etc/os-release}
apt_dir="$cache/apt"
mkdir -p "$apt_dir/lists/partial" "$apt_dir/cache/archives/partial" "$apt_dir/parts"

# deb-src twins of the system's enabled "deb" entries for this release (one-line
# lists and deb822 .sources files alike); other repositories are left out.
write_source_list() {
  local out=$1
  : >"$out"
  local f
  for f in /etc/apt/sources.list /etc/apt/sources.list.d/*.list; do
    [ -f "$f" ] || continue
    awk -v c="$codename" '
      $1 == "deb" {
        i = 2
        opts = ""
        if ($2 ~ /^\[/) { while ($i !~ /\]$/) { opts = opts " " $i; i++ } opts = opts " " $i; i++ }
        if ($(i + 1) ~ "^" c) { $1 = "deb-src"; print }
      }' "$f" >>"$out"
  done
  for f in /etc/apt/sources.list.d/*.sources; do
    [ -f "$f" ] || continue
    awk -v c="$codename" '
      function flush() {
        if (types ~ /(^| )deb( |$)/ && uris != "" && suites != "") {
          n = split(suites, s, " ")
          for (k = 1; k <= n; k++) {
            if (s[k] !~ "^" c) continue
            opt = signed != "" ? "[signed-by=" signed "] " : ""
            m = split(uris, u, " ")
            for (j = 1; j <= m; j++) print "deb-src " opt u[j] " " s[k] " " comps
          }
        }
        types = uris = suites = comps = signed = ""
      }
      /^[ \t]*#/ { next }
      /^[ \t]*$/ { flush(); next }
      {
        key = $1; sub(/:$/, "", key); $1 = ""; sub(/^ +/, "")
        if (key == "Types") types = $0
        else if (key == "URIs") uris = $0
        else if (key == "Suites") suites = $0
        else if (key == "Components") comps = $0
        else if (key == "Signed-By") signed = $0
        else if (key == "Enabled" && tolower($0) == "no") types = ""
      }
      END { flush() }' "$f" >>"$out"
  done
}

write_source_list "$apt_dir/sources.list.new"
if ! [ -s "$apt_dir/sources.list.new" ]; then
  log "no Debian $codename entry in /etc/apt to take a deb-src entry from"
  exit 1
fi
mv "$apt_dir/sources.list.new" "$apt_dir/sources.list"

apt_opts=(
  -o "Dir::Etc::sourcelist=$apt_dir/sources.list"
  -o "Dir::Etc::sourceparts=$apt_dir/parts"
  -o "Dir::State::Lists=$apt_dir/lists"
  -o "Dir::Cache=$apt_dir/cache"
  -o "Dir::Cache::archives=$apt_dir/cache/archives"
  -o "APT::Sandbox::User=root"
  -o "Debug::NoLocking=1"
)

# What the Windows build and its tests use: TLS 1.2 and 1.3 over TCP with
# the usual ciphers, certificates, and keys made at test time. Legacy and
# national ciphers, DTLS, CMS, CMP, time stamps and the like are left out:
# nothing here uses them, and they were a sixth of the build's compile.
openssl_options=(
  no-shared no-tests no-engine no-dso
  no-legacy no-weak-ssl-ciphers no-ssl3 no-dtls no-srtp no-nextprotoneg no-srp no-comp
  no-idea no-seed no-bf no-cast no-rc2 no-rc4 no-md4 no-mdc2 no-rmd160 no-whirlpool no-blake2
  no-camellia no-aria no-sm2 no-sm3 no-sm4 no-gost no-siphash no-ocb no-scrypt no-ec2m
  no-cms no-cmp no-ts no-ct no-rfc3779 no-ui-console
)
# A build per source version and set of options.
options_id=$(printf '%s\n' "${openssl_options[@]}" | sha256sum | cut -c1-8)

newest_cached() {
  # The newest finished build in the cache, for runs where apt cannot answer.
  ls -1d "$cache"/openssl-*-"$options_id"/ 2>/dev/null | while read -r d; do
    [ -f "$d/done" ] && basename "$d"
  done | sed -e 's/^openssl-//' -e "s/-$options_id\$//" | sort -V | tail -n 1
}

# Lists younger than a day are good enough: the version only picks the folder.
# Versions that could not be fetched are remembered until the lists change.
if [ -z "$(find "$apt_dir/lists" -maxdepth 1 -name '*_Sources*' -mmin -1440 2>/dev/null)" ]; then
  if apt-get "${apt_opts[@]}" -qq update >&2; then
    rm -f "$apt_dir"/unavailable-*
  else
    log "apt-get update failed"
  fi
fi

# Every version apt offers, newest first (a mirror may list a version whose
# files it does not hold yet), else what the cache already has.
mapfile -t versions < <(apt-cache "${apt_opts[@]}" showsrc openssl 2>/dev/null \
  | awk '/^Version: / { print $2 }' | sort -rV | uniq || true)
if [ ${#versions[@]} -eq 0 ]; then
  cached=$(newest_cached)
  if [ -z "$cached" ]; then
    log "apt knows no openssl source package and nothing is cached"
    exit 1
  fi
  log "apt knows no openssl source package; using the cached $cached"
  versions=("$cached")
fi

folder_of() { echo "$cache/openssl-${1//[^A-Za-z0-9.+~-]/_}-$options_id"; }

work=$(mktemp -d "$cache/build.XXXXXX")
trap 'rm -rf "$work"' EXIT
start=$(date +%s)
version=""
for candidate in "${versions[@]}"; do
  if [ -f "$(folder_of "$candidate")/done" ]; then
    out=$(folder_of "$candidate")
    log "OpenSSL $candidate for mingw64 from the cache ($out)"
    echo "openssl=$out"
    echo "headers=$headers_dir"
    exit 0
  fi
  marker="$apt_dir/unavailable-${candidate//[^A-Za-z0-9.+~-]/_}"
  [ -f "$marker" ] && continue
  log "fetching openssl $candidate source"
  if (cd "$work" && apt-get "${apt_opts[@]}" -qq source "openssl=$candidate" >&2); then
    version=$candidate
    break
  fi
  touch "$marker"
  rm -rf "${work:?}"/*
done
if [ -z "$version" ]; then
  log "no openssl source package could be fetched"
  exit 1
fi
out=$(folder_of "$version")

# --- Build ---------------------------------------------------------------------
src=$(find "$work" -mindepth 1 -maxdepth 1 -type d -name 'openssl-*' | head -n 1)
[ -n "$src" ] || { log "source package did not unpack"; exit 1; }

log "building static libcrypto and libssl for mingw64 with $jobs jobs"
(
  cd "$src"
  # Debian's build flags and tools are not for this target.
  unset CFLAGS CXXFLAGS CPPFLAGS LDFLAGS CC CXX AR RANLIB
  ./Configure mingw64 "${openssl_options[@]}" \
    --cross-compile-prefix="$prefix" --prefix=/ --libdir=lib \
    >"$work/configure.log" 2>&1 \
    || { tail -n 40 "$work/configure.log" >&2; exit 1; }
  make -j "$jobs" build_libs >"$work/make.log" 2>&1 \
    || { tail -n 60 "$work/make.log" >&2; exit 1; }
)

stage="$work/stage"
mkdir -p "$stage/lib" "$stage/include"
cp "$src/libcrypto.a" "$src/libssl.a" "$stage/lib/"
cp -r "$src/include/openssl" "$stage/include/"
echo "$version" >"$stage/version"
echo $(( $(date +%s) - start )) >"$stage/build-seconds"
touch "$stage/done"
rm -rf "$out"
mv "$stage" "$out"
log "OpenSSL $version built in $(cat "$out/build-seconds") s into $out"
echo "openssl=$out"
echo "headers=$headers_dir"
