# The tests of studio/ (included by tests/CMakeLists.txt).

kbvarno_tests(studio_tests studio varno_studio)
# The golden form files live with the script test that runs them.
if(TARGET studio_tests)
  target_compile_definitions(studio_tests PRIVATE
    KBVARNO_TEST_FORMS="${CMAKE_CURRENT_SOURCE_DIR}/scripts/interface/formulaires")
endif()
# The code editor's paint is checked on the recording SDL fake and on real
# SDL under the offscreen driver.
if(TARGET studio_tests)
  target_link_libraries(studio_tests PRIVATE kbgui_test_harness)
  # The report designer's canvas is compared with pdftoppm's page.
  target_compile_definitions(studio_tests PRIVATE
    KBVARNO_TEST_FONTCONFIG="${CMAKE_CURRENT_SOURCE_DIR}/fontconfig/fonts.conf")
endif()

# The report designer's canvas and palette in a real window under Xvfb: a
# palette row dragged onto a band with xdotool.
add_xvfb_demo(studio_xvfb_designer_demo studio/xvfb/designer_demo.cpp varno_studio
              ${CMAKE_CURRENT_SOURCE_DIR}/studio/xvfb/run_designer.sh ARGS ${KBGUI_SCREENSHOTS})
add_xvfb_test(studio/xvfb/designer 120 ${XVFB_DEMO_CMD})

# varno.executer under ThreadSanitizer: the run's threads, its lock and the
# debugger's commands against a parent that steps, answers and stops its
# child. The studio, the package and the toolkit come from their
# ThreadSanitizer libraries, the language's values and debugger
# instrumented in the interpreter's (see CMakeLists.txt).
add_executable(executer_tsan studio/tsan/executer_tsan.cpp)
target_include_directories(executer_tsan PRIVATE ${CMAKE_SOURCE_DIR})
target_link_libraries(executer_tsan PRIVATE varno_studio_tsan varno_gui_package_tsan varno_gui_tsan varno_packages_tsan
                      varno_lang_tsan Threads::Threads ${CMAKE_DL_LIBS})
add_test(NAME studio/tsan/executer COMMAND executer_tsan)
set_tests_properties(studio/tsan/executer PROPERTIES TIMEOUT 300
  ENVIRONMENT "TSAN_OPTIONS=halt_on_error=1 second_deadlock_stack=1")

# The code editor's control API under ThreadSanitizer: a handler thread
# edits by id while the UI thread types under the GUI lock.
add_executable(editor_tsan studio/tsan/editor_tsan.cpp)
target_include_directories(editor_tsan PRIVATE ${CMAKE_SOURCE_DIR})
target_link_libraries(editor_tsan PRIVATE varno_studio_tsan varno_gui_package_tsan varno_gui_tsan varno_packages_tsan
                      varno_lang_tsan Threads::Threads ${CMAKE_DL_LIBS})
add_test(NAME studio/tsan/editor COMMAND editor_tsan)
set_tests_properties(studio/tsan/editor PROPERTIES TIMEOUT 300 ENVIRONMENT "TSAN_OPTIONS=halt_on_error=1")
