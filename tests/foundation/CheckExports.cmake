# The shared library's exports, read from its dynamic symbol table (cmake -DNM=... -DLIBRARY=... -P):
#  - every export is the library's own (Kelvorane::...) or the one standard-library object whose
#    address must be shared between modules; no template instance of the C++ standard library and no
#    C++ runtime function (the library's hidden pure-virtual handler included) is exported;
#  - a sample of the public API is there.
execute_process(COMMAND ${NM} -D --defined-only --demangle ${LIBRARY}
  OUTPUT_VARIABLE symbols RESULT_VARIABLE result ERROR_VARIABLE errors)
if(NOT result EQUAL 0)
  message(FATAL_ERROR "${NM} failed on ${LIBRARY}: ${errors}")
endif()
string(REPLACE "\n" ";" lines "${symbols}")
set(foreign "")
foreach(line IN LISTS lines)
  # "<address> <type> <name>"
  string(REGEX REPLACE "^[0-9a-f]+ [A-Za-z] " "" name "${line}")
  if(name STREQUAL "" OR name MATCHES "^(vtable for |VTT for |typeinfo for |typeinfo name for |virtual thunk to |non-virtual thunk to )?Kelvorane::")
    continue()
  endif()
  if(name STREQUAL "std::_Sp_make_shared_tag::_S_ti()::__tag")
    continue()
  endif()
  list(APPEND foreign "${name}")
endforeach()
if(foreign)
  list(JOIN foreign "\n  " text)
  message(FATAL_ERROR "exported beyond the public API:\n  ${text}")
endif()
foreach(expected "Kelvorane::System::GetInstance()" "typeinfo for Kelvorane::Exception"
                 "Kelvorane::GenApi::detail::EnumReferenceTable::SetNumEnums(int)")
  string(FIND "${symbols}" "${expected}" at)
  if(at EQUAL -1)
    message(FATAL_ERROR "not exported: ${expected}")
  endif()
endforeach()
message(STATUS "${LIBRARY}: every export is public API")
