# The tests of train/ (included by tests/CMakeLists.txt).

# The torch tables' reader (train/torch_tables.h), compiled once: it holds
# nlohmann/json's templates for the test files that read those tables. The
# AddressSanitizer program links it too, plain: it reads fixture files, the
# code under test is the twins'.
add_library(train_torch_tables STATIC train/torch_tables.cpp)
target_include_directories(train_torch_tables PUBLIC ${CMAKE_SOURCE_DIR})

# train/: tensors and the reverse pass; the reference computations run with
# Debian's python3 and numpy.
kbvarno_tests(train_tests train varno_train train_torch_tables)
if(TARGET train_tests)
  target_compile_definitions(train_tests PRIVATE KBVARNO_TEST_TRAIN_REF="${CMAKE_CURRENT_SOURCE_DIR}/train/ref"
    KBVARNO_TEST_JS_READERS="${CMAKE_CURRENT_SOURCE_DIR}/llm/gguf/js_readers.mjs" KBVARNO_TEST_PEERS="${KBVARNO_OUT}/peers")
  # The exactness tests compare with scalar transcriptions compiled here.
  target_compile_options(train_tests PRIVATE -ffp-contract=off)
  # Saved models run in llama.cpp (node-llama-cpp, which scripts/setup.sh
  # puts beside linOS/).
  target_compile_definitions(train_tests PRIVATE
    KBVARNO_TEST_LLAMA_GREEDY="${CMAKE_CURRENT_SOURCE_DIR}/train/modelfile/llama_greedy.mjs")
endif()
# The same tests with the tensor code instrumented: AddressSanitizer with
# LeakSanitizer (graphs dropped without backward, after a throw mid-graph or
# mid-backward, must leave nothing behind) and ThreadSanitizer (the
# per-thread gradient switch).
# The tensor and training engine's twins (the loop needs the model and its
# files, which stay plain: see CMakeLists.txt); under ThreadSanitizer the
# script side's twins too, for m:entrainer below.
file(GLOB _train_test_srcs CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/train/*_test.cpp)
# ThreadSanitizer runs the thread cases only (train/tsan below), all in the
# autograd tests: the other test files are not compiled for it.
set(_train_asan_tests ${_train_test_srcs})
set(_train_tsan_tests ${CMAKE_CURRENT_SOURCE_DIR}/train/autograd_test.cpp)
foreach(_san asan tsan)
  add_executable(train_${_san} ${_train_${_san}_tests})
  target_include_directories(train_${_san} PRIVATE ${CMAKE_SOURCE_DIR})
  target_link_libraries(train_${_san} PRIVATE varno_train_engine_${_san} GTest::gtest_main Threads::Threads)
  target_compile_options(train_${_san} PRIVATE -ffp-contract=off)
  target_compile_definitions(train_${_san} PRIVATE KBVARNO_TEST_TRAIN_REF="${CMAKE_CURRENT_SOURCE_DIR}/train/ref"
                             KBVARNO_TRAIN_CHAIN=100000
                             KBVARNO_TEST_JS_READERS="${CMAKE_CURRENT_SOURCE_DIR}/llm/gguf/js_readers.mjs"
                             KBVARNO_TEST_PEERS="${KBVARNO_OUT}/peers")
  kbvarno_unity(train_${_san})
endforeach()
target_link_libraries(train_asan PRIVATE train_torch_tables)
add_test(NAME train/asan COMMAND train_asan)
set_tests_properties(train/asan PROPERTIES TIMEOUT 300 ENVIRONMENT "ASAN_OPTIONS=detect_leaks=1")
add_test(NAME train/tsan COMMAND train_tsan --gtest_filter=GradSwitch.*:Release.*)
set_tests_properties(train/tsan PROPERTIES TIMEOUT 300 ENVIRONMENT "TSAN_OPTIONS=halt_on_error=1")
# A training program packed as a service, stopped by SIGTERM between log
# points (tests/train/service_stop.sh).
add_test(NAME train/service_stop COMMAND bash ${CMAKE_CURRENT_SOURCE_DIR}/train/service_stop.sh ${KBVARNO_OUT})
set_tests_properties(train/service_stop PROPERTIES TIMEOUT 300)
# The road's saved model against llama.cpp (tests/train/mini_llama.sh).
add_test(NAME train/mini_llama COMMAND bash ${CMAKE_CURRENT_SOURCE_DIR}/train/mini_llama.sh ${KBVARNO_OUT})
set_tests_properties(train/mini_llama PROPERTIES TIMEOUT 300)
# The script side joins the ThreadSanitizer program only: the packages,
# their objects and script classes, the class framework and the language's
# values, for m:entrainer with a second script thread reading the model and
# its data.
target_sources(train_tsan PRIVATE train/tsan/entrainer_threads_tsan.cpp)
target_link_libraries(train_tsan PRIVATE varno_train_tsan ${CMAKE_DL_LIBS})
add_test(NAME train/tsan/entrainer COMMAND train_tsan --gtest_filter=EntrainerThreads.*)
set_tests_properties(train/tsan/entrainer PROPERTIES TIMEOUT 300 PROCESSORS 2 ENVIRONMENT
  "TSAN_OPTIONS=halt_on_error=1 second_deadlock_stack=1 suppressions=${CMAKE_CURRENT_SOURCE_DIR}/gui_package/tsan/interface_tsan.supp")
