# Markup text functions, included by this folder's CMakeLists.txt.
target_sources(tunoka_search PRIVATE
    ${CMAKE_CURRENT_LIST_DIR}/markup.cpp ${CMAKE_CURRENT_LIST_DIR}/markup.h)
