# Playback, list command and collection tests, included by this folder's CMakeLists.txt.
tunoka_add_test(NAME tst_playback SOURCES ${CMAKE_CURRENT_LIST_DIR}/tst_playback.cpp
    LIBS tunoka_client tunoka_pagebrowser tunoka_testsupport Qt6::WebEngineCore
    TIMEOUT 180)
target_include_directories(tst_playback PRIVATE ${PROJECT_SOURCE_DIR}/tests/shell/browser)
foreach(name listcommands collection)
    tunoka_add_test(NAME tst_${name} SOURCES ${CMAKE_CURRENT_LIST_DIR}/tst_${name}.cpp
        LIBS tunoka_songlist tunoka_pagebrowser tunoka_testsupport)
endforeach()
