# Lyric keyword and song list file tests, included by this folder's CMakeLists.txt.
tunoka_add_test(NAME tst_lyrickey SOURCES ${CMAKE_CURRENT_LIST_DIR}/tst_lyrickey.cpp LIBS tunoka_songlist)
tunoka_add_test(NAME tst_listfiles SOURCES ${CMAKE_CURRENT_LIST_DIR}/tst_listfiles.cpp
    LIBS tunoka_songlist tunoka_pagebrowser tunoka_testsupport)
