# The tests of scripts/ (included by tests/CMakeLists.txt).

# Script tests: every tests/scripts/<folder>/<name>.prg and every project
# folder tests/scripts/<folder>/<name>/ (main file principal.prg) is packed
# and run through the real executable; one ctest entry each.
file(GLOB _script_files CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/scripts/*/*.prg)
file(GLOB _script_mains CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/scripts/*/*/principal.prg)
set(_script_cases ${_script_files})
foreach(_main IN LISTS _script_mains)
  get_filename_component(_dir ${_main} DIRECTORY)
  list(APPEND _script_cases ${_dir})
endforeach()
foreach(_case IN LISTS _script_cases)
  file(RELATIVE_PATH _name ${CMAKE_CURRENT_SOURCE_DIR}/scripts ${_case})
  string(REGEX REPLACE "\\.prg$" "" _name ${_name})
  # Web windows need a display: their cases run under an X server of their own.
  set(_wrap)
  set(_timeout 60)
  if(_name MATCHES "^webview/")
    set(_wrap bash ${KBVARNO_XVFB_RUN})
    set(_timeout 120)
  elseif(_name MATCHES "^interface/")
    # Windows of the interface package: the toolkit's own X server runner.
    set(_wrap bash ${CMAKE_CURRENT_SOURCE_DIR}/gui/xvfb/xvfb_run.sh)
    set(_timeout 300)  # above run_script_test.sh's own bounds
  endif()
  add_test(NAME script/${_name}
           COMMAND ${_wrap} bash ${CMAKE_CURRENT_SOURCE_DIR}/scripts/run_script_test.sh ${KBVARNO_OUT} ${_case})
  set_tests_properties(script/${_name} PROPERTIES TIMEOUT ${_timeout})
endforeach()

# The llm package's script cases need the model that llm/fixture_models
# writes (tests/llm/tests.cmake).
file(GLOB _llm_script_cases CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/scripts/llm/llm_*.prg)
foreach(_case IN LISTS _llm_script_cases)
  get_filename_component(_name ${_case} NAME_WE)
  # Generation runs tens of seconds on a loaded machine: a bound for hangs.
  set_tests_properties(script/llm/${_name} PROPERTIES FIXTURES_REQUIRED llm_modele TIMEOUT 300
    ENVIRONMENT "KBVARNO_TEST_LLM_MODELE=${CMAKE_CURRENT_BINARY_DIR}/llm_fixtures/chatml.gguf")
endforeach()

# 100,000 queries: seconds alone, more beside a parallel build.
set_tests_properties(script/packages/firebird_memoire PROPERTIES TIMEOUT 180)
# 120 training steps: half a minute of CPU alone, far more on a loaded
# machine; the bound is for a hang only.
set_tests_properties(script/train/entrainement_route PROPERTIES TIMEOUT 300)
