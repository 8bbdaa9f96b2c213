# Lyric keyword and song list files, included by this folder's CMakeLists.txt.
target_sources(tunoka_songlist PRIVATE
    ${CMAKE_CURRENT_LIST_DIR}/lyrickey.cpp ${CMAKE_CURRENT_LIST_DIR}/lyrickey.h
    ${CMAKE_CURRENT_LIST_DIR}/listfiles.cpp ${CMAKE_CURRENT_LIST_DIR}/listfiles.h)
