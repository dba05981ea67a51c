# Installs with apt-get whatever of the build and test tools this machine lacks.
# Sourced by run.sh and test.sh; "ensure_deps build" or "ensure_deps test".
ensure_deps() {
  local want=(build-essential cmake ninja-build pkg-config qt6-base-dev zlib1g-dev fonts-dejavu-core)
  if [ "${1:-build}" = test ]; then
    want+=(libgtest-dev libgmock-dev libbenchmark-dev libdeflate-dev python3 libarchive-tools 7zip
           default-jdk-headless clang libclang-rt-14-dev systemd util-linux
           desktop-file-utils man-db file binutils)
  fi
  local missing=()
  for p in "${want[@]}"; do
    dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed' || missing+=("$p")
  done
  if [ ${#missing[@]} -gt 0 ]; then
    echo "Installing: ${missing[*]}"
    if [ "$(id -u)" -ne 0 ]; then
      echo "These packages are missing and installing them needs root: ${missing[*]}" >&2
      return 1
    fi
    export DEBIAN_FRONTEND=noninteractive
    apt-get update -qq
    apt-get install -y -qq --no-install-recommends "${missing[@]}" >/dev/null
  fi
}
