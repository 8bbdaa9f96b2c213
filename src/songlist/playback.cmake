# Playback, the list's commands and keys, and the song collection, included by this folder's
# CMakeLists.txt.
target_sources(tunoka_songlist PRIVATE
    ${CMAKE_CURRENT_LIST_DIR}/playback.cpp ${CMAKE_CURRENT_LIST_DIR}/playback.h
    ${CMAKE_CURRENT_LIST_DIR}/listcommands.cpp ${CMAKE_CURRENT_LIST_DIR}/listcommands.h
    ${CMAKE_CURRENT_LIST_DIR}/collection.cpp ${CMAKE_CURRENT_LIST_DIR}/collection.h)
