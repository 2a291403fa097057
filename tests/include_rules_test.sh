#!/usr/bin/env bash
# Every #include runs one way. Each row of the table below names files (a
# folder: the files directly in it; or a glob) and what they may include; a
# file whose include no token of its row admits fails the test, and so does a
# row that names no file, a file that two rows claim, and a file of a whole
# tree below that no row claims.
#
# Tokens of a row:
#   <std>     a standard C++ header: <vector>, <cstdint>
#   <posix>   a header of the POSIX system interface: <unistd.h>, <sys/stat.h>
#             (the names are in posix_headers below; add one when it is needed)
#   <host>    any other <...> header: the host's libraries (<png.h>, <SDL.h>,
#             <emscripten.h>, <nlohmann/json.hpp>)
#   dir/      any "..." header under that include path: "base/paths.h"
#   dir/x.h   that one header
#   @FILES    everything that the row for FILES may include
#
# Usage: include_rules_test.sh CHECKOUT
set -euo pipefail
root="$1"

rules='
# files                           may include
src/platform                      <std>
# The viewer: base, then devices, then tiles and render (never each other),
# then interact, then driver; the platform interface and nothing of a host.
src/base                          <std> platform/ base/
src/devices                       @src/base devices/
src/tiles                         @src/devices tiles/
src/render                        @src/devices render/
src/interact                      @src/tiles @src/render interact/
src/driver                        @src/interact driver/
# The emulated PC: devices, then harness, then frontend, then the machine and
# the services, then the entry points that start the viewer.
src/emulated_pc/devices           <std> <posix> platform/ emulated_pc/devices/
src/emulated_pc/harness           @src/emulated_pc/devices <host> emulated_pc/harness/
src/emulated_pc/frontend          @src/emulated_pc/harness emulated_pc/frontend/
src/emulated_pc/machine.*         @src/emulated_pc/frontend emulated_pc/machine.h
src/emulated_pc/pc_services.cpp   @src/emulated_pc/machine.*
src/emulated_pc/*main.cpp         @src/emulated_pc/machine.* driver/run_driver.h
# The tools: their shared library over the formats of the viewer and the
# devices of the emulated PC; the presentation over the standard library, so
# that the browser build compiles it; the study model over both; analysis
# over the model; the programs on top. The store takes from the model only
# the plain struct of a participant plan.
tools/common                      <std> <posix> <host> base/ platform/ render/overview_map.h emulated_pc/devices/ common/
tools/presentation                <std> render/overview_map.h presentation/
tools/study_model                 @tools/common @tools/presentation interact/trajectory.h study_model/
tools/analysis                    @tools/study_model interact/trajectory.h analysis/
tools/video                       @tools/common video/
tools/mosaic_tool                 @tools/analysis @tools/video emulated_pc/ driver/run_driver.h mosaic_tool/
tools/study                       @tools/study_model emulated_pc/frontend/front_end_choice.h emulated_pc/harness/shown_text.h interact/trajectory.h platform/timer_tick.h study/
tools/serve/store                 <std> <host> serve/store/ study_model/participant_plan.h study_model/participant_answer.h
# The server shows the admin the study report of mosaic-tool.
tools/serve                       @tools/study_model serve/ mosaic_tool/study_report.h
# The DOS platform implements the interface and starts the viewer.
src/dos_pc                        <std> platform/ driver/run_driver.h dos_pc/
# The presentation module of the page: the screens of the study in the
# palette and screen pictures of the emulated PC.
web                               <std> <host> presentation/ emulated_pc/devices/ emulated_pc/harness/screenshot.h
# The demo data set is written by the tile encoder of the tools.
demo                              <std> common/
# The harness around the programs, for the tests and the benchmarks: it
# starts them, PostgreSQL and mosaic-serve, and reads what the store kept.
harness                           <std> <posix> <host> serve/store/result_store.h study_model/ mosaic_run.h online_study.h postgres_server.h serve_harness.h test_files.h
# The benchmarks: the redraw and start of the viewer, inputs of the analysis, the
# load client, and the server benchmarks on the harness.
bench                             <std> <posix> <host> @tools/analysis @src/render driver/run_driver.h emulated_pc/machine.h redraw_setup.h mosaic_run.h online_study.h postgres_server.h serve_harness.h
'
# Trees of which every source file (.h, .hpp, .c, .cpp) must be claimed by a row.
whole_trees=(src/platform src/emulated_pc src/dos_pc tools web bench demo harness)
posix_headers='sys/[a-z_]+|unistd|fcntl|dirent|signal|spawn|poll|pthread|termios'
include_line='^[[:space:]]*#[[:space:]]*include[[:space:]]*(<[^>]*>|"[^"]*")[[:space:]]*(//.*)?$'
shopt -s nullglob

declare -A allowed=()   # row -> its tokens, @references still in them
declare -a rows=()
while read -r files tokens; do
  [[ -z $files || $files == \#* ]] && continue
  allowed[$files]="$tokens"
  rows+=("$files")
done <<< "$rules"

failures=0
fail() { echo "$1"; failures=$((failures + 1)); }

# The tokens of a row, with every @reference replaced by its row's tokens,
# appended to the array expanded.
expand() {
  local row="$1" depth="$2" token list
  if (( depth > ${#rows[@]} )); then fail "rule table: the references from $row go round in a circle"; return; fi
  read -r -a list <<< "${allowed[$row]}"
  for token in "${list[@]}"; do
    if [[ $token != @* ]]; then expanded+=("$token")
    elif [[ -z ${allowed[${token#@}]+set} ]]; then fail "rule table: $row refers to $token, which has no row"
    else expand "${token#@}" $((depth + 1)); fi
  done
}

# Whether the include text (<name> or "name") is admitted by one of the tokens.
admits() {
  local include="$1" token name kind
  shift
  if [[ $include == \<*\> ]]; then
    name="${include:1:${#include}-2}"
    if [[ $name =~ ^[a-z_]+$ ]]; then kind='<std>'
    elif [[ $name =~ ^($posix_headers)\.h$ ]]; then kind='<posix>'
    else kind='<host>'; fi
    for token in "$@"; do [[ $token == "$kind" ]] && return 0; done
    return 1
  fi
  name="${include:1:${#include}-2}"
  [[ $name == /* || $name == ../* || $name == */../* ]] && return 1
  for token in "$@"; do
    [[ $token == \<*\> ]] && continue
    if [[ $token == */ ]]; then [[ $name == "$token"* ]] && return 0
    else [[ $name == "$token" ]] && return 0; fi
  done
  return 1
}

declare -A claimed=()   # file -> its row
for row in "${rows[@]}"; do
  expanded=()
  expand "$row" 0
  mapfile -t tokens < <(printf '%s\n' "${expanded[@]}" | sort -u)
  if [[ -d $root/$row ]]; then pattern="$root/$row/*"; else pattern="$root/$row"; fi
  matched=0
  for file in $pattern; do
    [[ -f $file ]] || continue
    matched=1
    if [[ -n ${claimed[$file]+set} ]]; then
      fail "$file: claimed by two rows, ${claimed[$file]} and $row"; continue
    fi
    claimed[$file]="$row"
    while IFS=: read -r number line; do
      if [[ $line =~ $include_line ]]; then
        include="${BASH_REMATCH[1]}"
        if ! admits "$include" "${tokens[@]}"; then
          fail "$file:$number: $row may not include $include (it may: ${tokens[*]})"
        fi
      else
        fail "$file:$number: not an include the rules can judge: $line"
      fi
    done < <(grep -nE '^[[:space:]]*#[[:space:]]*include' "$file" || true)
  done
  if (( ! matched )); then fail "rule table: the row $row names no file"; fi
done

for tree in "${whole_trees[@]}"; do
  while IFS= read -r file; do
    [[ -n ${claimed[$file]+set} ]] || fail "$file: no row of the rule table says what it may include"
  done < <(find "$root/$tree" -type f \( -name '*.h' -o -name '*.hpp' -o -name '*.cpp' -o -name '*.c' \) | sort)
done

if (( failures )); then echo "$failures include rule failures"; exit 1; fi
echo "includes run one way: ${#claimed[@]} files in ${#rows[@]} rows"
