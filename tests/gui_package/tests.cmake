# The tests of gui_package/ (included by tests/CMakeLists.txt).

kbvarno_tests(gui_package_tests gui_package varno_gui_package)

# Cases that keep process-wide state (the package registry) also run one
# after the other in a single process.
add_test(NAME gui_package/un_processus/docs COMMAND gui_package_tests --gtest_filter=InterfaceDocs*)

# The package interface under ThreadSanitizer: two interpreters opening it
# and making windows while clicks arrive, over the package's and the
# toolkit's ThreadSanitizer libraries (the interpreter and the other
# packages plain but for the interpreter's values: see CMakeLists.txt).
add_executable(interface_tsan gui_package/tsan/interface_threads_tsan.cpp)
target_include_directories(interface_tsan PRIVATE ${CMAKE_SOURCE_DIR})
target_link_libraries(interface_tsan PRIVATE varno_gui_package_tsan varno_gui_tsan varno_packages_tsan
                      varno_lang_tsan Threads::Threads ${CMAKE_DL_LIBS})
add_test(NAME gui_package/tsan/interface_threads COMMAND interface_tsan)
set_tests_properties(gui_package/tsan/interface_threads PROPERTIES TIMEOUT 300 PROCESSORS 2
  ENVIRONMENT "TSAN_OPTIONS=halt_on_error=1 second_deadlock_stack=1 suppressions=${CMAKE_CURRENT_SOURCE_DIR}/gui_package/tsan/interface_tsan.supp")
