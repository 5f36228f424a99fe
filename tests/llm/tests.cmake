# The tests of llm/ (included by tests/CMakeLists.txt).

kbvarno_tests(llm_tests llm varno_llm kbvarno_test_pattern varno_reports)  # varno_reports: PDFs made for the attachments

if(TARGET llm_tests)
  # Independent checks of the numbers and files run python3 scripts from here.
  target_compile_definitions(llm_tests PRIVATE KBVARNO_TEST_LLM_DIR="${CMAKE_CURRENT_SOURCE_DIR}/llm")
  # The reference peers scripts/setup.sh puts beside linOS/ (ggml's base
  # library, the JS GGUF readers).
  target_compile_definitions(llm_tests PRIVATE KBVARNO_TEST_PEERS="${KBVARNO_OUT}/peers")
  target_link_libraries(llm_tests PRIVATE ${CMAKE_DL_LIBS})
endif()

# The llm package's script cases find their model (the C++ tests' fixture,
# written once before them) through KBVARNO_TEST_LLM_MODELE.
add_executable(llm_fixture_models llm/pkg/fixture_models.cpp)
target_include_directories(llm_fixture_models PRIVATE ${CMAKE_SOURCE_DIR})
target_compile_definitions(llm_fixture_models PRIVATE KBVARNO_TEST_LLM_DIR="${CMAKE_CURRENT_SOURCE_DIR}/llm")
target_link_libraries(llm_fixture_models PRIVATE varno_llm GTest::gtest Threads::Threads ${CMAKE_DL_LIBS})
add_test(NAME llm/fixture_models COMMAND llm_fixture_models ${CMAKE_CURRENT_BINARY_DIR}/llm_fixtures/chatml.gguf)
set_tests_properties(llm/fixture_models PROPERTIES FIXTURES_SETUP llm_modele)
file(MAKE_DIRECTORY ${CMAKE_CURRENT_BINARY_DIR}/llm_fixtures)

# The engine's worker pool under ThreadSanitizer: its own source only (the
# kernels' load-time variant pickers cannot run under TSan's runtime).
add_executable(llm_pool_tsan llm/tsan/pool_tsan.cpp ${CMAKE_SOURCE_DIR}/llm/parallel/pool.cpp)
target_include_directories(llm_pool_tsan PRIVATE ${CMAKE_SOURCE_DIR})
target_compile_options(llm_pool_tsan PRIVATE -fsanitize=thread -O1 -g1)
target_link_options(llm_pool_tsan PRIVATE -fsanitize=thread)
target_link_libraries(llm_pool_tsan PRIVATE Threads::Threads)
add_test(NAME llm/tsan/pool COMMAND llm_pool_tsan)
set_tests_properties(llm/tsan/pool PROPERTIES TIMEOUT 300 PROCESSORS 2 ENVIRONMENT "TSAN_OPTIONS=halt_on_error=1")

# The script classes' per-thread caches and boxes. ThreadSanitizer: eight
# `fil` threads wrapping objects at once, over the script side's twins (the
# class framework and the language's values instrumented in the
# interpreter's). LeakSanitizer needs no instrumentation: a thousand short
# threads, each leaving no class group behind.
add_executable(llm_classes_tsan llm/tsan/classes_tsan.cpp)
target_include_directories(llm_classes_tsan PRIVATE ${CMAKE_SOURCE_DIR})
target_link_libraries(llm_classes_tsan PRIVATE varno_packages_tsan varno_llm_tsan GTest::gtest_main Threads::Threads
                      ${CMAKE_DL_LIBS})
add_test(NAME llm/tsan/classes COMMAND llm_classes_tsan)
set_tests_properties(llm/tsan/classes PROPERTIES TIMEOUT 300 PROCESSORS 2 ENVIRONMENT
  "TSAN_OPTIONS=halt_on_error=1 second_deadlock_stack=1 suppressions=${CMAKE_CURRENT_SOURCE_DIR}/gui_package/tsan/interface_tsan.supp")
# The llm package's objects under AddressSanitizer: a model closed by
# another thread, or by a streaming procedure, while a turn uses it outside
# the interpreter lock, over the script side's twin.
add_executable(llm_pkg_asan llm/pkg_llm_test.cpp)
target_include_directories(llm_pkg_asan PRIVATE ${CMAKE_SOURCE_DIR})
target_compile_definitions(llm_pkg_asan PRIVATE KBVARNO_TEST_LLM_DIR="${CMAKE_CURRENT_SOURCE_DIR}/llm")
target_link_libraries(llm_pkg_asan PRIVATE varno_llm_asan GTest::gtest_main Threads::Threads ${CMAKE_DL_LIBS})
add_test(NAME llm/asan/pkg_llm COMMAND llm_pkg_asan
  --gtest_filter=LlmPkg.Close*:LlmPkg.Fermer*:LlmPkg.Stop*:LlmPkg.Reply*:LlmPkg.Lifecycle*:LlmPkg.Flux*)
set_tests_properties(llm/asan/pkg_llm PROPERTIES TIMEOUT 300 ENVIRONMENT "ASAN_OPTIONS=detect_leaks=0")
# The same objects under ThreadSanitizer: two `fil` threads on models of
# their own, and two threads of one interpreter on one model, the last
# closing it under a running turn.
add_executable(llm_pkg_tsan llm/tsan/pkg_llm_tsan.cpp)
target_include_directories(llm_pkg_tsan PRIVATE ${CMAKE_SOURCE_DIR})
target_compile_definitions(llm_pkg_tsan PRIVATE KBVARNO_TEST_LLM_DIR="${CMAKE_CURRENT_SOURCE_DIR}/llm")
target_link_libraries(llm_pkg_tsan PRIVATE varno_packages_tsan varno_llm_tsan GTest::gtest_main Threads::Threads
                      ${CMAKE_DL_LIBS})
add_test(NAME llm/tsan/pkg_llm COMMAND llm_pkg_tsan)
set_tests_properties(llm/tsan/pkg_llm PROPERTIES TIMEOUT 300 PROCESSORS 2 ENVIRONMENT
  "TSAN_OPTIONS=halt_on_error=1 second_deadlock_stack=1 suppressions=${CMAKE_CURRENT_SOURCE_DIR}/gui_package/tsan/interface_tsan.supp")
add_executable(llm_classes_lsan llm/lsan/classes_lsan.cpp)
target_link_options(llm_classes_lsan PRIVATE -fsanitize=leak)
target_link_libraries(llm_classes_lsan PRIVATE varno_llm GTest::gtest_main Threads::Threads)
add_test(NAME llm/lsan/classes COMMAND llm_classes_lsan)
set_tests_properties(llm/lsan/classes PROPERTIES TIMEOUT 300)
