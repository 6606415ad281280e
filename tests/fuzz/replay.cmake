# import's and the view messages' fuzz targets replayed in a plain build
# (no libFuzzer: replay_main.cpp drives them) over their seeds and every
# input that once failed them, kept in regressions/.
add_library(sv_fuzz_replay OBJECT ${CMAKE_CURRENT_LIST_DIR}/replay_main.cpp ${CMAKE_CURRENT_LIST_DIR}/fuzz_support.cpp)
target_include_directories(sv_fuzz_replay PUBLIC ${CMAKE_CURRENT_LIST_DIR} ${PROJECT_SOURCE_DIR})
foreach(target import view_message)
  add_executable(${target}_replay ${CMAKE_CURRENT_LIST_DIR}/${target}_fuzz.cpp)
  target_link_libraries(${target}_replay PRIVATE sv_fuzz_replay)
  add_test(NAME ${target}_fuzz_replay
    COMMAND ${target}_replay ${CMAKE_CURRENT_LIST_DIR}/corpus/${target} ${CMAKE_CURRENT_LIST_DIR}/regressions/${target})
  set_tests_properties(${target}_fuzz_replay PROPERTIES LABELS fuzz TIMEOUT 120)
endforeach()
target_link_libraries(import_replay PRIVATE sv_tiled)
target_link_libraries(view_message_replay PRIVATE sv_view_socket)
