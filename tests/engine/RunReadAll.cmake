# Runs nodemap-check --read-all over the corpus. A file that fails to load is fine (the corpus holds a
# malformed one on purpose; the engine_core suite checks which); a crash or a hang is not.
execute_process(COMMAND ${TOOL} --read-all ${FILES} RESULT_VARIABLE rc OUTPUT_VARIABLE out ERROR_VARIABLE err)
message("${out}${err}")
if(NOT rc MATCHES "^[01]$")
  message(FATAL_ERROR "nodemap-check ended abnormally: ${rc}")
endif()
string(REGEX MATCHALL "\nOK " oks "\n${out}")
string(REGEX MATCHALL "\nREAD " reads "\n${out}")
list(LENGTH oks ok_count)
list(LENGTH reads read_count)
if(NOT ok_count EQUAL read_count OR ok_count EQUAL 0)
  message(FATAL_ERROR "read-all did not complete on every loaded file (${ok_count} loaded, ${read_count} read)")
endif()
