# kestrel_test(<name> SOURCES <files...> LIBS <libs...> LABELS <labels...>
#              [TIMEOUT <seconds>] [ENV <VAR=value...>] [RUN_SERIAL])
#
# Turns one test file into one executable and one ctest entry. Every test gets
# its own scratch directory through KESTREL_TEST_TMP so suites can run in
# parallel without sharing instance roots.
function(kestrel_test name)
  cmake_parse_arguments(T "RUN_SERIAL" "TIMEOUT" "SOURCES;LIBS;LABELS;ENV" ${ARGN})
  add_executable(${name} ${T_SOURCES})
  target_link_libraries(${name} PRIVATE ${T_LIBS} GTest::gtest GTest::gmock GTest::gtest_main)
  target_include_directories(${name} PRIVATE ${CMAKE_SOURCE_DIR})
  add_test(NAME ${name} COMMAND ${name})
  if(NOT T_TIMEOUT)
    set(T_TIMEOUT 300)
  endif()
  set_tests_properties(${name} PROPERTIES
    LABELS "${T_LABELS}"
    TIMEOUT ${T_TIMEOUT}
    ENVIRONMENT "KESTREL_TEST_TMP=${CMAKE_BINARY_DIR}/testtmp/${name};KESTREL_BUILD_DIR=${CMAKE_BINARY_DIR};KESTREL_SOURCE_DIR=${CMAKE_SOURCE_DIR};${T_ENV}")
  if(T_RUN_SERIAL)
    set_tests_properties(${name} PROPERTIES RUN_SERIAL TRUE)
  endif()
endfunction()

# kestrel_fuzz_target(<name> SOURCE <file> LIBS <libs...> CORPUS <dir>)
#
# With KESTREL_FUZZ (clang) builds a libFuzzer binary. Always builds a replay
# binary that feeds every file of the checked-in corpus to the same entry point
# and registers it with ctest, so the corpus is a regression test everywhere.
function(kestrel_fuzz_target name)
  cmake_parse_arguments(F "" "SOURCE;CORPUS" "LIBS;LABELS" ${ARGN})
  add_executable(${name}_replay ${F_SOURCE} ${CMAKE_SOURCE_DIR}/tests/fuzz/replay_main.cc)
  target_link_libraries(${name}_replay PRIVATE ${F_LIBS})
  target_include_directories(${name}_replay PRIVATE ${CMAKE_SOURCE_DIR})
  add_test(NAME ${name}_replay COMMAND ${name}_replay ${F_CORPUS})
  set_tests_properties(${name}_replay PROPERTIES LABELS "${F_LABELS};fuzz" TIMEOUT 300)
  if(KESTREL_FUZZ)
    add_executable(${name} ${F_SOURCE})
    target_compile_options(${name} PRIVATE -fsanitize=fuzzer)
    target_link_options(${name} PRIVATE -fsanitize=fuzzer)
    target_link_libraries(${name} PRIVATE ${F_LIBS})
    target_include_directories(${name} PRIVATE ${CMAKE_SOURCE_DIR})
  endif()
endfunction()
