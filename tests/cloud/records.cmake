# Cloud records, configuration, snapshot, wording, merge, rebuild and statistics: pure logic.
inkbay_add_test(cloud_records_tests LABEL cloud
  SOURCES
    ${CMAKE_CURRENT_LIST_DIR}/CloudTestSupport.h
    ${CMAKE_CURRENT_LIST_DIR}/CloudRecordTests.cpp
    ${CMAKE_CURRENT_LIST_DIR}/CloudJSONWriterTests.cpp
    ${CMAKE_CURRENT_LIST_DIR}/CloudConfigurationTests.cpp
    ${CMAKE_CURRENT_LIST_DIR}/CloudSnapshotTests.cpp
    ${CMAKE_CURRENT_LIST_DIR}/CloudWordingTests.cpp
    ${CMAKE_CURRENT_LIST_DIR}/CloudMergeTests.cpp
    ${CMAKE_CURRENT_LIST_DIR}/CloudMergePropertyTests.cpp
    ${CMAKE_CURRENT_LIST_DIR}/CloudRebuildTests.cpp
  LIBS inkbay_cloud)
target_compile_definitions(cloud_records_tests PRIVATE
  QUILLNEST_CLOUD_CONFIGURATION_FILE="${QUILLNEST_CLOUD_CONFIGURATION}")
