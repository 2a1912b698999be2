# Shared set-up for the project's commands: installs the Debian packages a
# build needs when they are missing, and knows where the source tree is.
# Sourced, not run.

NORV_ROOT=$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)

# Packages every build needs: compilers, binutils (the package tests read the
# libraries with nm, c++filt and readelf), CMake, the libraries, the test and
# benchmark frameworks, a JSON parser that the tests check JSON lines with,
# and clang's runtimes for the fuzz target.
NORV_BUILD_PACKAGES=(
  g++ clang libclang-rt-14-dev binutils cmake ninja-build pkg-config
  libace-dev libspdlog-dev libgtest-dev libgmock-dev libbenchmark-dev
  nlohmann-json3-dev
  # OpenSSL 3, for syslog over TLS
  libssl-dev
  # librelp, which the relp: and relp+tls: syslog targets go through
  librelp-dev
)

# What the format check needs: clang-format, and git to list the sources (and
# for the FetchContent test, which clones the kit).
NORV_FORMAT_PACKAGES=(clang-format git)

# What scripts/package needs besides a build: CPack's Debian generator reads
# file types with file and computes dependencies with dpkg-shlibdeps, and the
# build flags come from dpkg-buildflags (dpkg-dev).
NORV_PACKAGE_PACKAGES=(dpkg-dev file)

# What scripts/test needs besides a build. Add here, one a line, what a new
# check or a daemon that the tests start needs.
NORV_TEST_PACKAGES=(
  "${NORV_FORMAT_PACKAGES[@]}"
  "${NORV_PACKAGE_PACKAGES[@]}"
  lintian
  logrotate
  rsyslog
  # rsyslogd's TLS stream driver, and the openssl command that makes the
  # tests' certificates
  rsyslog-openssl
  openssl
  # rsyslogd's RELP (imrelp, omrelp), for the relp: and relp+tls: tests and
  # between the tiers of the deployment test
  rsyslog-relp
  # systemd-journald and journalctl, for the tests of the local syslog form and
  # of the journal destination
  systemd
)

# What scripts/measure-collector needs: rsyslogd with RELP and its TLS
# stream driver, the openssl command that makes the certificates, and ss
# (iproute2), which reads the bytes of the collector's connections.
NORV_COLLECTOR_PACKAGES=(rsyslog rsyslog-relp rsyslog-openssl openssl iproute2)

norv_missing_packages() {
  local pkg
  for pkg in "$@"; do
    if ! dpkg-query -W -f='${Status}' "$pkg" 2>/dev/null | grep -q 'install ok installed'; then
      printf '%s\n' "$pkg"
    fi
  done
}

# norv_install_packages PKG...: installs whichever of PKG are missing, with
# apt-get as root or through sudo, or stops with one line naming them.
norv_install_packages() {
  if ! command -v dpkg-query >/dev/null 2>&1 || ! command -v apt-get >/dev/null 2>&1; then
    echo "no dpkg-query or apt-get here: install these Debian packages or their equivalents: $*" >&2
    exit 1
  fi
  local missing
  mapfile -t missing < <(norv_missing_packages "$@")
  [ "${#missing[@]}" -eq 0 ] && return 0
  local apt=(apt-get)
  if [ "$(id -u)" -ne 0 ]; then
    if command -v sudo >/dev/null 2>&1 && sudo -n true 2>/dev/null; then
      apt=(sudo apt-get)
    else
      echo "missing Debian packages (install them as root): ${missing[*]}" >&2
      exit 1
    fi
  fi
  echo "installing: ${missing[*]}"
  if ! DEBIAN_FRONTEND=noninteractive "${apt[@]}" update -qq ||
    ! DEBIAN_FRONTEND=noninteractive "${apt[@]}" install -y -qq --no-install-recommends "${missing[@]}"; then
    echo "could not install the Debian packages: ${missing[*]}" >&2
    exit 1
  fi
}

# norv_build PRESET [TARGET]: configures (once) and builds one preset.
norv_build() {
  local preset=$1
  shift
  cmake --preset "$preset" >/dev/null
  cmake --build --preset "$preset" "$@"
}
