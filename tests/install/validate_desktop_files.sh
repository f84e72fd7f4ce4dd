#!/usr/bin/env bash
# The desktop entry and the AppStream data as the desktop's own validators read them.
# Usage: validate_desktop_files.sh DESKTOP_FILE METAINFO_FILE
set -u
status=0
desktop-file-validate "$1" || { echo "FAIL desktop-file-validate $1"; status=1; }
appstreamcli validate --no-net "$2" || { echo "FAIL appstreamcli validate $2"; status=1; }
exit $status
