# The GUI test harness, shared by the GUI tests and benchmarks: a recording
# fake of the SDL functions, real SDL under the offscreen driver, and PNG
# frames written to build/screenshots/ for a person to look at. Included by
# tests/ and by bench/ (which builds without the tests too,
# -DKBVARNO_TESTS=OFF); the first to include it makes the library.
set(KBGUI_SCREENSHOTS ${CMAKE_BINARY_DIR}/screenshots)
if(NOT TARGET kbgui_test_harness)
  set(_harness ${CMAKE_CURRENT_LIST_DIR})
  add_library(kbgui_test_harness STATIC ${_harness}/fake_sdl.cpp ${_harness}/offscreen.cpp ${_harness}/png.cpp)
  target_include_directories(kbgui_test_harness PUBLIC ${CMAKE_SOURCE_DIR})
  target_link_libraries(kbgui_test_harness PUBLIC varno_gui)
  target_compile_definitions(kbgui_test_harness PUBLIC
    KBVARNO_TEST_LINOS="${KBVARNO_OUT}/linOS" KBVARNO_TEST_SCREENSHOTS="${KBGUI_SCREENSHOTS}")
endif()
