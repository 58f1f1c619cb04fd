# The sync controller: rules on their own, and whole passes between two libraries over the loopback
# backend. The PostgreSQL cluster is the one the backend tests share (the same folder, computed the
# same way), so both executables use one CTest fixture.
string(MD5 sync_postgres_hash "${PROJECT_BINARY_DIR}/tests/backend")
string(SUBSTRING "${sync_postgres_hash}" 0 12 sync_postgres_hash)
inkbay_add_test(cloud_sync_tests LABEL cloud
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/SyncRulesTests.cpp ${CMAKE_CURRENT_LIST_DIR}/CheckpointFileTests.cpp
          ${CMAKE_CURRENT_LIST_DIR}/CheckpointKeeperTests.cpp
          ${CMAKE_CURRENT_LIST_DIR}/SyncControllerTests.cpp
          ${CMAKE_CURRENT_LIST_DIR}/SyncSafetyTests.cpp ${CMAKE_CURRENT_LIST_DIR}/SyncResponsivenessTests.cpp
          ${CMAKE_CURRENT_LIST_DIR}/SyncUnreadMembersTests.cpp ${CMAKE_CURRENT_LIST_DIR}/SyncPassedOverPageTests.cpp
          ${CMAKE_CURRENT_LIST_DIR}/SyncStatisticsReadTests.cpp
          ${CMAKE_CURRENT_LIST_DIR}/SyncTestSupport.h
          ${PROJECT_SOURCE_DIR}/tests/backend/BackendTestSupport.h ${PROJECT_SOURCE_DIR}/tests/backend/BackendTestSupport.cpp
  LIBS inkbay_cloud_sync quillnest_backend_standin inkbay_richtext SQLite::SQLite3 Qt6::Network Qt6::Test
  ENVIRONMENT QUILLNEST_BACKEND_POSTGRES=/tmp/quillnest-backend-${sync_postgres_hash}
  TIMEOUT 120)
target_include_directories(cloud_sync_tests PRIVATE ${PROJECT_SOURCE_DIR}/tests/backend ${PROJECT_SOURCE_DIR}/tests/library)
set_property(DIRECTORY APPEND PROPERTY TEST_INCLUDE_FILES ${CMAKE_CURRENT_LIST_DIR}/SyncRequirePostgres.cmake)
