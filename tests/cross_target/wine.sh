#!/usr/bin/env bash
# The one way this project runs its Windows builds under wine, for CTest, compare.py and the
# unload check alike.
#
# usage: wine.sh i686|x86_64 PREFIX start|stop
#        wine.sh i686|x86_64 PREFIX run PROGRAM [ARG]...
#
# start makes PREFIX (a 64-bit prefix, which runs 32-bit programs as 64-bit Windows does) or
# brings it up to date, and leaves its server running for the runs that follow; stop ends it.
#
# - Each loader is called by its path: once wine32 is installed, the `wine` command starts the
#   32-bit loader for every program, 64-bit ones included, and a 64-bit program then runs
#   under the emulator or not at all.
# - The 32-bit loader is an i386 program, which these machines run only through qemu-i386
#   registered with binfmt_misc (tests/run_all.sh registers it). QEMU_RESERVED_VA gives the
#   emulated process 2 GiB and the 16 MiB above, where wine maps its shared user data: qemu
#   7.2 searches its reserved space page by page for every mapping, so a whole 4 GiB costs
#   each process 40-60 s before it starts, against 3-4 s with this.
# - One OpenMP thread under the emulator: a thread team crashes or hangs a 32-bit wine process
#   under qemu-i386, or gives wrong bytes, this project's code or not; the 32-bit DLLs' serial
#   table fill is what can be checked here. The 64-bit DLLs run their real thread teams.
# - No debugger: a crash ends the process with wine's "Unhandled ..." line instead of waiting
#   in winedbg for someone to look.
set -euo pipefail
arch=$1 prefix=$2 verb=$3
shift 3
export WINEPREFIX=$prefix WINEARCH=win64 WINEDEBUG=-all WINEDLLOVERRIDES=winedbg.exe=d
# Also for the 32-bit helpers that a 64-bit prefix's set-up starts.
export QEMU_RESERVED_VA=0x81000000
case $arch in
  x86_64) loader=/usr/lib/wine/wine64 ;;
  i686)
    loader=/usr/lib/wine/wine
    export OMP_NUM_THREADS=1
    ;;
  *) echo "wine.sh: unknown architecture '$arch'" >&2; exit 2 ;;
esac
case $verb in
  # The programs a starting server brings up on the side (services, devices) inherit the
  # starter's open files and would hold a caller's pipes open until the server ends: started
  # here, away from them.
  start)
    { wineserver -k || true; mkdir -p "$prefix" && wineserver -p &&
      /usr/lib/wine/wine64 wineboot -i; } </dev/null >/dev/null 2>&1
    ;;
  stop) wineserver -k || true ;;
  run) exec "$loader" "$@" ;;
  *) echo "wine.sh: unknown verb '$verb'" >&2; exit 2 ;;
esac
