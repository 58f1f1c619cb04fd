# Read by CTest after the test cases of cloud_sync_tests were listed.
if(cloud_sync_tests_TESTS)
  set_tests_properties(${cloud_sync_tests_TESTS} PROPERTIES FIXTURES_REQUIRED backend_postgres)
endif()
