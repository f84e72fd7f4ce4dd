#!/usr/bin/env bash
# Installs the build into a temporary prefix and starts the installed program offscreen, stopping it once its
# start-up has ended.
#   installed_program.sh start BUILD     every shipped file in place; the program, also as a copy in bin/, finds them
#                                        all from a fresh folder, and names a file taken away
#   installed_program.sh launcher BUILD  the menu launcher starts it in $XDG_DATA_HOME/quillora (or
#                                        ~/.local/share/quillora), where norvane_config.ini lands
#   installed_program.sh demo BUILD      against the build's loopback sample sites, the installed quillora-cli
#                                        searches, downloads a book and converts it to epub with the installed
#                                        converter; as an ordinary user too when run as root
set -u
mode="$1"
build="$2"
root="$(mktemp -d)"
trap 'rm -rf "$root"' EXIT
prefix="$root/usr"
status=0
fail() { echo "FAIL $*"; status=1; }

if ! cmake --install "$build" --prefix "$prefix" >"$root/install.log" 2>&1; then
  cat "$root/install.log"
  exit 1
fi

# Runs a command offscreen in a folder, through env (so -u NAME and NAME=VALUE may come first), until its log shows the end
# of start-up (at most 60 seconds), then stops it. The log is left in $root/out.log.
run_until_started() {
  local folder="$1"
  shift
  rm -f "$root/out.log"
  (cd "$folder" && export QT_QPA_PLATFORM=offscreen && exec env "$@" >"$root/out.log" 2>&1) &
  local pid=$!
  for _ in $(seq 1 120); do
    grep -q "<---初始化完成!!!" "$root/out.log" 2>/dev/null && break
    kill -0 "$pid" 2>/dev/null || break
    sleep 0.5
  done
  # The window opens after start-up; a moment more shows that the program keeps running.
  sleep 1
  kill -0 "$pid" 2>/dev/null || fail "the program ended by itself"
  kill "$pid" 2>/dev/null
  wait "$pid" 2>/dev/null
  if ! grep -q "<---初始化完成!!!" "$root/out.log"; then
    fail "start-up did not end"
    cat "$root/out.log"
  fi
}

fresh_folder() {
  local folder
  folder="$(mktemp -d -p "$root")"
  echo "$folder"
}

check_start() {
  local installed="$prefix/lib/quillora"
  for file in quillora ico/logo.ico img/loading_grey.gif img/no_img.png kaf-cli/kaf-cli kaf-cli/no_img.png \
    kindlegen/kindlegen; do
    [ -f "$installed/$file" ] || fail "not installed: lib/quillora/$file"
  done
  for file in bin/quillora bin/quillora-desktop share/applications/io.github.quillora.Quillora.desktop \
    share/metainfo/io.github.quillora.Quillora.metainfo.xml; do
    [ -e "$prefix/$file" ] || fail "not installed: $file"
  done
  for size in 16 32 48 64 128 256; do
    [ -f "$prefix/share/icons/hicolor/${size}x${size}/apps/io.github.quillora.Quillora.png" ] ||
      fail "no ${size}x${size} icon"
  done

  # As installed (bin/quillora a link into lib/quillora), and as a copy of the program in bin/.
  for how in link copy; do
    if [ "$how" = copy ]; then
      cp --remove-destination "$installed/quillora" "$prefix/bin/quillora"
    fi
    local folder
    folder="$(fresh_folder)"
    run_until_started "$folder" "$prefix/bin/quillora"
    if grep -q "缺少资源文件" "$root/out.log"; then
      fail "$how: shipped files not found"
      grep "缺少资源文件" "$root/out.log"
    fi
    [ -f "$folder/norvane_config.ini" ] || fail "$how: no settings file in the working folder"
  done

  # The installed converter makes an e-book in a folder of the user's own.
  local work
  work="$(fresh_folder)"
  printf '第1章 开始\n正文一。\n第2章 继续\n正文二。\n' >"$work/书.txt"
  cp "$installed/kaf-cli/no_img.png" "$work/"
  (cd "$work" && "$installed/kaf-cli/kaf-cli" -filename "$work/书.txt" -format epub -cover no_img.png) \
    >"$root/kaf.log" 2>&1
  grep -q "转换完成" "$root/kaf.log" && [ -s "$work/书.epub" ] || { fail "the installed kaf-cli made no epub"; cat "$root/kaf.log"; }

  # A damaged installation is named in the log.
  rm "$installed/kindlegen/kindlegen"
  run_until_started "$(fresh_folder)" "$prefix/bin/quillora"
  grep -qF "<---缺少资源文件：$installed/kindlegen/kindlegen" "$root/out.log" ||
    fail "the missing kindlegen was not named"
}

check_launcher() {
  local elsewhere
  elsewhere="$(fresh_folder)"
  # XDG_DATA_HOME set, and unset (the default under HOME); the folder is made by the launcher.
  run_until_started "$elsewhere" XDG_DATA_HOME="$root/data" "$prefix/bin/quillora-desktop"
  [ -f "$root/data/quillora/norvane_config.ini" ] || fail "no settings file in \$XDG_DATA_HOME/quillora"
  run_until_started "$elsewhere" -u XDG_DATA_HOME HOME="$root/home" "$prefix/bin/quillora-desktop"
  [ -f "$root/home/.local/share/quillora/norvane_config.ini" ] || fail "no settings file in ~/.local/share/quillora"
  [ ! -e "$elsewhere/norvane_config.ini" ] || fail "the launcher wrote into the folder it was started in"
}

# One search, download and epub conversion in a fresh demo folder, by the given user (empty: this one).
demo_download() {
  local user="$1" demo
  demo="$(fresh_folder)"
  mkdir -p "$demo/downloads"
  local as=()
  if [ -n "$user" ]; then
    chown -R "$user" "$demo"
    as=(setpriv --reuid="$user" --regid="$(id -g "$user")" --clear-groups env HOME="$demo" XDG_CACHE_HOME="$demo/cache")
  fi
  "$build/sample-sites/sample-sites" --config "$demo/norvane_config.ini" --download-path "$demo/downloads" \
    >"$root/sites.log" 2>&1 &
  local server=$!
  for _ in $(seq 1 100); do
    [ -s "$demo/norvane_config.ini" ] && break
    sleep 0.1
  done
  [ -n "$user" ] && chown "$user" "$demo/norvane_config.ini"
  local cli="$prefix/bin/quillora-cli" url
  url="$(cd "$demo" && timeout 60 "${as[@]}" "$cli" search 星河 --source Aoshi --json 2>"$root/cli.log" |
    sed -n 's/.*"book_url":"\([^"]*\)".*/\1/p' | head -1)"
  if [ -z "$url" ]; then
    fail "${user:-this user}: the installed client found nothing"
    cat "$root/cli.log"
  else
    (cd "$demo" && timeout 120 "${as[@]}" "$cli" download "$url" --source Aoshi --format epub --to downloads) \
      >"$root/cli.log" 2>&1 || true
    if ! grep -q "转换成功" "$root/cli.log" || ! ls "$demo"/downloads/*.epub >/dev/null 2>&1; then
      fail "${user:-this user}: the installed client made no epub"
      cat "$root/cli.log"
    fi
    if [ -n "$user" ] && [ ! -f "$demo/cache/quillora/kaf-cli/no_img.png" ]; then
      fail "$user: the conversion did not run in the user's cache"
    fi
  fi
  kill "$server" 2>/dev/null
  wait "$server" 2>/dev/null
}

check_demo() {
  [ -x "$prefix/bin/quillora-cli" ] || { echo "no quillora-cli installed"; return; }
  demo_download ""
  # An ordinary user may not write the installed converter folder: the conversion runs in the user's cache.
  if [ "$(id -u)" -eq 0 ] && command -v setpriv >/dev/null; then
    chmod 755 "$root"
    demo_download nobody
  fi
}

case "$mode" in
  start) check_start ;;
  launcher) check_launcher ;;
  demo) check_demo ;;
  *) echo "unknown mode $mode"; exit 2 ;;
esac
exit $status
