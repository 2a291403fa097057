# The browser build (Emscripten): the viewer and the emulated PC as
# WebAssembly with the browser front end, the study's presentation, and the
# study page beside them in MOSAIC_WEB_OUTPUT (build/web/).
set(MOSAIC_WEB_OUTPUT ${CMAKE_BINARY_DIR}/web CACHE PATH "Where the page and the program go")

# Bulk memory: memcpy and memset become wasm's memory.copy and memory.fill
# instead of loops, for the viewer's copies of the view.
string(APPEND CMAKE_CXX_FLAGS " -mbulk-memory")
string(APPEND CMAKE_EXE_LINKER_FLAGS " -mbulk-memory")

# libpng and SDL2 stay out: the page shows the screen and hands pictures over raw.
list(REMOVE_ITEM EMULATED_PC_SOURCES
  ${CMAKE_SOURCE_DIR}/src/emulated_pc/harness/screenshot.cpp
  ${CMAKE_SOURCE_DIR}/src/emulated_pc/frontend/window_front_end.cpp
  ${CMAKE_SOURCE_DIR}/src/emulated_pc/frontend/front_end_choice.cpp)
add_library(emulated_pc STATIC ${EMULATED_PC_SOURCES} ${BROWSER_ONLY_SOURCES})
target_include_directories(emulated_pc PUBLIC src)

add_executable(mosaic src/emulated_pc/browser_main.cpp)
target_link_libraries(mosaic PRIVATE mosaic_viewer emulated_pc)
# Asyncify lets the program's waits return to the browser without changing
# the program; every trial is a fresh instance that exits as a process does.
# fflush lets the page read a file the program is still writing as far as
# the program has written it, for the snapshots of a running recording.
target_link_options(mosaic PRIVATE
  -sASYNCIFY=1 -sASYNCIFY_STACK_SIZE=65536
  -sMODULARIZE=1 -sEXPORT_NAME=createMosaic -sENVIRONMENT=web
  -sINVOKE_RUN=0 -sEXIT_RUNTIME=1 -sFORCE_FILESYSTEM=1 -sALLOW_MEMORY_GROWTH=1
  "-sEXPORTED_FUNCTIONS=['_main','_fflush']" "-sEXPORTED_RUNTIME_METHODS=['callMain','FS','ENV']")
set_target_properties(mosaic PROPERTIES SUFFIX .js RUNTIME_OUTPUT_DIRECTORY ${MOSAIC_WEB_OUTPUT})

# The study's screens and order of trials, drawn by the native runner's code,
# in a small module of its own that the page loads once and calls directly.
add_subdirectory(tools/presentation)
add_executable(mosaic_presentation_module web/presentation_module.cpp)
target_link_libraries(mosaic_presentation_module PRIVATE mosaic_presentation emulated_pc)
# WASM_BIGINT: a seed reaches the order as a BigInt, all 64 bits of it.
target_link_options(mosaic_presentation_module PRIVATE
  -sMODULARIZE=1 -sEXPORT_ES6=1 -sEXPORT_NAME=createPresentation -sENVIRONMENT=web -sWASM_BIGINT=1
  "-sEXPORTED_FUNCTIONS=['_malloc','_free']" "-sEXPORTED_RUNTIME_METHODS=['ccall']")
set_target_properties(mosaic_presentation_module PROPERTIES
  OUTPUT_NAME mosaic_presentation SUFFIX .js RUNTIME_OUTPUT_DIRECTORY ${MOSAIC_WEB_OUTPUT})

file(GLOB WEB_PAGE_FILES CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/web/page/*)
foreach(page_file ${WEB_PAGE_FILES})
  get_filename_component(page_name ${page_file} NAME)
  configure_file(${page_file} ${MOSAIC_WEB_OUTPUT}/${page_name} COPYONLY)
endforeach()
# The admin's page, which replays recordings with the page's own modules.
file(GLOB WEB_ADMIN_FILES CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/web/admin/*)
foreach(admin_file ${WEB_ADMIN_FILES})
  get_filename_component(admin_name ${admin_file} NAME)
  configure_file(${admin_file} ${MOSAIC_WEB_OUTPUT}/admin/${admin_name} COPYONLY)
endforeach()

# The redraw timings as WebAssembly under node, beside the native ones
# (scripts/web-redraw-ratio.sh); not part of the page.
add_executable(redraw_timing bench/redraw_timing.cpp)
target_link_libraries(redraw_timing PRIVATE mosaic_viewer emulated_pc)
# One file: node then reads no .wasm beside it (its fetch takes no file path).
target_link_options(redraw_timing PRIVATE -sENVIRONMENT=node -sSINGLE_FILE=1)
set_target_properties(redraw_timing PROPERTIES SUFFIX .js)
