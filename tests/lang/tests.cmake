# The tests of lang/ (included by tests/CMakeLists.txt).

kbvarno_tests(lang_tests lang varno_lang kbvarno_test_pattern)
