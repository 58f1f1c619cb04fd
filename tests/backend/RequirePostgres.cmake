# Read by CTest after the test cases of backend_tests were listed.
if(backend_tests_TESTS)
  set_tests_properties(${backend_tests_TESTS} PROPERTIES FIXTURES_REQUIRED backend_postgres)
endif()
