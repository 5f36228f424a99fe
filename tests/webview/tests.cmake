# The tests of webview/ (included by tests/CMakeLists.txt).

# The web-window library under an X server that the wrapper starts: one
# process for the cases with a display, one without any.
set(KBVARNO_XVFB_RUN ${CMAKE_CURRENT_SOURCE_DIR}/webview/xvfb_run.sh)
add_executable(webview_tests webview/webview_test.cpp)
target_include_directories(webview_tests PRIVATE ${CMAKE_SOURCE_DIR})
target_link_libraries(webview_tests PRIVATE kbvarno_webview GTest::gtest_main Threads::Threads)
target_compile_definitions(webview_tests PRIVATE KBVARNO_SCREENSHOTS="${CMAKE_BINARY_DIR}/screenshots")
add_test(NAME webview/layer COMMAND bash ${KBVARNO_XVFB_RUN} $<TARGET_FILE:webview_tests>
                                     --gtest_filter=-WebviewNoDisplay.*:WebviewFirstStart.*)
add_test(NAME webview/premier_demarrage COMMAND bash ${KBVARNO_XVFB_RUN} $<TARGET_FILE:webview_tests>
                                                --gtest_filter=WebviewFirstStart.*)
add_test(NAME webview/sans_affichage COMMAND env -u DISPLAY -u WAYLAND_DISPLAY $<TARGET_FILE:webview_tests>
                                              --gtest_filter=WebviewNoDisplay.*)
add_test(NAME webview/affichage_perdu COMMAND bash ${CMAKE_CURRENT_SOURCE_DIR}/webview/display_lost_test.sh
                                             $<TARGET_FILE:webview_tests>)
set_tests_properties(webview/layer PROPERTIES TIMEOUT 300)
set_tests_properties(webview/sans_affichage webview/premier_demarrage webview/affichage_perdu PROPERTIES TIMEOUT 60)
