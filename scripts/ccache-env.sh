# Sourced by build.sh, test.sh and fuzz.sh, after they set $top: the ccache
# settings every tree compiles with.
# Paths are hashed relative to the checkout, so another clone of the same
# commit finds the same objects.
export CCACHE_BASEDIR="$top"
export CCACHE_NOHASHDIR=1
# A miss compiles once: ccache takes the headers from the compiler's
# dependency file instead of running the preprocessor first (a tenth of the
# CPU of a cold batched compile, measured).
export CCACHE_DEPEND="${CCACHE_DEPEND:-1}"
export CCACHE_MAXSIZE="${CCACHE_MAXSIZE:-5G}"
