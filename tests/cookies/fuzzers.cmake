zel_add_fuzzer(fuzz_cookielist ${CMAKE_CURRENT_LIST_DIR}/fuzz_cookielist.cpp)
