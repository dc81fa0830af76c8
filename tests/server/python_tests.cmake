# The server's tests in Python: they start corvanth-server over a scratch
# data directory and use it over HTTP, as a browser or a bot would.  They
# run with Debian's /usr/bin/python3, which has selenium; a test whose tools
# are missing says so and is skipped.
set(CORVANTH_SERVER_PYTHON /usr/bin/python3)
if(TARGET corvanth-server AND EXISTS ${CORVANTH_SERVER_PYTHON})
  set(server_test_dir ${CMAKE_CURRENT_LIST_DIR})
  set(server_test_args --server $<TARGET_FILE:corvanth-server> --pages ${PROJECT_SOURCE_DIR}/server/pages)
  foreach(name security reliability browser)
    add_test(NAME server_${name}
             COMMAND ${CORVANTH_SERVER_PYTHON} ${server_test_dir}/${name}_test.py ${server_test_args}
                     --out ${CMAKE_CURRENT_BINARY_DIR}/server_${name})
    set_tests_properties(server_${name} PROPERTIES LABELS "server;python" SKIP_RETURN_CODE 77 TIMEOUT 600)
  endforeach()
endif()
