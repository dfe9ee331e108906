#!/bin/sh
# The extended program for a kernel's Install["cirrovex-extended"]: the vendor build's
# cirrovex, installed beside this folder, with --extended and the kernel's link arguments.
here=$(cd "$(dirname "$0")" && pwd)
exec "$here/../../cirrovex/$(basename "$here")/cirrovex" --extended "$@"
