# No thread-local object with a destructor in the library or the producer module (cmake -DNM=...
# "-DMODULES=<file>;<file>" -P): its first use on a thread registers the destructor with the C
# library, which takes the loader's lock, and a plugin's teardown that dlclose runs under that lock
# waits for the library's and the producer's threads. Such an object makes the module import
# __cxa_thread_atexit; trivially destructible thread-locals do not.
foreach(module IN LISTS MODULES)
  execute_process(COMMAND ${NM} -D --undefined-only ${module}
    OUTPUT_VARIABLE symbols RESULT_VARIABLE result ERROR_VARIABLE errors)
  if(NOT result EQUAL 0)
    message(FATAL_ERROR "${NM} failed on ${module}: ${errors}")
  endif()
  if(symbols MATCHES "__cxa_thread_atexit")
    message(FATAL_ERROR "${module} has a thread-local object with a destructor (it imports __cxa_thread_atexit)")
  endif()
endforeach()
