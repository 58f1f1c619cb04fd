# Read by CTest after the test cases of settings_signin_tests were listed.
if(settings_signin_tests_TESTS)
  set_tests_properties(${settings_signin_tests_TESTS} PROPERTIES FIXTURES_REQUIRED backend_postgres)
endif()
