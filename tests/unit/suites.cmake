# Writes SALIDA: one CTest test per GoogleTest suite of PROGRAMA, read from the program's own list, each suite's
# cases run in one process. A sanitised test process takes half a second to start and end, longer than most of
# its tests. A suite's cost is its number of cases, so the larger ones start first when CTest has no times yet.
#   cmake -D PROGRAMA=<test program> -D SALIDA=<file> -D ENTORNO=<VAR=value> -P suites.cmake
execute_process(COMMAND "${PROGRAMA}" --gtest_list_tests OUTPUT_VARIABLE lista RESULT_VARIABLE estado TIMEOUT 60)
if(NOT estado EQUAL 0)
  message(FATAL_ERROR "${PROGRAMA} --gtest_list_tests failed: ${estado}\n${lista}")
endif()
string(REPLACE "\n" ";" lineas "${lista}")
set(suites)
foreach(linea IN LISTS lineas)
  if(linea MATCHES "^([A-Za-z0-9_/]+)\\.")
    set(suite "${CMAKE_MATCH_1}")
    list(APPEND suites "${suite}")
    set(casos_${suite} 0)
  elseif(linea MATCHES "^  [A-Za-z0-9_/]")
    math(EXPR casos_${suite} "${casos_${suite}} + 1")
  endif()
endforeach()
set(texto "")
foreach(suite IN LISTS suites)
  string(APPEND texto "add_test([=[${suite}]=] \"${PROGRAMA}\" [=[--gtest_filter=${suite}.*]=])\n"
         "set_tests_properties([=[${suite}]=] PROPERTIES ENVIRONMENT [=[${ENTORNO}]=] COST ${casos_${suite}})\n")
endforeach()
file(WRITE "${SALIDA}" "${texto}")
