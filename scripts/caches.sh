# Sourced by every script that builds: where the caches that outlive a build
# folder live, and how many compile jobs a build runs. One rule for all, so
# that a run of one script warms the caches of the others:
#   ccache                  $CCACHE_DIR, else ${XDG_CACHE_HOME:-~/.cache}/ccache
#   OpenSSL for mingw-w64   $HALV_MINGW_DEPS_CACHE, else ${XDG_CACHE_HOME:-~/.cache}/halv-mingw-deps
#   compile jobs            $HALV_JOBS, else every core
# (ccache on its own would pick the same folder, unless an old ~/.ccache
# exists; the variable settles it.)
halv_cache_home=${XDG_CACHE_HOME:-$HOME/.cache}
export CCACHE_DIR=${CCACHE_DIR:-$halv_cache_home/ccache}
export HALV_MINGW_DEPS_CACHE=${HALV_MINGW_DEPS_CACHE:-$halv_cache_home/halv-mingw-deps}
export HALV_JOBS=${HALV_JOBS:-$(nproc)}
unset halv_cache_home
