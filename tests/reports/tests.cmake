# The tests of reports/ (included by tests/CMakeLists.txt).

# Reports and PDF output: python3, qpdf and poppler's tools read what the
# writer makes; the pages rendered for a person go to build/screenshots/.
kbvarno_tests(reports_tests reports varno_reports kbvarno_test_pattern)
if(TARGET reports_tests)
  target_compile_definitions(reports_tests PRIVATE KBVARNO_TEST_SCREENSHOTS="${CMAKE_BINARY_DIR}/screenshots"
    KBVARNO_TEST_FONTCONFIG="${CMAKE_CURRENT_SOURCE_DIR}/fontconfig/fonts.conf")
endif()
