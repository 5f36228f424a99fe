# The tests of gui/ (included by tests/CMakeLists.txt).

include(${CMAKE_CURRENT_SOURCE_DIR}/gui/harness/harness.cmake)
kbvarno_tests(gui_tests gui varno_gui)
# The SDL tests load the libraries of linOS/, and a stand-in library that
# lacks most SDL functions.
if(TARGET gui_tests)
  add_library(sdl3_stub SHARED gui/sdl3_stub.c)
  add_dependencies(gui_tests sdl3_stub)
  target_compile_definitions(gui_tests PRIVATE KBVARNO_TEST_LINOS="${KBVARNO_OUT}/linOS"
                                               KBVARNO_TEST_SDL3_STUB="$<TARGET_FILE:sdl3_stub>")
  target_link_libraries(gui_tests PRIVATE kbgui_test_harness)
  # The PDF binding's tests also open a reduced stand-in of libpdfium.so.
  add_library(pdfium_stub SHARED gui/pdf/pdfium_stub.c)
  add_dependencies(gui_tests pdfium_stub)
  target_compile_definitions(gui_tests PRIVATE KBVARNO_TEST_PDFIUM_STUB="$<TARGET_FILE:pdfium_stub>")
  add_subdirectory(gui/demo)
endif()

# The SDL fake, instrumented once for each sanitizer's programs (the UI
# loop calls it from its threads).
foreach(_f IN LISTS KBVARNO_SAN_FLAVOURS)
  add_library(kbgui_fake_sdl_${_f} STATIC EXCLUDE_FROM_ALL gui/harness/fake_sdl.cpp)
  target_include_directories(kbgui_fake_sdl_${_f} PRIVATE ${CMAKE_SOURCE_DIR})
  target_link_libraries(kbgui_fake_sdl_${_f} PUBLIC varno_gui_${_f})
endforeach()

# add_gui_tsan_test(<target> <name>): the program <target> from
# gui/tsan/<name>_tsan.cpp over the fake SDL and the toolkit's
# ThreadSanitizer library, run as the test gui/tsan/<name>, which fails on
# the first race reported.
function(add_gui_tsan_test target name)
  add_executable(${target} gui/tsan/${name}_tsan.cpp)
  target_include_directories(${target} PRIVATE ${CMAKE_SOURCE_DIR})
  target_link_libraries(${target} PRIVATE kbgui_fake_sdl_tsan varno_gui_tsan Threads::Threads ${CMAKE_DL_LIBS})
  add_test(NAME gui/tsan/${name} COMMAND ${target})
  set_tests_properties(gui/tsan/${name} PROPERTIES TIMEOUT 120 PROCESSORS 2
    ENVIRONMENT "TSAN_OPTIONS=halt_on_error=1 second_deadlock_stack=1")
endfunction()

# The GUI core under ThreadSanitizer: threads that build, emit and draw at
# once.
add_gui_tsan_test(gui_core_tsan core_threads)
# The UI loop under ThreadSanitizer: the loop, its dispatcher and handler
# threads, direct dialog events and script threads at once.
add_gui_tsan_test(gui_loop_tsan loop_threads)

# add_xvfb_demo(DEMO SOURCE LIBRARY RUNNER [XVFB ARG...] [ARGS ARG...]): the
# demo program DEMO, built from SOURCE against LIBRARY, and in XVFB_DEMO_CMD
# (the caller's) the command that runs the script RUNNER on it under an Xvfb
# of its own (xvfb_run.sh, given the XVFB arguments), the demo first, then
# the ARGS; each test adds its case.
function(add_xvfb_demo demo source library runner)
  cmake_parse_arguments(PARSE_ARGV 4 arg "" "" "XVFB;ARGS")
  add_executable(${demo} ${source})
  target_link_libraries(${demo} PRIVATE ${library})
  set(XVFB_DEMO_CMD bash ${CMAKE_CURRENT_SOURCE_DIR}/gui/xvfb/xvfb_run.sh ${arg_XVFB} bash ${runner}
      $<TARGET_FILE:${demo}> ${arg_ARGS} PARENT_SCOPE)
endfunction()

# add_xvfb_test(NAME TIMEOUT COMMAND...): a demo's test, the runtime's
# libraries found through KBGUI_PATH.
function(add_xvfb_test name timeout)
  add_test(NAME ${name} COMMAND ${ARGN})
  set_tests_properties(${name} PROPERTIES TIMEOUT ${timeout} ENVIRONMENT "KBGUI_PATH=${KBVARNO_OUT}")
endfunction()

# Real windows: the GUI core's demo under an Xvfb that the script starts,
# driven by xdotool and captured by import (screenshots in build/screenshots/).
add_xvfb_demo(gui_xvfb_focus_demo gui/xvfb/focus_demo.cpp kbgui_test_harness ${CMAKE_CURRENT_SOURCE_DIR}/gui/xvfb/run_focus.sh
              ARGS ${KBGUI_SCREENSHOTS})
add_test(NAME gui/xvfb/focus COMMAND ${XVFB_DEMO_CMD})
set_tests_properties(gui/xvfb/focus PROPERTIES TIMEOUT 120)

# The lists demo under Xvfb: menu, Combo Box at the bottom edge, Table and
# TreeView give their exact events; window screenshots in the four themes.
add_xvfb_demo(gui_xvfb_lists_demo gui/xvfb/lists_demo.cpp varno_gui ${CMAKE_CURRENT_SOURCE_DIR}/gui/xvfb/run_lists.sh ARGS ${KBGUI_SCREENSHOTS})
add_xvfb_test(gui/xvfb/lists 120 ${XVFB_DEMO_CMD} evenements)
foreach(_theme linux linux-sombre macos macos-sombre)
  add_xvfb_test(gui/xvfb/lists-${_theme} 120 ${XVFB_DEMO_CMD} vues ${_theme})
endforeach()

# The planning demo under Xvfb: a Kanban card dragged to another list gives
# Selection then Change; a press on a greyed Calendar day gives one Change
# and shows its month.
add_xvfb_demo(gui_xvfb_charts_demo gui/xvfb/charts_demo.cpp varno_gui ${CMAKE_CURRENT_SOURCE_DIR}/gui/xvfb/run_charts.sh ARGS ${KBGUI_SCREENSHOTS})
add_xvfb_test(gui/xvfb/charts 120 ${XVFB_DEMO_CMD})

# The PDF viewer under Xvfb: libtasn1.pdf with thumbnails and outline
# (screenshots), End, a selection copied with Ctrl+C, a rectangle drawn
# with the Rectangle tool, and the first page against pdftoppm -r 72.
add_xvfb_demo(gui_xvfb_pdf_demo gui/xvfb/pdf_demo.cpp varno_gui ${CMAKE_CURRENT_SOURCE_DIR}/gui/xvfb/run_pdf.sh ARGS ${KBGUI_SCREENSHOTS})
foreach(_case vues outils pixels)
  add_xvfb_test(gui/xvfb/pdf-${_case} 120 ${XVFB_DEMO_CMD} ${_case})
endforeach()

# The inputs demo under Xvfb: typing, the clipboard (read with xclip), a
# double click, the Spin's arrows, a caption set from a script thread, and
# screenshots of the fields in the four themes.
add_xvfb_demo(gui_xvfb_inputs_demo gui/xvfb/inputs_demo.cpp varno_gui ${CMAKE_CURRENT_SOURCE_DIR}/gui/xvfb/run_inputs.sh ARGS ${KBGUI_SCREENSHOTS})
add_xvfb_test(gui/xvfb/inputs 120 ${XVFB_DEMO_CMD} saisie)
foreach(_theme linux linux-sombre macos macos-sombre)
  add_xvfb_test(gui/xvfb/inputs-${_theme} 120 ${XVFB_DEMO_CMD} vues ${_theme})
endforeach()

# The range and container demo under Xvfb: a Splitter drag, Tab headers by
# click and arrows, the Panel's wheel and thumb drag, and a fitted Image.
add_xvfb_demo(gui_xvfb_range_demo gui/xvfb/range_demo.cpp varno_gui ${CMAKE_CURRENT_SOURCE_DIR}/gui/xvfb/run_range.sh ARGS ${KBGUI_SCREENSHOTS})
add_xvfb_test(gui/xvfb/range 120 ${XVFB_DEMO_CMD})

# The PDF viewer under Xvfb: libtasn1.pdf opened, End and Home on the page
# view, toolbar clicks, the page question, a page edit, the information
# box, screenshots; then the window closed while pages render, which must
# end the program with status 0 and nothing on standard error.
add_xvfb_demo(gui_xvfb_pdf_viewer_demo gui/xvfb/pdf_viewer_demo.cpp varno_gui ${CMAKE_CURRENT_SOURCE_DIR}/gui/xvfb/run_pdf_viewer.sh
              XVFB --screen 1400x900x24
              ARGS ${CMAKE_CURRENT_SOURCE_DIR}/gui/xvfb/wm_close.py ${KBGUI_SCREENSHOTS} /usr/share/doc/libtasn1-doc/libtasn1.pdf)
add_xvfb_test(gui/xvfb/pdf_viewer 180 ${XVFB_DEMO_CMD})

# The control API by id under ThreadSanitizer: script threads change the
# inputs while the UI loop draws them and a user types.
add_gui_tsan_test(gui_api_tsan api_threads)

# The Markdown view in a real window under Xvfb, once the UI loop is part of
# the toolkit.
if(TARGET gui_tests AND EXISTS ${CMAKE_SOURCE_DIR}/gui/app/application.h)
  add_subdirectory(gui/controls/markdown/xvfb)
endif()
# The Grid in a real window under Xvfb.
if(TARGET gui_tests)
  add_subdirectory(gui/controls/grid/xvfb)
endif()

# The dialogs under ThreadSanitizer: a burst of swatch and slider events on
# one colour dialog, each on a handler thread of its own.
add_gui_tsan_test(gui_dialogs_tsan dialogs_threads)

# The dialogs under Xvfb: message boxes with each icon, the colour, find and
# font dialogs, answered with xdotool; screenshots in build/screenshots/.
add_xvfb_demo(gui_xvfb_dialogs_demo gui/xvfb/dialogs_demo.cpp varno_gui ${CMAKE_CURRENT_SOURCE_DIR}/gui/xvfb/run_dialogs.sh
              ARGS ${KBGUI_SCREENSHOTS})
add_xvfb_test(gui/xvfb/dialogs 180 ${XVFB_DEMO_CMD})

# The Grid's data half under AddressSanitizer and UBSan: the sort with
# comparisons that are no order (cycles, nan), the JSON reader on hostile
# text (the language's document tree the Grid reads through), CSV and the
# cell reading, over the toolkit's and the language's ASan libraries.
add_executable(gui_grid_asan
  gui/controls/grid/grid_sort_test.cpp gui/controls/grid/grid_number_test.cpp
  gui/controls/grid/grid_json_test.cpp gui/controls/grid/grid_csv_test.cpp
  gui/controls/grid/grid_plain_number_test.cpp)
target_include_directories(gui_grid_asan PRIVATE ${CMAKE_SOURCE_DIR})
target_link_libraries(gui_grid_asan PRIVATE kbgui_fake_sdl_asan varno_gui_asan GTest::gtest_main Threads::Threads)
kbvarno_unity(gui_grid_asan)
add_test(NAME gui/asan/grid_data COMMAND gui_grid_asan)
set_tests_properties(gui/asan/grid_data PROPERTIES TIMEOUT 300 PROCESSORS 2
  ENVIRONMENT "ASAN_OPTIONS=detect_leaks=0")

# SDL's allocator handed foreign pointers and the calendar's date
# arithmetic at the extremes of int64, under AddressSanitizer and UBSan.
add_executable(gui_core_asan gui/page_memory_test.cpp gui/controls/calendar_test.cpp)
target_include_directories(gui_core_asan PRIVATE ${CMAKE_SOURCE_DIR})
target_link_libraries(gui_core_asan PRIVATE kbgui_fake_sdl_asan varno_gui_asan GTest::gtest_main Threads::Threads)
add_test(NAME gui/asan/core COMMAND gui_core_asan)
set_tests_properties(gui/asan/core PROPERTIES TIMEOUT 300 ENVIRONMENT "ASAN_OPTIONS=detect_leaks=0")

# The UI loop's steps under AddressSanitizer and UBSan, a thousand windows
# opened and closed among them: a freed window or control reached through
# a stale id or a link left behind shows here.
add_executable(gui_loop_asan gui/app/loop_test.cpp)
target_include_directories(gui_loop_asan PRIVATE ${CMAKE_SOURCE_DIR})
target_link_libraries(gui_loop_asan PRIVATE kbgui_fake_sdl_asan varno_gui_asan GTest::gtest_main GTest::gmock
                      Threads::Threads)
add_test(NAME gui/asan/loop COMMAND gui_loop_asan)
set_tests_properties(gui/asan/loop PROPERTIES TIMEOUT 300 PROCESSORS 2 ENVIRONMENT "ASAN_OPTIONS=detect_leaks=0")

# The waits every GUI harness shares (tests/gui/xvfb/harness.sh) on a real
# X server: a title that is not ASCII, bounds on the clock, a program that
# ends under a wait.
add_test(NAME gui/xvfb/harness
         COMMAND bash ${CMAKE_CURRENT_SOURCE_DIR}/gui/xvfb/xvfb_run.sh
                 bash ${CMAKE_CURRENT_SOURCE_DIR}/gui/xvfb/harness_test.sh)
set_tests_properties(gui/xvfb/harness PROPERTIES TIMEOUT 120)
