# Compiles StrictApplication.cpp, which includes <kelvorane/Kelvorane.h>, with one compiler and the
# warnings of an application's strict build as errors (cmake -DCOMPILER="<names>" -DSOURCE=... -DOBJECT=...
# -DINCLUDES="<folders>" -DFLAGS="<flags>" -P CheckStrictHeaders.cmake). The first of the names found on the
# PATH is used. Without one, the test is skipped ("skipped: ..." is the test's skip expression), except under CI
# (CI=true), where the compilers are installed (scripts/setup.sh --fuzz installs clang) and a missing one fails.
find_program(compiler NAMES ${COMPILER} NO_CACHE)
if(NOT compiler)
  list(JOIN COMPILER " or " names)
  if("$ENV{CI}" STREQUAL "true")
    message(FATAL_ERROR "${names} not found (CI=true: the CI run installs it with scripts/setup.sh --fuzz)")
  endif()
  message("skipped: ${names} not found; scripts/setup.sh --fuzz installs clang-14")
  return()
endif()
set(command ${compiler} -std=c++17 ${FLAGS} -Werror)
foreach(folder IN LISTS INCLUDES)
  list(APPEND command -I${folder})
endforeach()
list(APPEND command -c ${SOURCE} -o ${OBJECT})
execute_process(COMMAND ${command} RESULT_VARIABLE result OUTPUT_VARIABLE output ERROR_VARIABLE output)
list(JOIN command " " line)
if(NOT result EQUAL 0)
  message(FATAL_ERROR "the public headers do not compile clean:\n${line}\n${output}")
endif()
message("${line}: no warning")
