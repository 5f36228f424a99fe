# The tests of base/ (included by tests/CMakeLists.txt).

kbvarno_tests(base_tests base varno_base)
# The invariant check's two modes, each set by its file before the header:
# outside the unity batches, where an earlier file's include would decide.
set_source_files_properties(${CMAKE_CURRENT_SOURCE_DIR}/base/kb_assert_test.cpp
                            ${CMAKE_CURRENT_SOURCE_DIR}/base/kb_assert_off_test.cpp
                            PROPERTIES SKIP_UNITY_BUILD_INCLUSION ON)
# The generator is checked against its Python transcription.
if(TARGET base_tests)
  target_compile_definitions(base_tests PRIVATE
    KBVARNO_TEST_RANDOM_REF="${CMAKE_CURRENT_SOURCE_DIR}/base/ref/random_ref.py")
endif()
# The library loader's tests open stand-in libraries: two complete ones
# told apart by their id, and one that lacks an entry point.
if(TARGET base_tests)
  foreach(_stub a b incomplete)
    add_library(dynlib_stub_${_stub} SHARED base/dynlib_stub.c)
    add_dependencies(base_tests dynlib_stub_${_stub})
  endforeach()
  target_compile_definitions(dynlib_stub_a PRIVATE STUB_ID=1)
  target_compile_definitions(dynlib_stub_b PRIVATE STUB_ID=2)
  target_compile_definitions(dynlib_stub_incomplete PRIVATE STUB_ID=3 STUB_INCOMPLETE)
  target_compile_definitions(base_tests PRIVATE
    KBVARNO_TEST_DYNLIB_STUB_A="$<TARGET_FILE:dynlib_stub_a>"
    KBVARNO_TEST_DYNLIB_STUB_B="$<TARGET_FILE:dynlib_stub_b>"
    KBVARNO_TEST_DYNLIB_STUB_INCOMPLETE="$<TARGET_FILE:dynlib_stub_incomplete>")
endif()
