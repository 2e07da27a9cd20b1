# Compiler settings shared by every target of the project.

add_compile_options(-Wall -Wextra -Wno-unused-parameter)
# A class with virtual members gets a virtual destructor, or a protected one when it is never deleted
# through a pointer to it (the interfaces of the public headers).
add_compile_options($<$<COMPILE_LANGUAGE:CXX>:-Wnon-virtual-dtor> $<$<COMPILE_LANGUAGE:CXX>:-Wdelete-non-virtual-dtor>)
# Clang checks which lock guards which member (src/foundation/ThreadAnnotations.h); with KELV_WERROR a
# member read or written without its lock fails the build.
if(CMAKE_CXX_COMPILER_ID MATCHES "Clang")
  add_compile_options($<$<COMPILE_LANGUAGE:CXX>:-Wthread-safety>)
endif()
if(KELV_WERROR)
  add_compile_options(-Werror)
  # GCC 12 reports maybe-uninitialized inside libstdc++'s <regex> and <functional> at -O2
  # (false positives); keep the warning visible but do not fail the build on it.
  if(CMAKE_CXX_COMPILER_ID STREQUAL "GNU")
    add_compile_options(-Wno-error=maybe-uninitialized)
  endif()
endif()

# The lock check (src/foundation/LockCheck.h): every thread counts the library locks it holds, and a
# wait for a thread that may run application code aborts when it holds one. On in every build type
# but the optimised release ones.
if(CMAKE_BUILD_TYPE MATCHES "^(Release|MinSizeRel)$")
  set(_kelv_lock_check_default OFF)
else()
  set(_kelv_lock_check_default ON)
endif()
option(KELV_LOCK_CHECK "Abort when the library waits for a callback thread while it holds a lock" ${_kelv_lock_check_default})

if(KELV_SANITIZE)
  string(REPLACE "," ";" _kelv_sanitizers "${KELV_SANITIZE}")
  foreach(_s IN LISTS _kelv_sanitizers)
    add_compile_options(-fsanitize=${_s})
    add_link_options(-fsanitize=${_s})
  endforeach()
  add_compile_options(-fno-omit-frame-pointer -fno-sanitize-recover=undefined)
  add_link_options(-fno-sanitize-recover=undefined)
endif()

if(KELV_BUILD_FUZZ)
  # Coverage feedback and sanitizers for everything the fuzz targets link; the targets add the
  # fuzzer's own main at link time.
  add_compile_options(-fsanitize=fuzzer-no-link,address,undefined -fno-omit-frame-pointer)
  add_link_options(-fsanitize=address,undefined)
endif()

# Adds every direct subfolder of the current folder that has a CMakeLists.txt, in name order.
function(kelv_add_all_subdirectories)
  file(GLOB _children LIST_DIRECTORIES true RELATIVE ${CMAKE_CURRENT_SOURCE_DIR} ${CMAKE_CURRENT_SOURCE_DIR}/*)
  list(SORT _children)
  foreach(_child IN LISTS _children)
    if(IS_DIRECTORY ${CMAKE_CURRENT_SOURCE_DIR}/${_child} AND EXISTS ${CMAKE_CURRENT_SOURCE_DIR}/${_child}/CMakeLists.txt)
      add_subdirectory(${_child})
    endif()
  endforeach()
endfunction()
