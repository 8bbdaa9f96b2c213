# Markup text function tests, included by this folder's CMakeLists.txt.
tunoka_add_test(NAME tst_markup SOURCES ${CMAKE_CURRENT_LIST_DIR}/tst_markup.cpp LIBS tunoka_search)
