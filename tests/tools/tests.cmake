# The tests of tools/ (included by tests/CMakeLists.txt).

# The folder READMEs' "May include / Never" rules, checked on every
# include of the tree (and the checker itself on a small tree).
add_test(NAME tools/include_rules COMMAND python3 ${CMAKE_CURRENT_SOURCE_DIR}/tools/check_includes_test.py)

# Every file a unity batch holds compiles on its own (a batch hides the
# includes a file lacks when an earlier file of it has them). The syntax
# check alone, no code generated, the standard headers precompiled, on
# every processor of the build but at the lowest priority: it takes its
# processor time mostly from what the other tests leave idle. It starts
# first (its place in tests/ctest_costs.txt) and holds one of ctest's
# slots, not the processors it may use, so the other tests keep theirs.
# The checker itself is tried on a small build whose batch hides a missing
# include.
add_test(NAME tools/standalone_sources COMMAND python3 ${CMAKE_SOURCE_DIR}/tools/check_standalone.py ${CMAKE_BINARY_DIR})
set_tests_properties(tools/standalone_sources PROPERTIES TIMEOUT 1500)
add_test(NAME tools/standalone_checker COMMAND python3 ${CMAKE_CURRENT_SOURCE_DIR}/tools/check_standalone_test.py)

# The engines link no interpreter (their script sides are libraries above
# them): checked on the engine libraries' objects and on llm_chat.
add_test(NAME tools/engines_apart COMMAND python3 ${CMAKE_CURRENT_SOURCE_DIR}/tools/engines_apart.py
         $<TARGET_FILE:varno_lang> $<TARGET_FILE:llm_chat> $<TARGET_FILE:varno_llm_engine>
         $<TARGET_FILE:varno_media_engine> $<TARGET_FILE:varno_reports_engine> $<TARGET_FILE:varno_train_engine>)

# Every C++ file laid out as .clang-format says, by the pinned clang-format
# (the script fails when that version is absent rather than passing).
add_test(NAME tools/format COMMAND bash ${CMAKE_SOURCE_DIR}/scripts/check_format.sh)

# The examples the user docs show are the script tests they name, byte for
# byte (the script tests run them): a page cannot drift from the runtime.
add_test(NAME tools/doc_examples COMMAND python3 ${CMAKE_SOURCE_DIR}/tools/check_doc_examples.py ${CMAKE_SOURCE_DIR})

# Every package's documentation table against the committed list of its
# rows (tests/tools/documentation_rows.txt).
add_executable(documentation_rows_tests tools/documentation_rows_test.cpp)
target_link_libraries(documentation_rows_tests PRIVATE varno_app GTest::gtest_main)
target_compile_definitions(documentation_rows_tests
                           PRIVATE KBVARNO_DOCUMENTATION_ROWS="${CMAKE_CURRENT_SOURCE_DIR}/tools/documentation_rows.txt")
add_test(NAME tools/documentation_rows COMMAND documentation_rows_tests)
set_tests_properties(tools/documentation_rows PROPERTIES ENVIRONMENT "KBGUI_PATH=${KBVARNO_OUT}")
