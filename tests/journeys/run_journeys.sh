#!/usr/bin/env bash
# Runs the journeys:  run_journeys.sh WINE32 PREFIX JOURNEYS.exe [GTEST ARGUMENTS...]
#
# The journeys work the dialogs and store settings, so they get a Wine prefix of their own (made
# once, under a lock, in the build folder: the user's settings are never touched) and an X
# server of their own (no other program's window can take the focus from the dialogs).
set -euo pipefail
wine32=$1 prefix=$2 program=$3
shift 3
export WINEPREFIX=$prefix DV_JOURNEYS=1
mkdir -p "$(dirname "$prefix")"
{
  flock 9
  if [[ ! -f $prefix/system.reg ]]; then
    "$wine32" wineboot -i >/dev/null 2>&1
    # A virtual desktop: Wine draws the window frames itself, as a window manager would.
    "$wine32" reg add 'HKCU\Software\Wine\Explorer' /v Desktop /d Default /f >/dev/null 2>&1
    "$wine32" reg add 'HKCU\Software\Wine\Explorer\Desktops' /v Default /d 1280x1024 /f >/dev/null 2>&1
    WINEPREFIX=$prefix /usr/lib/wine/wineserver -w || true
  fi
} 9>"$prefix.lock"
exec xvfb-run -a -s '-screen 0 1280x1024x24' "$wine32" "$program" "$@"
