# The note store's bridge to cloud sync, over real library databases.
inkbay_add_test(cloud_bridge_tests LABEL cloud
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/CloudStoreBridgeTests.cpp
  LIBS inkbay_cloud inkbay_library SQLite::SQLite3 Qt6::Test)
target_include_directories(cloud_bridge_tests PRIVATE ${PROJECT_SOURCE_DIR}/tests/library)
