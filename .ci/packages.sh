# Installs the Debian packages of .ci/packages that the given verbs need and
# the machine lacks. Sourced by build.sh and .ci/run.
#
#   install_packages VERB...
#
# As root apt-get runs directly, otherwise through sudo when sudo asks for no
# password; without either, the command to run is printed and the caller
# stops.
install_packages() {
  local list
  list="$(dirname "${BASH_SOURCE[0]}")/packages"
  local missing=() verbs package file verb wanted
  while read -r verbs package file; do
    [[ -z $verbs || $verbs == \#* ]] && continue
    for verb in "$@"; do
      for wanted in ${verbs//,/ }; do
        if [[ $wanted == "$verb" && ! -e $file && " ${missing[*]} " != *" $package "* ]]; then
          missing+=("$package")
        fi
      done
    done
  done <"$list"
  ((${#missing[@]} == 0)) && return 0

  local install=()
  if [[ $(id -u) -ne 0 ]]; then
    if command -v sudo >/dev/null && sudo -n true 2>/dev/null; then
      install=(sudo)
    else
      echo "missing Debian packages: ${missing[*]}" >&2
      echo "run as root, or with sudo:  apt-get install --no-install-recommends ${missing[*]}" >&2
      return 1
    fi
  fi
  echo "Installing ${missing[*]} ..." >&2
  "${install[@]}" apt-get update -qq
  DEBIAN_FRONTEND=noninteractive "${install[@]}" apt-get install -y -qq --no-install-recommends "${missing[@]}" >/dev/null
}
