# The tests of packages/ (included by tests/CMakeLists.txt).

kbvarno_tests(packages_tests packages varno_packages kbvarno_test_pattern)

# The DuckDB tests load the library that scripts/setup.sh puts in linOS/.
if(TARGET packages_tests)
  target_compile_definitions(packages_tests PRIVATE KBVARNO_TEST_LINOS="${KBVARNO_OUT}/linOS")
  # The Firebird loader's tests open stand-in client libraries.
  add_library(fbclient_stub SHARED packages/fbclient_stub.c)
  add_library(fbclient_stub_incomplete SHARED packages/fbclient_stub.c)
  target_compile_definitions(fbclient_stub_incomplete PRIVATE FBCLIENT_STUB_INCOMPLETE)
  add_dependencies(packages_tests fbclient_stub fbclient_stub_incomplete)
  target_compile_definitions(packages_tests PRIVATE
    KBVARNO_TEST_FBCLIENT_STUB="$<TARGET_FILE:fbclient_stub>"
    KBVARNO_TEST_FBCLIENT_STUB_INCOMPLETE="$<TARGET_FILE:fbclient_stub_incomplete>")
endif()
# The webview package's tests open recording stand-ins of the web-window
# library: a complete one, one without webview_bind, one without
# webview_version, and one whose dependency cannot be found (its build
# path is not recorded in it).
if(TARGET packages_tests)
  add_library(webview_fake SHARED packages/webview_fake.c)
  add_library(webview_fake_nobind SHARED packages/webview_fake.c)
  target_compile_definitions(webview_fake_nobind PRIVATE FAKE_NO_BIND)
  add_library(webview_fake_noversion SHARED packages/webview_fake.c)
  target_compile_definitions(webview_fake_noversion PRIVATE FAKE_NO_VERSION)
  add_library(webview_fake_dep SHARED packages/webview_fake_dep.c)
  set_target_properties(webview_fake_dep PROPERTIES LIBRARY_OUTPUT_DIRECTORY ${CMAKE_CURRENT_BINARY_DIR}/webview_dep)
  add_library(webview_fake_needsdep SHARED packages/webview_fake.c)
  target_compile_definitions(webview_fake_needsdep PRIVATE FAKE_NEEDS_DEP)
  target_link_libraries(webview_fake_needsdep PRIVATE webview_fake_dep)
  set_target_properties(webview_fake_needsdep PROPERTIES SKIP_BUILD_RPATH ON)
  foreach(_fake webview_fake webview_fake_nobind webview_fake_noversion webview_fake_needsdep)
    target_link_libraries(${_fake} PRIVATE Threads::Threads)
  endforeach()
  add_dependencies(packages_tests webview_fake webview_fake_nobind webview_fake_noversion webview_fake_needsdep)
  target_compile_definitions(packages_tests PRIVATE
    KBVARNO_TEST_WEBVIEW_FAKE="$<TARGET_FILE:webview_fake>"
    KBVARNO_TEST_WEBVIEW_NOBIND="$<TARGET_FILE:webview_fake_nobind>"
    KBVARNO_TEST_WEBVIEW_NOVERSION="$<TARGET_FILE:webview_fake_noversion>"
    KBVARNO_TEST_WEBVIEW_NEEDSDEP="$<TARGET_FILE:webview_fake_needsdep>")
endif()

# Cases that keep process-wide state (the web-window loader) also run one
# after the other in a single process.
add_test(NAME packages/un_processus/webview COMMAND packages_tests --gtest_filter=Webview*)

# The database layer and the work areas under AddressSanitizer and UBSan,
# with their invariant checks on (their twins in part, see CMakeLists.txt):
# the database tests once more, and a check that a broken invariant of the
# work areas aborts in this build. Its sources do not end in _test.cpp, so
# that the plain packages_tests, where checks are off, leaves it out.
file(GLOB _db_tests CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/packages/db/*_test.cpp)
add_executable(packages_db_asan ${_db_tests} packages/asan/checks_on.cpp)
target_include_directories(packages_db_asan PRIVATE ${CMAKE_SOURCE_DIR})
target_link_libraries(packages_db_asan PRIVATE varno_packages_asan GTest::gtest_main Threads::Threads)
target_compile_definitions(packages_db_asan PRIVATE KBVARNO_TEST_LINOS="${KBVARNO_OUT}/linOS")
kbvarno_unity(packages_db_asan)
# The work-area cases that edit the most (the differential seeks, the
# renumbered rowid tables) are the longest under the sanitizer: 10 to 11 s
# each part on two cores, two entries at once, against 15 s for the 47
# others together. They run in processes of their own, so that no one
# entry holds the sanitizer's two slots long. An entry whose filter no
# longer names any case fails ("Running 0 tests") rather than passing with
# nothing run.
function(packages_db_asan_test name filter)
  add_test(NAME packages/asan/${name} COMMAND packages_db_asan --gtest_filter=${filter})
  set_tests_properties(packages/asan/${name} PROPERTIES TIMEOUT 300 PROCESSORS 2
                       ENVIRONMENT "ASAN_OPTIONS=detect_leaks=0" FAIL_REGULAR_EXPRESSION "Running 0 tests")
endfunction()
set(_zones_seeks Zones.SeeksAfterOwnEditsFindWhatTheSqlFinds)
set(_zones_rowid
    Zones.RowidTableRenumberedByCheckpointStillReachesItsRecords:Zones.RowidTableNeverEditsARowRenumberedIntoADeletedRecord)
packages_db_asan_test(db_zones_seeks ${_zones_seeks})
packages_db_asan_test(db_zones_rowid ${_zones_rowid})
packages_db_asan_test(db -${_zones_seeks}:${_zones_rowid})
