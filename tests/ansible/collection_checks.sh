#!/usr/bin/env bash
# The maintainers' checks of the collection corvian.plc, with Debian's tools
# only (no PyPI on the build machines):
#   collection_checks.sh lint    ansible-lint --profile production in the collection
#   collection_checks.sh sanity  validate-modules, the tool ansible-test sanity runs,
#                                on every module and plugin (ansible-test sanity itself
#                                wants a virtualenv with pip, which cannot be made offline)
#   collection_checks.sh units   ansible-test units --local
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
collections=$(cd "$here/../../ansible" && pwd)
collection=$collections/ansible_collections/corvian/plc
# Debian's python3 and tools, the ones ansible-core is installed for.
export PATH=/usr/bin:/bin:$PATH
export ANSIBLE_COLLECTIONS_PATH=$collections ANSIBLE_NOCOLOR=1 PY_COLORS=0
python_version=$(/usr/bin/python3 -c 'import sys; print("%d.%d" % sys.version_info[:2])')
cd "$collection"

case "${1:-}" in
lint)
    command -v ansible-lint >/dev/null || { echo "ansible-lint is not installed (./dev deps)"; exit 1; }
    ansible-lint --profile production --nocolor --offline
    ;;
sanity)
    tool=$(/usr/bin/python3 -c 'import ansible_test, os; print(os.path.join(os.path.dirname(ansible_test.__file__), "_util/controller/sanity/validate-modules/validate.py"))')
    version=$(sed -n 's/^version: *//p' galaxy.yml)
    run() {
        PYTHONPATH=$collections /usr/bin/python3 "$tool" --format plain --arg-spec \
            --collection ansible_collections/corvian/plc --collection-version "$version" "$@"
    }
    run plugins/modules/*.py
    run --plugin-type lookup plugins/lookup/*.py
    echo "validate-modules: nothing found"
    ;;
units)
    ansible-test units --local --python-interpreter /usr/bin/python3 --python "$python_version" \
        --color no
    ;;
*)
    echo "usage: $0 lint|sanity|units" >&2
    exit 2
    ;;
esac
